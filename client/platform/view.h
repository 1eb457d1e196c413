// The retained display tree: named views with children, found by name or path.
// Plain structs; a view owns its children. Nothing here knows about SDL.
#pragma once

#include "textlayout/text_style.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct View;

enum class ViewKind { Container, Picture, Text, Button, Input };

enum class ButtonLook { Up, Over, Down };

// Data a subsystem hangs on a view (a block's number, a dialog's scene number).
struct ViewData {
    virtual ~ViewData() = default;
    // A few words for view dumps ("num=5"); "" says nothing.
    virtual std::string describe() const { return ""; }
};

struct PointerEvent {
    float stageX = 0, stageY = 0; // in stage units
    float localX = 0, localY = 0; // relative to the view that handles it
    View* target = nullptr;       // the view that was hit
    float wheelY = 0;             // onWheel: stage units to scroll; positive turns away from the user
};

// One edit of an input field by the player, and what of it the field refused.
struct TextEdit {
    bool capped = false;   // characters past maxChars were left out
    bool filtered = false; // control characters (line breaks, tabs) were left out
};

using PointerHandler = std::function<void(const PointerEvent&)>;
using RemovedHandler = std::function<void(View&)>;

struct View {
    std::string name;
    ViewKind kind = ViewKind::Container;
    float x = 0, y = 0; // top-left, relative to the parent
    float w = 0, h = 0;
    bool visible = true;
    float alpha = 1;
    uint32_t fill = 0; // RGBA rectangle drawn behind the content; 0 draws nothing
    bool clip = false; // children are cut at this view's rectangle, for drawing and for hits

    // Pictures and buttons: a strip of numbered frames (1-based) with labels.
    std::string picture;
    int frame = 1;

    // Text fields and input fields.
    std::string text;
    bool html = false;       // limited HTML: <b>, <br>, <p>, <font color size>, <a>
    bool autoHeight = false; // h follows the laid-out text
    TextStyle style;
    std::string placeholder; // input fields: shown while empty
    int maxChars = 0;        // input fields: 0 is no limit

    // Pointer behaviour.
    bool mouseEnabled = true;  // false: never the target of a hit
    bool mouseChildren = true; // false: takes taps as a whole
    bool buttonMode = false;   // pressable: shows the over and down looks
    ButtonLook look = ButtonLook::Up;

    PointerHandler onTap, onPress, onRelease, onReleaseOutside, onOver, onOut;
    PointerHandler onWheel;                      // the wheel turned over this view or one inside it
    RemovedHandler onRemoved;                    // the view leaves the stage
    std::function<void()> onSubmit;              // input fields: Enter pressed while focused
    std::function<void(const TextEdit&)> onEdit; // input fields: typed into, or a character taken back
    std::function<void(const View&)> onReveal;   // a clipping view: scroll so that this view inside shows
    std::function<bool(float)>
        onScrollBy; // a list's window: scroll this far down (up if < 0), false at its end

    View* parent = nullptr;
    std::vector<std::unique_ptr<View>> children;
    std::unique_ptr<ViewData> data;

    View() = default;
    View(std::string n, ViewKind k) : name(std::move(n)), kind(k) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Told when any view is destroyed, so holders of plain pointers can let go.
    struct Watcher {
        virtual ~Watcher() = default;
        virtual void viewDestroyed(View* v) = 0;
    };
    static void watch(Watcher* watcher);
    static void unwatch(Watcher* watcher);

    // Tree edits. removeChild fires onRemoved for the view and its whole subtree, deepest first.
    View& addChild(std::unique_ptr<View> child);
    View& addChildAt(std::unique_ptr<View> child, size_t index);
    std::unique_ptr<View> removeChild(View& child);
    void removeAllChildren();

    // The first direct child with this name, or nullptr.
    View* child(std::string_view childName) const;
    // A descendant by "a/b/c"; each step is a direct child.
    View* find(std::string_view path) const;
    // The first descendant with this name, depth first.
    View* findDeep(std::string_view childName) const;
    // "title/btnStart": names from the scene's own view down to this one.
    std::string path() const;

    float stageX() const;
    float stageY() const;
    bool visibleOnStage() const; // this view and every ancestor visible

    template <class T> T* as() const { return dynamic_cast<T*>(data.get()); }
};

// A pointer to a view that lets go by itself when the view is destroyed, so that a field kept
// past its scene holds nothing rather than a dangling address.
class ViewRef {
  public:
    ViewRef() { link(); }
    ViewRef(View* v) : v_(v) { link(); }
    ViewRef(const ViewRef& o) : v_(o.v_) { link(); }
    ViewRef& operator=(const ViewRef& o) {
        v_ = o.v_;
        return *this;
    }
    ViewRef& operator=(View* v) {
        v_ = v;
        return *this;
    }
    ~ViewRef();

    operator View*() const { return v_; }
    View* operator->() const { return v_; }
    View* get() const { return v_; }

    // Every live ref, in no order.
    static std::vector<const ViewRef*> all();

  private:
    friend struct View;
    void link();
    View* v_ = nullptr;
};

std::unique_ptr<View> makeView(std::string name, ViewKind kind, float x = 0, float y = 0, float w = 0,
                               float h = 0);

// The view's text and box as the text layout reads them; the strings stay the view's.
TextBox textBox(const View& v);

} // namespace tf
