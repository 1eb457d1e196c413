// The field glue: block views in the field layer, the move buttons, and the clearing cycle's
// timed steps around the search and compaction rules.
#include "app/app_root.h"
#include "game/block.h"
#include "game/field_rules.h"
#include "game/field_search.h"

namespace tf {

namespace {

constexpr int kSearchToDecisionMs = 1000;
constexpr int kPassToRemovalMs = 500;
constexpr int kRemovalToCloseMs = 500;

std::string cellName(int column, int row) {
    return "b" + std::to_string(cellIndex(Cell{column, row}));
}

Block* blockOf(View* v) {
    return v ? v->as<Block>() : nullptr;
}

} // namespace

void AppRoot::bornNewBlock(int column, int number) {
    if (!blockBase) return;
    std::unique_ptr<View> v = Block::makeView(*this, "btmp");
    Block* b = v->as<Block>();
    b->init(column, -1, number);
    blockBase->addChild(std::move(v));
    comboCounter = 0;
}

void AppRoot::putNewBlock(int column, int row, int number) {
    if (!blockBase) return;
    std::unique_ptr<View> v = Block::makeView(*this, "");
    v->as<Block>()->initPut(column, row, number);
    blockBase->addChild(std::move(v));
}

namespace {

void released(View* button) {
    if (button) button->look = ButtonLook::Up;
}

} // namespace

void AppRoot::moveRight() {
    released(sceneView("btnR"));
    if (Block* b = blockOf(blockBase ? blockBase->child("btmp") : nullptr)) b->moveBlock(0);
}

void AppRoot::moveLeft() {
    released(sceneView("btnL"));
    if (Block* b = blockOf(blockBase ? blockBase->child("btmp") : nullptr)) b->moveBlock(1);
}

void AppRoot::moveDrop() {
    released(sceneView("btnDrop"));
    if (Block* b = blockOf(blockBase ? blockBase->child("btmp") : nullptr)) b->moveDrop();
}

void AppRoot::pauseFall() {
    fallPaused = true;
    if (Block* b = blockOf(blockBase ? blockBase->child("btmp") : nullptr)) b->pauseFall();
}

void AppRoot::resumeFall() {
    fallPaused = false;
    if (Block* b = blockOf(blockBase ? blockBase->child("btmp") : nullptr)) b->resumeFall();
}

void AppRoot::checkField() {
    delCheck = false;
    delBlockArray.clear();
    FieldSearchResult found = tf::checkField(blockArray);
    delCheck = found.delCheck;
    for (const Group& g : found.delBlockArray) {
        std::vector<std::array<int, 2>> group;
        group.reserve(g.size());
        for (Cell c : g)
            group.push_back({c.column, c.row});
        delBlockArray.push_back(std::move(group));
    }
    if (found.clearPose()) chara::delBlock(charaMC);
    scheduler.after(
        kSearchToDecisionMs, [this] { bornOrDeleteHandler(); }, sceneOwner);
}

void AppRoot::bornOrDeleteHandler() {
    if (!delCheck) {
        bornRandomBlock(1);
        return;
    }
    playSE("Decide");
    ++comboCounter;
    for (const auto& group : delBlockArray)
        score += addPoint(group) * comboCounter;
    if (scoreMC) scoreMC->text = std::to_string(score);
    setDropSpeed();
    scheduler.after(
        kPassToRemovalMs, [this] { deleteBlockHandler(); }, sceneOwner);
}

int AppRoot::addPoint(const std::vector<std::array<int, 2>>& group) {
    int count = 0;
    for (const auto& [column, row] : group) {
        if (column < 0 || column >= fieldX || row < 0 || row >= fieldY) continue;
        int& cell = blockArray[size_t(row)][size_t(column)];
        if (cell != 0) ++count;
        cell = 0;
        if (Block* b = blockOf(blockBase ? blockBase->child(cellName(column, row)) : nullptr))
            b->delMC->visible = true;
    }
    return count;
}

void AppRoot::deleteBlockHandler() {
    for (const auto& group : delBlockArray)
        deleteBlock(group);
    scheduler.after(
        kRemovalToCloseMs, [this] { checkCloseHandler(); }, sceneOwner);
}

void AppRoot::deleteBlock(const std::vector<std::array<int, 2>>& group) {
    if (!blockBase) return;
    for (const auto& [column, row] : group)
        if (View* v = blockBase->child(cellName(column, row))) blockBase->removeChild(*v);
}

void AppRoot::checkCloseHandler() {
    closeArray();
    checkField();
}

void AppRoot::closeArray() {
    CloseResult closed = tf::closeArray(blockArray);
    // Each move's target cell is already free, so renaming in this order never meets a namesake.
    for (const BlockMove& m : closed.moves) {
        View* v = blockBase ? blockBase->child(cellName(m.from.column, m.from.row)) : nullptr;
        Block* b = blockOf(v);
        if (!b) continue;
        v->name = cellName(m.to.column, m.to.row);
        b->blockSet(m.to.column, m.to.row);
    }
    blockArray = closed.grid;
}

void AppRoot::setDropSpeed() {
    dropSpd = tf::setDropSpeed(gameLevel, score);
}

} // namespace tf
