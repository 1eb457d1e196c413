// A player for tests and benchmarks: plays whole games through GameSim as the app would feed it
// (inputs between frames, with their frames recorded), steering each block over the column that
// scores most or keeps the field lowest, with seeded delays so that games differ.
#pragma once

#include "gamecore/replay.h"

#include <cstdint>

namespace tf::testing {

struct BotGame {
    Replay replay;
    GameSim end;        // at game over (or where the game was cut off)
    int64_t playMs = 0; // the app's clock for it: its unpaused frames
};

class GameBot {
  public:
    explicit GameBot(uint64_t seed) : rng_(seed) {}

    // Plays one game. It stops at game over, or once `maxPlayFrames` have been played (a long
    // game is then ended by steering into a full column, as a player who gives up would).
    // `pauses` puts a pause of a few frames in now and then.
    BotGame play(int level, uint64_t gameSeed, int64_t maxPlayFrames = 60 * 60 * 60, bool pauses = false) {
        BotGame g;
        g.replay.level = level;
        g.replay.seed = gameSeed;
        GameSim sim(level, gameSeed, false);
        sim.enterFirstBlock();
        bool giveUp = false;
        while (!sim.over) {
            if (sim.playFrames >= maxPlayFrames) giveUp = true;
            if (sim.falling.inAir && !sim.paused && sim.falling.posY == -1) {
                // A new block: wait a little, steer it, and let it fall or drop it.
                wait(sim, int64_t(rng_.next() % 8));
                const int target = giveUp ? fullestColumn(sim) : bestColumn(sim);
                steer(sim, g.replay, target);
                if (giveUp || rng_.next() % 4 == 0) {
                    wait(sim, int64_t(rng_.next() % 6));
                    act(sim, g.replay, GameInput::Drop);
                }
                if (pauses && rng_.next() % 10 == 0 && !sim.over) {
                    act(sim, g.replay, GameInput::Pause);
                    wait(sim, 1 + int64_t(rng_.next() % 90));
                    act(sim, g.replay, GameInput::Resume);
                }
            }
            if (!sim.over) sim.step();
            if (sim.falling.inAir && sim.falling.posY == -1) continue;
            // Nothing to steer: leave the frames to the fall and the cycle.
        }
        g.playMs = sim.playFrames * 1000 / 60;
        g.end = std::move(sim);
        return g;
    }

  private:
    static void act(GameSim& sim, Replay& r, GameInput in) {
        if (sim.over) return;
        if (sim.input(in)) r.inputs.push_back(ReplayInput{sim.frame, in});
    }
    static void wait(GameSim& sim, int64_t frames) {
        for (int64_t i = 0; i < frames && !sim.over; ++i)
            sim.step();
    }
    static void steer(GameSim& sim, Replay& r, int target) {
        for (int i = 0; i < 5 && !sim.over && sim.falling.inAir && sim.falling.column != target; ++i)
            act(sim, r, sim.falling.column < target ? GameInput::Right : GameInput::Left);
    }
    static int height(const Grid& g, int column) {
        int h = 0;
        while (h < fieldY && g[size_t(h)][size_t(column)] != 0)
            ++h;
        return h;
    }
    static int fullestColumn(const GameSim& sim) {
        int best = 0;
        for (int c = 1; c < fieldX; ++c)
            if (height(sim.grid, c) > height(sim.grid, best)) best = c;
        return best;
    }
    // The block dropped into column c on a copy, played on until the next block enters. False
    // when it cannot get there or the game ends.
    static bool trial(GameSim& sim, int c) {
        Replay scratch;
        steer(sim, scratch, c);
        if (sim.falling.column != c) return false;
        act(sim, scratch, GameInput::Drop);
        for (int i = 0; i < 4000 && !sim.over && !(sim.falling.inAir && sim.falling.posY == -1); ++i)
            sim.step();
        return !sim.over;
    }
    static long fieldValue(const GameSim& sim) {
        int total = 0, top = 0;
        for (int k = 0; k < fieldX; ++k) {
            total += height(sim.grid, k);
            top = std::max(top, height(sim.grid, k));
        }
        // Tops that sum to ten with a neighbour's top are chances; a high wall is a danger.
        long chances = 0;
        for (int k = 0; k + 1 < fieldX; ++k) {
            const int a = height(sim.grid, k), b = height(sim.grid, k + 1);
            if (a > 0 && b > 0 &&
                sim.grid[size_t(a - 1)][size_t(k)] + sim.grid[size_t(b - 1)][size_t(k + 1)] < 10)
                ++chances;
        }
        return -total * 10 - top * top * 6 + chances * 4;
    }
    // Tries the block in every column on a copy, and the previewed block after it: most points,
    // then the lowest field.
    int bestColumn(const GameSim& sim) {
        int best = sim.falling.column;
        long bestValue = -100000000;
        for (int c = 0; c < fieldX; ++c) {
            GameSim first = sim;
            if (!trial(first, c)) continue;
            long value = long(first.score - sim.score) * 100 + fieldValue(first) - 1000000;
            for (int c2 = 0; c2 < fieldX; ++c2) {
                GameSim second = first;
                if (!trial(second, c2)) continue;
                value = std::max(value, long(second.score - sim.score) * 100 + fieldValue(second));
            }
            value -= long(rng_.next() % 5);
            if (value > bestValue) bestValue = value, best = c;
        }
        return best;
    }

    GameRandom rng_;
};

} // namespace tf::testing
