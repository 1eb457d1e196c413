// A game on the headless app: start one at a level, set up fields through the game's own block
// views, and read back the falling block, the settled views and the sounds.
#pragma once

#include "game/block.h"
#include "game/game_scene.h"
#include "gamecore/field_rules.h"
#include "scene/headless_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tf::testing {

class GameTest : public HeadlessTest {
  protected:
    // From the title through "select" and the level button, as a player would.
    void startGame(int level, const AppOptions& o = {}) {
        launchToTitle(o);
        if (level == levelVeryHard) root().lockLevel = 1;
        tap("title/btnStart");
        tap("select/btn" + std::to_string(level));
        ASSERT_EQ(app->sceneName(), "game");
    }

    View* field() { return root().scene<GameScene>()->blockBase; }
    View* falling() { return field() ? field()->child("btmp") : nullptr; }
    Block* fallingBlock() {
        View* v = falling();
        return v ? v->as<Block>() : nullptr;
    }
    View* settled(int column, int row) {
        return field() ? field()->child("b" + std::to_string(cellIndex(Cell{column, row}))) : nullptr;
    }
    // The bottom edge of a block view: views are placed by their top.
    static float bottomOf(const View* v) { return v->y + float(blockSizeH); }

    // A settled block put straight into a cell, as the Very Hard row is.
    void place(int column, int row, int number) {
        root().scene<GameScene>()->game->grid[size_t(row)][size_t(column)] = number;
        root().scene<GameScene>()->putNewBlock(column, row, number);
    }
    // Fields bottom row first: a character a column, '.' empty.
    void placeRows(const std::vector<std::string>& rows) {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size() && c < size_t(fieldX); ++c)
                if (rows[r][c] != '.') place(int(c), int(r), rows[r][c] - '0');
    }
    // Replaces the block that is falling by one of a known number, entering at the top of a column.
    Block& enterBlock(int column, int number) {
        if (View* v = falling()) field()->removeChild(*v);
        root().scene<GameScene>()->bornNewBlock(column, number);
        return *fallingBlock();
    }
    // Runs frames until the falling block has settled (or the limit is reached).
    int fallUntilSettled(int limit = 400) {
        View* v = falling();
        int n = 0;
        while (v && v->name == "btmp" && v->as<Block>()->falling() && n < limit) {
            app->frames(1);
            ++n;
            v = field() ? field()->child("btmp") : nullptr;
            if (!v) break;
        }
        return n;
    }

    HeadlessSound& sound() { return app->platform.headlessSound(); }
    size_t plays(const std::string& name) {
        size_t n = 0;
        for (auto& e : sound().events)
            if (e.kind == SoundEvent::Kind::Play && e.sound == name) ++n;
        return n;
    }
    bool musicPlaying() {
        for (auto& [ch, name] : sound().playing)
            if (name == "BgmMain") return true;
        return false;
    }
    // The names of the sounds played from event index `from` on.
    std::vector<std::string> playedSince(size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < sound().events.size(); ++i)
            if (sound().events[i].kind == SoundEvent::Kind::Play) out.push_back(sound().events[i].sound);
        return out;
    }
    // The views of the field layer by name, the falling block included.
    int fieldViews() { return field() ? int(field()->children.size()) : 0; }
};

} // namespace tf::testing
