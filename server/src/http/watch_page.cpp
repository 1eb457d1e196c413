/*
 * Draws a kept replay as an HTML page and caches the drawn pages. watchPage decodes the replay,
 * fieldsOf plays it again in the game simulation to collect snapshots, and putField and putMoves
 * turn snapshots and inputs into markup. WatchPages::page looks a token up first and draws only
 * when no matching page is held. Its map, its age list and its byte total describe the same set of
 * pages and change together under mutex_.
 */
#include "http/watch_page.hpp"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "gamecore/replay.h"
#include "http/pages.hpp"

namespace tfs {

namespace {

// htmlPage inserts text as it stands, so outside text has to pass through here first. Quotes are
// replaced as well, so the result also fits in a quoted attribute. For example, a<b becomes
// a&lt;b.
void putEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

// Minutes are not wrapped into hours: 83456 ms gives 1:23 and 3600000 ms gives 60:00.
std::string clockText(std::int64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return buf;
}

const char* levelName(int level) {
    static constexpr const char* names[] = {"Easy", "Normal", "Hard", "Very Hard"};
    // The range check keeps a damaged level from reading outside the array.
    return level >= 0 && level < 4 ? names[level] : "?";
}

// The results are markup already, entities included, and must not go through putEscaped. Without a
// default label a compiler can warn when an enumerator has no case.
const char* inputText(tf::GameInput in) {
    switch (in) {
    case tf::GameInput::Right:
        return "&rarr;";
    case tf::GameInput::Left:
        return "&larr;";
    case tf::GameInput::Drop:
        return "drop";
    case tf::GameInput::Pause:
        return "pause";
    case tf::GameInput::Resume:
        return "go on";
    }
    return "?";
}

struct Snapshot {
    tf::Grid grid;
    int score;
    std::int64_t frame;
};

// A page stays small whatever the game: past this many fields the rest are left out.
constexpr std::size_t kMaxFields = 200;
// Stretches of a clearing cycle are stepped here where the check counts them: room for both.
constexpr std::int64_t kMaxStepped = 2 * tf::maxReplayStepFrames;

// Plays the replay and keeps the field after each clear and at the end; nothing when it does not
// play (a kept replay was played when it was ranked, so this is damage).
std::optional<std::vector<Snapshot>> fieldsOf(const tf::Replay& r) {
    tf::GameSim sim(r.level, r.seed, true);
    sim.enterFirstBlock();
    std::vector<Snapshot> out;
    // Counts real steps over the whole replay, not per input, so that kMaxStepped bounds the work
    // one page can cause.
    std::int64_t stepped = 0;
    auto step = [&] {
        sim.step();
        ++stepped;
        for (const tf::GameEvent& e : sim.takeEvents())
            if (e.kind == tf::GameEvent::Kind::Closed && out.size() < kMaxFields)
                out.push_back(Snapshot{sim.grid, sim.score, sim.frame});
    };
    // Idle stretches (a pause with nothing due) are counted, not stepped, as the check does.
    auto advanceTo = [&](std::int64_t to) {
        while (sim.frame < to && !sim.over && stepped < kMaxStepped) {
            if (sim.idle())
                sim.skipIdle(to - sim.frame);
            else
                step();
        }
    };
    for (const tf::ReplayInput& in : r.inputs) {
        advanceTo(in.frame);
        // The input must be applied on exactly its own frame. This fails when the game ended
        // earlier, when the step budget ran out, or when inputs are out of order: after frame 120
        // an input for frame 90 cannot be reached.
        if (sim.over || sim.frame != in.frame) return std::nullopt;
        sim.input(in.op);
        // The result is dropped, so that only events taken during a step make a snapshot.
        sim.takeEvents();
    }
    // No input is left that could end a pause, so an idle game stops here and is then rejected
    // because it is not over.
    while (!sim.over && !sim.idle() && stepped < kMaxStepped)
        step();
    if (!sim.over) return std::nullopt;
    // Added regardless of kMaxFields, so the end is shown even when later clears were left out;
    // the list holds at most 201 entries.
    out.push_back(Snapshot{sim.grid, sim.score, sim.frame});
    return out;
}

void putField(std::string& html, const Snapshot& s, bool last) {
    html += "<figure><table>";
    // Row 0 is drawn last and so is the bottom of the field, while HTML tables fill from the top.
    for (int row = tf::fieldY - 1; row >= 0; --row) {
        html += "<tr>";
        for (int col = 0; col < tf::fieldX; ++col) {
            int n = s.grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            // Only filled cells get a class; the page's td[class] rule colours them by that alone.
            if (n > 0)
                html += "<td class=\"n" + std::to_string(n) + "\">" + std::to_string(n) + "</td>";
            else
                html += "<td></td>";
        }
        html += "</tr>";
    }
    // Frames run at 60 a second: frame 150 is 2500 ms, shown as 0:02.
    html += "</table><figcaption>" + std::string(last ? "end " : "") + clockText(s.frame * 1000 / 60) +
            " · " + std::to_string(s.score) + "</figcaption></figure>";
}

// One line per block: the moves that brought it down, at the moment it was dropped.
void putMoves(std::string& html, const tf::Replay& r) {
    html += "<ol class=\"moves\">";
    // True while a list item lacks its closing tag. Left, Drop, Right gives two items, the second
    // without a time and closed after the loop.
    bool open = false;
    for (const tf::ReplayInput& in : r.inputs) {
        if (!open) html += "<li>";
        open = true;
        html += inputText(in.op);
        html += ' ';
        if (in.op == tf::GameInput::Drop) {
            html += "<small>" + clockText(in.frame * 1000 / 60) + "</small></li>";
            open = false;
        }
    }
    if (open) html += "</li>";
    html += "</ol>";
}

} // namespace

std::string watchPage(const KeptReplay& k, const std::string& created) {
    std::optional<tf::Replay> replay = tf::decodeReplay(k.replay);
    std::optional<std::vector<Snapshot>> fields;
    if (replay) fields = fieldsOf(*replay);
    std::string body = "<div class=\"card\"><p><b>";
    putEscaped(body, k.name);
    body += "</b></p><p>";
    body += levelName(k.level);
    body += " · " + std::to_string(k.score) + " points · play time " + clockText(k.responseMs) + " · ";
    putEscaped(body, created);
    body += "</p></div>";
    // Covers both a replay that does not decode and one that does not play to its end; the card
    // above still appears, since it is filled from the record. Past this test the replay is known
    // to be set.
    if (!fields) {
        body += "<p>This game cannot be shown.</p>";
    } else {
        body += "<h2>The field after each clear</h2><div class=\"fields\">";
        for (std::size_t i = 0; i < fields->size(); ++i)
            putField(body, (*fields)[i], i + 1 == fields->size());
        body += "</div><h2>The moves, block by block</h2>";
        putMoves(body, *replay);
    }
    return htmlPage(
        "Watch a game", body,
        "h2{font-size:1.1rem;color:#ffd27a}.fields{display:flex;flex-wrap:wrap;gap:.5rem}"
        "figure{margin:0}table{border-collapse:collapse;background:#3b3270}"
        "td{width:1.3rem;height:1.3rem;text-align:center;font-size:.8rem;border:1px solid #52488f}"
        "td[class]{background:#ffb347;color:#2a2350;font-weight:bold}"
        "figcaption{font-size:.75rem;color:#e8e4ff}.moves{font-size:.85rem}");
}

std::string watchNotFoundPage() {
    return htmlPage("Not found", "<p>This game is not kept here (any more).</p>", "");
}

std::string watchTooFastPage() {
    return htmlPage("Too many requests", "<p>Too many pages asked for. Please try again in a minute.</p>",
                    "");
}

std::optional<std::string> WatchPages::page(std::string_view token, const std::optional<KeptReplay>& kept) {
    const std::string key(token);
    {
        std::lock_guard lock(mutex_);
        auto it = drawn_.find(key);
        // The name is part of the page, so a renamed player gets a new drawing, as does a token
        // that now leads to another replay.
        if (it != drawn_.end() && kept && it->second.replayId == kept->replayId &&
            it->second.name == kept->name) {
            // Moves the entry to the young end of the list; splice keeps the stored iterator
            // valid.
            byAge_.splice(byAge_.end(), byAge_, it->second.age);
            return it->second.html;
        }
        // Also reached when nothing is kept under the token any more, so its old page leaves the
        // cache.
        if (it != drawn_.end()) forget(it);
    }
    if (!kept) return std::nullopt;
    // Drawn outside the lock: other pages are served meanwhile.
    std::string html = watchPage(*kept, formatLocal(kept->created, "%Y-%m-%d %H:%M"));
    std::lock_guard lock(mutex_);
    // Another thread may have stored the same key while the lock was released. A page larger than
    // the whole limit is returned without being stored; otherwise the loop below would empty the
    // list and then read its front.
    if (html.size() > maxBytes_ || drawn_.count(key)) return html;
    // Drops the least recently used pages until the new one fits: with a limit of 100, 90 held and
    // 30 to add, until at most 70 remain.
    while (bytes_ + html.size() > maxBytes_)
        forget(drawn_.find(byAge_.front()));
    byAge_.push_back(key);
    bytes_ += html.size();
    // The key was pushed to the list first, so the last position is this page's own age entry.
    drawn_.emplace(key, Drawn{kept->replayId, kept->name, html, std::prev(byAge_.end())});
    return html;
}

// The caller must hold mutex_. The map entry goes last, because it owns the size and the list
// position that the two lines before it read.
void WatchPages::forget(std::unordered_map<std::string, Drawn>::iterator it) {
    bytes_ -= it->second.html.size();
    byAge_.erase(it->second.age);
    drawn_.erase(it);
}

std::size_t WatchPages::pages() {
    std::lock_guard lock(mutex_);
    return drawn_.size();
}

// Counts the HTML only, not the keys, names or container overhead.
std::size_t WatchPages::bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

} // namespace tfs
