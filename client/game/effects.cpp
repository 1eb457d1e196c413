/*
 * Animates what appears over the field when blocks clear: a combo badge, rising points and a burst
 * on each removed cell. The effects functions are pure, turning an age in frames into scale, rise,
 * opacity or picture, and FieldEffects applies the result to views. pass and removed add views to
 * the layer and record each with its start frame and centre in live_; show, called with the
 * current frame, derives the age, updates the views and drops the finished ones. The layer owns
 * the views and live_ only points at them, so the two must be changed together.
 */
#include "game/effects.h"

#include "gamecore/field_geometry.h"
#include "gamecore/field_search.h"

#include <algorithm>

namespace tf {

namespace effects {

namespace {

// Progress from 0 to 1 between two ages, held at the ends: ramp(4, 0, 8) is 0.5. The two ages must
// differ, as their difference is the divisor.
float ramp(int age, int from, int to) {
    return std::clamp(float(age - from) / float(to - from), 0.0f, 1.0f);
}

constexpr int growFrames = 8, settleFrames = 5, badgeFadeFrames = 14;
constexpr float overshoot = 1.18f, riseUnits = 90;

} // namespace

// Grows past full size, then settles: scale 0.3 at age 0, 0.74 at age 4, 1.18 at age 8 and 1 from
// age 13. Opacity falls to 0 over the last 14 frames before passFrames.
Look badge(int age) {
    Look l;
    if (age < growFrames) {
        l.scale = 0.3f + (overshoot - 0.3f) * ramp(age, 0, growFrames);
    } else {
        l.scale = overshoot + (1 - overshoot) * ramp(age, growFrames, growFrames + settleFrames);
    }
    l.alpha = 1 - ramp(age, passFrames - badgeFadeFrames, passFrames);
    return l;
}

Look points(int age) {
    Look l;
    // Quick off the mark, slowing as it goes.
    const float t = 1 - ramp(age, 0, passFrames);
    // Squaring the time left gives the slowing: halfway through, t is 0.5 and the rise is already
    // 67.5 of 90 units.
    l.rise = riseUnits * (1 - t * t);
    // The fade-in counts from age -1 so that the first frame already shows, at 0.2; the smaller of
    // the two ramps wins, and the last third fades out.
    l.alpha = std::min(ramp(age, -1, 4), 1 - ramp(age, passFrames * 2 / 3, passFrames));
    return l;
}

Look burst(int age) {
    Look l;
    // Whole frames per picture; the clamp below holds the last picture for any remainder of the
    // division. burstFrames must not be less than burstSheetFrames, or this would be 0 and then a
    // divisor.
    const int per = burstFrames / burstSheetFrames;
    l.frame = std::clamp(age / per + 1, 1, burstSheetFrames);
    l.alpha = age >= 0 && age < burstFrames ? 1.0f : 0.0f;
    return l;
}

// Averages the centres of the cells whose bits are set, bit i being column i % fieldX of row i /
// fieldX. cellX is a left edge and cellY a bottom edge, hence half a block added to one and taken
// from the other. An empty mask returns early, before the division by n.
Point centreOf(uint32_t cells) {
    float x = 0, y = 0;
    int n = 0;
    for (int i = 0; i < fieldCells; ++i) {
        if (!(cells & (uint32_t{1} << i))) continue;
        const int column = i % fieldX, row = i / fieldX;
        x += float(cellX(column)) + float(blockSizeW) / 2;
        y += float(cellY(row)) - float(blockSizeH) / 2;
        ++n;
    }
    if (n == 0) return {};
    return {x / float(n), y / float(n)};
}

// The plain sound covers a combo of 1 or less; 2 gives "Combo2", and anything above maxComboSound
// repeats the highest one.
std::string passSound(int combo) {
    if (combo <= 1) return "Decide";
    return "Combo" + std::to_string(std::min(combo, maxComboSound));
}

} // namespace effects

namespace {

std::unique_ptr<View> pictureView(std::string name, const char* picture, int frame) {
    auto v = makeView(std::move(name), ViewKind::Picture);
    v->picture = picture;
    v->frame = frame;
    v->mouseEnabled = false;
    return v;
}

// "+12" in the how-to's gold, ringed in the field's dark so that it reads over any block.
std::unique_ptr<View> pointsView(int points) {
    constexpr float w = 160, h = 52, ring = 2.5f;
    auto box = makeView("points", ViewKind::Container, 0, 0, w, h);
    box->mouseEnabled = false;
    const struct {
        const char* name;
        float dx, dy;
    } copies[] = {{"ring", -ring, -ring}, {"ring", ring, -ring}, {"ring", -ring, ring},
                  {"ring", ring, ring},   {"ring", 0, ring + 1}, {"text", 0, 0}};
    for (const auto& c : copies) {
        // Compared as a string_view because == on two char pointers would compare addresses, not
        // letters.
        const bool text = c.name == std::string_view("text");
        auto t = makeView(c.name, ViewKind::Text, c.dx, c.dy, w, h);
        t->text = "+" + std::to_string(points);
        t->style.size = 40;
        t->style.bold = true;
        t->style.align = TextAlign::Center;
        t->style.wrap = false;
        t->style.color = text ? 0xffe07aff : 0x2a1a5aff;
        t->mouseEnabled = false;
        box->addChild(std::move(t));
    }
    return box;
}

} // namespace

void FieldEffects::drop(Kind kind) {
    for (auto it = live_.begin(); it != live_.end();) {
        if (it->kind == kind) {
            if (it->view && layer_) layer_->removeChild(*it->view);
            // erase returns the next entry, so the loop steps forward only when nothing was
            // erased.
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
}

void FieldEffects::pass(uint32_t cells, int combo, int points, int64_t frame) {
    if (!layer_ || cells == 0) return;
    // A pass's badge and points are gone before the next pass can come; a new one replaces them.
    drop(Kind::Badge);
    drop(Kind::Points);
    const effects::Point at = effects::centreOf(cells);
    // The first pass of a chain is no combo: its points rise from where it cleared, unbadged.
    if (combo >= 2) {
        View& v =
            layer_->addChild(pictureView("combo", "combo_badge", std::min(combo, effects::maxBadgeCombo)));
        // The centre is stored rather than a corner, since show resizes the badge each frame and
        // must keep it in place.
        live_.push_back({Kind::Badge, &v, frame, at});
    }
    if (points > 0) {
        effects::Point from = at;
        // Above the badge when there is one, so that both read.
        if (combo >= 2) from.y -= float(effects::badgeSize) / 2 + 4;
        View& v = layer_->addChild(pointsView(points));
        live_.push_back({Kind::Points, &v, frame, from});
    }
    // The new views have no position yet; showing them at age 0 places them within this same call.
    show(frame);
}

void FieldEffects::removed(uint32_t cells, int64_t frame) {
    if (!layer_) return;
    for (int i = 0; i < fieldCells; ++i) {
        if (!(cells & (uint32_t{1} << i))) continue;
        // One name per cell, so a cell cleared again while its burst still plays starts afresh
        // instead of stacking a second view.
        const std::string name = "burst" + std::to_string(i);
        if (View* old = layer_->child(name)) {
            // The entry goes before the view does, so that live_ is not left pointing at a removed
            // view.
            std::erase_if(live_, [old](const Live& l) { return l.view == old; });
            layer_->removeChild(*old);
        }
        View& v = layer_->addChild(pictureView(name, "clear_burst", 1));
        live_.push_back({Kind::Burst, &v, frame, effects::centreOf(uint32_t{1} << i)});
    }
    show(frame);
}

void FieldEffects::show(int64_t frame) {
    for (auto it = live_.begin(); it != live_.end();) {
        View* v = it->view;
        // Capped while still 64-bit, so that a very long gap between frames cannot overflow the
        // int.
        const int age = int(std::min<int64_t>(frame - it->start, 1 << 20));
        const bool done =
            !v || (it->kind == Kind::Burst ? age >= effects::burstFrames : age >= effects::passFrames);
        if (done) {
            if (v && layer_) layer_->removeChild(*v);
            it = live_.erase(it);
            continue;
        }
        const effects::Point at = it->at;
        switch (it->kind) {
        case Kind::Badge: {
            const effects::Look l = effects::badge(age);
            // The size changes with the scale, so the corner is worked out anew from the centre
            // and the badge grows evenly on all sides.
            v->w = v->h = float(effects::badgeSize) * l.scale;
            v->x = at.x - v->w / 2;
            v->y = at.y - v->h / 2;
            v->alpha = l.alpha;
            break;
        }
        case Kind::Points: {
            const effects::Look l = effects::points(age);
            v->x = at.x - v->w / 2;
            // y grows downward, so the rise is subtracted.
            v->y = at.y - v->h / 2 - l.rise;
            v->alpha = l.alpha;
            break;
        }
        case Kind::Burst: {
            const effects::Look l = effects::burst(age);
            v->w = v->h = float(effects::burstSize);
            v->x = at.x - v->w / 2;
            v->y = at.y - v->h / 2;
            v->frame = l.frame;
            v->alpha = l.alpha;
            break;
        }
        }
        ++it;
    }
}

} // namespace tf
