#include "shell/script_runner.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace tf {

namespace {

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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line = line.substr(start);
    std::string cmd = line.substr(0, line.find(' '));
    std::string rest = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
    std::string arg = rest.substr(0, rest.find(' '));
    std::string tail = rest.size() > arg.size() ? rest.substr(arg.size() + 1) : "";

    if (cmd == "wait" || cmd == "frames") {
        int64_t n;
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
    if (cmd == "tap") return app.tap(rest, &error);
    if (cmd == "key") {
        static const std::pair<const char*, DeviceKey> keys[] = {
            {"back", DeviceKey::Back},   {"menu", DeviceKey::Menu},           {"search", DeviceKey::Search},
            {"left", DeviceKey::Left},   {"right", DeviceKey::Right},         {"drop", DeviceKey::Drop},
            {"enter", DeviceKey::Enter}, {"backspace", DeviceKey::Backspace}, {"pause", DeviceKey::Pause}};
        for (auto& [name, k] : keys)
            if (rest == name) {
                app.key(k);
                return true;
            }
        error = "unknown key " + rest;
        return false;
    }
    if (cmd == "type") return app.type(arg, unescape(tail), &error);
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
        if (!v) {
            error = "no view " + rest;
            return false;
        }
        bool want = cmd == "expect-visible";
        if (v->visibleOnStage() == want) return true;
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
        if (v->text == want) return true;
        error = "expected text \"" + want + "\" in " + arg + ", found \"" + v->text + "\"";
        return false;
    }
    if (cmd == "answer" || cmd == "fail") {
        // Settles every open request to an address ending in the path, as a server would.
        HeadlessHttp& http = app.platform.headlessHttp();
        const int settled = cmd == "answer" ? http.answerAll(arg, unescape(tail)) : http.failAll(arg);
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
        ++lineNo;
        std::string error;
        if (!runScriptLine(app, line, out, error)) {
            out << name << ":" << lineNo << ": " << line << "\n  " << error << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace tf
