/*
 * Turns a block's number and position into picture frames and view coordinates. attach must come
 * first, as it sets the view, root and part pointers that the display operations work through.
 * init then shows a block, follow copies a falling one and blockSet settles it at a cell, all
 * three by way of placeAt, while the preview changes its number and stays where it is.
 */
#include "game/block.h"

#include "app/app_root.h"

#include <algorithm>

namespace tf {

namespace {

constexpr float kBlockW = float(blockSizeW);
constexpr float kBlockH = float(blockSizeH);

// Only gaps are filled: a layout's own picture and size stay, and a repeated call finds the part
// by name instead of adding a second.
View* ensurePart(View& block, const char* name, const char* picture) {
    View* part = block.child(name);
    if (!part) part = &block.addChild(tf::makeView(name, ViewKind::Picture, 0, 0, kBlockW, kBlockH));
    if (part->picture.empty()) part->picture = picture;
    if (part->w <= 0) part->w = kBlockW;
    if (part->h <= 0) part->h = kBlockH;
    // Taps go through blocks to whatever lies under the field.
    part->mouseEnabled = false;
    return part;
}

} // namespace

std::string Block::describe() const {
    return "num=" + std::to_string(myNum);
}

std::unique_ptr<View> Block::makeView(AppRoot& root, std::string name) {
    auto v = tf::makeView(std::move(name), ViewKind::Container, 0, 0, kBlockW, kBlockH);
    attach(*v, root);
    return v;
}

Block& Block::attach(View& v, AppRoot& root) {
    Block* b = v.as<Block>();
    if (!b) {
        v.data = std::make_unique<Block>();
        b = v.as<Block>();
    }
    b->view = &v;
    b->rootMC = &root;
    b->baseMC = ensurePart(v, "base", "block_base");
    b->faceMC = ensurePart(v, "face", "block_face");
    b->delMC = ensurePart(v, "delMC", "block_del");
    v.mouseEnabled = false;
    return *b;
}

// Base pictures run in bands of ten per colour type: number 7 with colour type 2 gives face frame
// 8 and base frame 27.
void Block::showNumber() {
    faceMC->frame = myNum + 1;
    const int colorType = std::clamp(rootMC->blockColorType, 0, 4);
    baseMC->frame = myNum + 10 * colorType;
}

void Block::placeAt(double x, double bottomEdge) {
    bottom = bottomEdge;
    view->x = float(x);
    view->y = float(bottomEdge) - kBlockH;
}

void Block::init(int column, int row, int number, double fallSpeed) {
    delMC->visible = false;
    posX = column;
    posY = row;
    myNum = number;
    speed = fallSpeed;
    showNumber();
    // Row -1 lies outside the cells, so its bottom edge comes from fieldFrameStartY rather than
    // cellY.
    placeAt(cellX(column), row == -1 ? fieldFrameStartY : cellY(row));
}

void Block::follow(const FallingBlock& f) {
    posX = f.column;
    posY = f.posY;
    speed = f.speed;
    inAir = f.inAir;
    placeAt(cellX(f.column), f.y);
}

void Block::blockSet(int column, int row) {
    posX = column;
    posY = row;
    inAir = false;
    placeAt(cellX(column), cellY(row));
    view->name = "b" + std::to_string(cellIndex(Cell{column, row}));
}

void Block::dispNextBlock(int number) {
    delMC->visible = false;
    myNum = number;
    showNumber();
}

namespace chara {

namespace {
void pose(View* c, int frame) {
    if (c) c->frame = frame;
}
} // namespace

void init(View* c) {
    pose(c, 1);
}
void drop(View* c) {
    pose(c, 2);
}
void delBlock(View* c) {
    pose(c, 3);
}
void gameOver(View* c) {
    pose(c, 4);
}

} // namespace chara

} // namespace tf
