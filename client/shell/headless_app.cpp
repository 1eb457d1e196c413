/*
 * Plays the game without a window: calls become InputEvents for the host, and the results are read
 * back from its view tree. Views are looked up by path on every call, and a tap goes through
 * tapPoint first, so a view that is hidden or covered is refused with a reason. The input calls do
 * not advance the clock themselves; the caller does that between them with waitMs or frames. The
 * same tree can be written out as text by dump or drawn to a PNG by shot.
 */
#include "shell/headless_app.h"

#include "game/game_scene.h"
#include "text/lang.h"

#include "platform/sdl/png_file.h"
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <sstream>

namespace tf {

// Members are built in the order the class declares them, clock, platform, host, and each is
// handed the earlier ones. Reordering the declarations would pass on references to objects not yet
// built.
HeadlessApp::HeadlessApp(const LaunchOptions& o)
    : platform(clock, o, {AppHost::kStageWidth, AppHost::kStageHeight, langTypeFor}), host(platform, clock) {}

std::optional<StagePoint> tapPoint(const AppHost& host, const std::string& path, std::string* why) {
    View* v = host.stage.find(path);
    auto fail = [&](const std::string& m) -> std::optional<StagePoint> {
        if (why) *why = m;
        return std::nullopt;
    };
    if (!v) return fail("no view " + path);
    if (!v->visibleOnStage()) return fail(path + " is hidden");
    float w, h;
    // The centre uses the size from naturalSize, not the view's own w and h. A view at 100,200
    // that measures 80 by 40 is tapped at 140,220.
    naturalSize(host.pictures, *v, w, h);
    float cx = v->stageX() + w / 2, cy = v->stageY() + h / 2;
    // Only the centre is tested, so a view covered just at its edge still counts as free. The hit
    // test afterwards serves to name what is in the way.
    if (!host.stage.reaches(*v, cx, cy)) {
        View* hit = host.stage.hitTest(cx, cy);
        return fail(path + " is covered by " + (hit ? hit->path() : std::string("nothing")));
    }
    return StagePoint{cx, cy};
}

bool HeadlessApp::tap(const std::string& path, std::string* why) {
    std::optional<StagePoint> at = tapPoint(host, path, why);
    if (at) tapAt(at->x, at->y);
    return at.has_value();
}

void HeadlessApp::tapAt(float x, float y) {
    // Press and release share one event and one place, so there is no movement between them.
    // Nothing is checked here: whatever lies at the point gets the tap.
    InputEvent e;
    e.x = x;
    e.y = y;
    e.type = InputEvent::Type::PointerDown;
    host.handle(e);
    e.type = InputEvent::Type::PointerUp;
    host.handle(e);
}

void HeadlessApp::key(DeviceKey k) {
    InputEvent e;
    e.type = InputEvent::Type::Key;
    e.key = k;
    host.handle(e);
}

void HeadlessApp::keyCode(int code) {
    InputEvent e;
    e.type = InputEvent::Type::Key;
    e.code = code;
    host.handle(e);
}

bool HeadlessApp::type(const std::string& path, const std::string& text, std::string* why) {
    View* v = find(path);
    if (!v || v->kind != ViewKind::Input) {
        if (why) *why = "no input field " + path;
        return false;
    }
    // The text event names no view, so the field is tapped first. A hidden or covered field fails
    // here with its old text untouched.
    if (!tap(path, why)) return false;
    // Emptied directly, so that the new text replaces the old instead of joining it.
    v->text.clear();
    InputEvent e;
    e.type = InputEvent::Type::Text;
    e.text = text;
    host.handle(e);
    return true;
}

void HeadlessApp::padConnect(bool plugged) {
    InputEvent e;
    e.type = plugged ? InputEvent::Type::PadAdded : InputEvent::Type::PadRemoved;
    host.handle(e);
}

void HeadlessApp::padButton(PadButton button, bool pressed) {
    InputEvent e;
    e.type = InputEvent::Type::PadButton;
    e.pad = button;
    e.pressed = pressed;
    host.handle(e);
}

void HeadlessApp::padStick(float x, float y) {
    InputEvent e;
    e.type = InputEvent::Type::PadStick;
    e.stickX = x;
    e.stickY = y;
    host.handle(e);
}

void HeadlessApp::deactivate() {
    InputEvent e;
    e.type = InputEvent::Type::Deactivate;
    host.handle(e);
}

void HeadlessApp::activate() {
    InputEvent e;
    e.type = InputEvent::Type::Activate;
    host.handle(e);
}

int runReplayToEnd(HeadlessApp& app, std::ostream& out) {
    // The logo pause, then the game; an hour of play at most, in logical time.
    for (int64_t waited = 0; waited < 3700 * 1000; waited += 100) {
        app.waitMs(100);
        // Looked up again after each step, since the scene may change while time passes and a kept
        // pointer could go stale.
        const GameScene* scene = app.root().scene<GameScene>();
        if (scene && scene->game && scene->game->over) {
            const GameSim& g = *scene->game;
            // Play time is counted in frames, 60 to the second: 5000 frames print as 83333 ms.
            // Multiplying before dividing keeps the milliseconds.
            out << "replay: level " << g.level << " score " << g.score << " time " << g.playFrames * 1000 / 60
                << " ms\n";
            return 0;
        }
    }
    out << "replay: the game did not end\n";
    return 1;
}

std::string HeadlessApp::sceneName() const {
    // Empty while no scene has a root view.
    return host.root->sceneRoot() ? host.root->sceneRoot()->name : "";
}

namespace {

const char* kindName(ViewKind k) {
    // There is no default case, so a compiler can warn when a new kind is missing here.
    switch (k) {
    case ViewKind::Container:
        return "container";
    case ViewKind::Picture:
        return "picture";
    case ViewKind::Text:
        return "text";
    case ViewKind::Button:
        return "button";
    case ViewKind::Input:
        return "input";
    }
    return "?";
}

// Writes one line for the view, then its children two spaces deeper. Hidden views are listed with
// their children too, and line breaks in a text become "|" to keep each view's text on its line.
void dumpView(const View& v, int depth, std::ostringstream& out) {
    out << std::string(size_t(depth) * 2, ' ') << (v.name.empty() ? "(unnamed)" : v.name) << " "
        << kindName(v.kind) << " @" << v.x << "," << v.y;
    if (v.w > 0 || v.h > 0) out << " " << v.w << "x" << v.h;
    if (!v.visible) out << " hidden";
    if (!v.picture.empty()) out << " picture=" << v.picture << ":" << v.frame;
    if (!v.text.empty()) {
        std::string t = v.text;
        for (char& c : t)
            if (c == '\n') c = '|';
        out << " text=\"" << t << "\"";
    }
    if (v.onTap) out << " tap";
    if (v.data) {
        std::string words = v.data->describe();
        if (!words.empty()) out << " " << words;
    }
    out << "\n";
    for (auto& c : v.children)
        dumpView(*c, depth + 1, out);
}

} // namespace

std::string HeadlessApp::dump() const {
    std::ostringstream out;
    // The layers themselves are not printed: their children start at depth 0, scene first, then
    // overlay.
    for (auto& c : host.stage.sceneLayer().children)
        dumpView(*c, 0, out);
    for (auto& c : host.stage.overlayLayer().children)
        dumpView(*c, 0, out);
    return out.str();
}

bool HeadlessApp::shot(const std::string& file, std::string* why) {
    const int w = int(AppHost::kStageWidth), h = int(AppHost::kStageHeight);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        if (why) *why = SDL_GetError();
        return false;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    if (!r) {
        if (why) *why = SDL_GetError();
        SDL_FreeSurface(surface);
        return false;
    }
    SDL_SetRenderDrawColor(r, 12, 14, 28, 255);
    SDL_RenderClear(r);
    bool ok;
    {
        // The braces end the drawer's life before the renderer it draws with is destroyed below.
        ViewRenderer drawer(r, host.pictures, platform.assetsDir() + "/pictures", *platform.textRenderer());
        drawer.draw(host.stage.root(), 1, 0, 0, host.stage.focused());
        if (auto ring = host.stage.focusRingPlace()) drawer.drawFocusRing(*ring);
        // Presenting flushes the draw commands SDL may still hold back, so it must come before the
        // surface is saved.
        SDL_RenderPresent(r);
        ok = savePng(surface, file, why);
    }
    platform.textRenderer()->forgetRenderer(r); // its cached textures die with the renderer
    // The renderer goes before the surface it draws on. A failed save passes through here as well,
    // so both are freed either way.
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
    return ok;
}

} // namespace tf
