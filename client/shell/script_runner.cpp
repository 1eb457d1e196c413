/*
 * Runs a text script against a HeadlessApp, one command a line, and stops at the first that fails.
 * runScript reads the lines and reports the failure; runScriptLine splits a line into words and
 * carries out the command. A false result comes with its reason in error, written either here or
 * by the app call that was handed the string. The app lives on between lines, so each command acts
 * on the state the earlier ones left, and a script has to use wait or frames where the game needs
 * time.
 */
#include "shell/script_runner.h"

#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

namespace tf {

namespace {

// Turns a backslash followed by n into a line break, since a command cannot span lines. Other
// backslashes stay as they are, so two backslashes and an n give one backslash and a line break.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Takes zero and positive whole numbers. stoll throws on an empty or overflowing text, and
// comparing the length used refuses trailing characters as in "5x". v may have been changed even
// when the result is false, as with "-3".
bool readInt(const std::string& s, int64_t& v) {
    try {
        size_t used = 0;
        v = std::stoll(s, &used);
        return used == s.size() && v >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool runScriptLine(HeadlessApp& app, const std::string& raw, std::ostream& out, std::string& error) {
    std::string line = raw;
    // getline leaves the carriage return of a file with Windows line endings, which would
    // otherwise become part of the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line = line.substr(start);
    // With "type menu/name Ann Lee", cmd is "type", rest "menu/name Ann Lee", arg "menu/name" and
    // tail "Ann Lee". Exactly one space is dropped at each split, so further spaces stay in the
    // text, and a second space after the command leaves arg empty.
    std::string cmd = line.substr(0, line.find(' '));
    std::string rest = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
    std::string arg = rest.substr(0, rest.find(' '));
    std::string tail = rest.size() > arg.size() ? rest.substr(arg.size() + 1) : "";

    if (cmd == "wait" || cmd == "frames") {
        int64_t n;
        // The whole rest is read, so "wait 100 ms" is refused.
        if (!readInt(rest, n)) {
            error = cmd + " needs a whole number";
            return false;
        }
        if (cmd == "wait")
            app.waitMs(n);
        else
            app.frames(int(n));
        return true;
    }
    // Takes the whole rest as the path, so a view name may contain spaces; type and expect-text
    // end the path at the first space.
    if (cmd == "tap") return app.tap(rest, &error);
    if (cmd == "key") {
        static const std::pair<const char*, DeviceKey> keys[] = {
            {"back", DeviceKey::Back},           {"menu", DeviceKey::Menu},   {"search", DeviceKey::Search},
            {"left", DeviceKey::Left},           {"right", DeviceKey::Right}, {"up", DeviceKey::Up},
            {"down", DeviceKey::Down},           {"drop", DeviceKey::Drop},   {"space", DeviceKey::Drop},
            {"enter", DeviceKey::Enter},         {"tab", DeviceKey::Next},    {"shift-tab", DeviceKey::Prev},
            {"backspace", DeviceKey::Backspace}, {"pause", DeviceKey::Pause}};
        for (auto& [name, k] : keys)
            if (rest == name) {
                app.key(k);
                return true;
            }
        error = "unknown key " + rest;
        return false;
    }
    if (cmd == "type") return app.type(arg, unescape(tail), &error);
    if (cmd == "pad") {
        // pad connect|disconnect, pad BUTTON (pressed and let go), pad hold|release BUTTON,
        // pad stick X Y (each from -1 to 1).
        static const std::pair<const char*, PadButton> buttons[] = {
            {"a", PadButton::A},        {"b", PadButton::B},       {"start", PadButton::Start},
            {"up", PadButton::Up},      {"down", PadButton::Down}, {"left", PadButton::Left},
            {"right", PadButton::Right}};
        // Sets error itself when the name is unknown, so the callers below need only return
        // whether a button was found.
        auto button = [&](const std::string& name) -> std::optional<PadButton> {
            for (auto& [n, b] : buttons)
                if (name == n) return b;
            error = "unknown pad button " + name;
            return std::nullopt;
        };
        if (rest == "connect" || rest == "disconnect") {
            app.padConnect(rest == "connect");
            return true;
        }
        if (arg == "hold" || arg == "release") {
            std::optional<PadButton> b = button(tail);
            // A held button gets no release of its own; the script has to send it with a later
            // line.
            if (b) app.padButton(*b, arg == "hold");
            return b.has_value();
        }
        if (arg == "stick") {
            float x = 0, y = 0;
            std::istringstream in(tail);
            std::string extra;
            // Reading a third word must fail: "0.5 1" passes, "0.5 1 2" does not.
            if (!(in >> x >> y) || (in >> extra) || x < -1 || x > 1 || y < -1 || y > 1) {
                error = "pad stick needs two numbers from -1 to 1";
                return false;
            }
            app.padStick(x, y);
            return true;
        }
        // Comes last, because connect, hold and stick would otherwise be looked up as button
        // names.
        std::optional<PadButton> b = button(rest);
        if (b) app.padPress(*b);
        return b.has_value();
    }
    if (cmd == "deactivate") {
        app.deactivate();
        return true;
    }
    if (cmd == "activate") {
        app.activate();
        return true;
    }
    if (cmd == "expect-scene") {
        std::string want = rest.empty() ? "startup" : rest;
        if (app.sceneName() == want) return true;
        error = "expected scene " + want + ", found " + app.sceneName();
        return false;
    }
    if (cmd == "expect-visible" || cmd == "expect-hidden") {
        View* v = app.find(rest);
        // A missing view fails both checks, so expect-hidden does not pass on a mistyped path.
        if (!v) {
            error = "no view " + rest;
            return false;
        }
        bool want = cmd == "expect-visible";
        if (v->visibleOnStage() == want) return true;
        // Reached only when the state differs from the one wanted, so the message names the
        // opposite.
        error = rest + " is " + (want ? "hidden" : "visible");
        return false;
    }
    if (cmd == "expect-text") {
        View* v = app.find(arg);
        if (!v) {
            error = "no view " + arg;
            return false;
        }
        std::string want = unescape(tail);
        // The match is exact, including case and spaces.
        if (v->text == want) return true;
        error = "expected text \"" + want + "\" in " + arg + ", found \"" + v->text + "\"";
        return false;
    }
    if (cmd == "answer" || cmd == "fail") {
        // Settles every open request to an address ending in the path, as a server would.
        HeadlessHttp& http = app.platform.headlessHttp();
        // The words after the path are the reply's body for answer; fail makes no use of them.
        const int settled = cmd == "answer" ? http.answerAll(arg, unescape(tail)) : http.failAll(arg);
        // Settling nothing is an error, so a request the game never made does not go unnoticed.
        if (settled > 0) return true;
        error = "no open request to " + arg;
        return false;
    }
    if (cmd == "shot") return app.shot(rest, &error);
    if (cmd == "dump") {
        out << app.dump();
        return true;
    }
    error = "unknown command " + cmd;
    return false;
}

int runScript(HeadlessApp& app, std::istream& script, std::ostream& out, const std::string& name) {
    std::string line;
    int lineNo = 0;
    while (std::getline(script, line)) {
        // Blank and comment lines count too, so the number reported matches the script as an
        // editor shows it.
        ++lineNo;
        std::string error;
        if (!runScriptLine(app, line, out, error)) {
            out << name << ":" << lineNo << ": " << line << "\n  " << error << "\n";
            // The rest of the script is not run, as its lines would start from a state the failed
            // one did not reach.
            return 1;
        }
    }
    return 0;
}

} // namespace tf
