// What a clearing pass adds over the field: its combo badge (x2 and up) and the points it earned
// rising from where it cleared, and a burst where each of its blocks goes. Each look is a pure
// function of its age in logical frames, so the effects end with the pass's clearing time on the
// same clock as the rules; the game scene steps them on a frame handler of its own.
#pragma once

#include "gamecore/game_sim.h"
#include "platform/view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tf {

namespace effects {

// The badge and the points last from the pass to the compaction; the burst fits in the removal's
// half of it.
inline constexpr int passFrames = GameSim::passToRemovalFrames + GameSim::removalToCloseFrames;
inline constexpr int burstFrames = 24;
inline constexpr int burstSheetFrames = 8;
inline constexpr int badgeSize = 120;
inline constexpr int burstSize = 160;
inline constexpr int maxBadgeCombo = 15; // the badge sheet's last frame: half a full field of pairs

struct Look {
    float scale = 1;
    float alpha = 1;
    float rise = 0; // stage units up from where it started
    int frame = 1;  // burst: the sheet's frame
};

// Grows in past its size and settles, holds, then fades out before the pass's time is up.
Look badge(int age);
// Rises, quickly at first, and fades over the last third.
Look points(int age);
// One sheet frame after the other; alpha 0 once done.
Look burst(int age);

struct Point {
    float x = 0, y = 0;
};
// The centre of the cells in the mask, in stage units.
Point centreOf(uint32_t cells);

// The effect sound of a pass: the plain clear for the first, then one climbing step per combo
// level up to the last that was made.
inline constexpr int maxComboSound = 5;
std::string passSound(int combo);

} // namespace effects

// The live effects on their layer of the game scene.
class FieldEffects {
  public:
    void attach(View* layer) { layer_ = layer; }
    // A pass cleared these cells at this frame, earning points at this combo level.
    void pass(uint32_t cells, int combo, int points, int64_t frame);
    // The pass's blocks left the field at this frame.
    void removed(uint32_t cells, int64_t frame);
    // Shows each effect as it is at this frame and lets the finished ones go.
    void show(int64_t frame);
    bool idle() const { return live_.empty(); }

  private:
    enum class Kind { Badge, Points, Burst };
    struct Live {
        Kind kind;
        ViewRef view;
        int64_t start;
        effects::Point at;
    };
    void drop(Kind kind);

    ViewRef layer_;
    std::vector<Live> live_;
};

} // namespace tf
