/*
 * Keeps score records as text lines in a pair of append-only files and reads them back.
 * encodeJournalEntry and parseJournalEntry mirror each other field by field, and a check number
 * ending the line lets the parser refuse a damaged one; readJournalText notes such lines and goes
 * on. ScoreJournal appends to the active file while the retired one waits to be emptied, and
 * rotate swaps the roles once it is. write only hands bytes to the system: they are durable after
 * sync is called with the index write returned.
 */
#include "store/score_journal.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gamecore/replay.h"
#include "store/replay_rules.hpp"

namespace tfs {

namespace {

// Catches torn and flipped bytes; the file is the server's own, so no key is needed.
std::uint32_t lineCheck(std::string_view text) {
    // 32-bit FNV-1a. The unsigned product wraps by definition, so the result is the same on every
    // platform.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

constexpr char kHex[] = "0123456789abcdef";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes the next field up to a space (or the end) off `rest`.
std::string_view field(std::string_view& rest) {
    // Without a space, find gives npos and substr takes all that is left. Two spaces in a row
    // yield an empty field, which number() and the token checks refuse.
    std::size_t end = rest.find(' ');
    std::string_view f = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return f;
}

// The whole field must be the number: "12x" stops early and fails, and a value too large for T
// fails through ec. Twenty characters hold the longest 64-bit values, sign included.
template <class T> bool number(std::string_view text, T& out) {
    if (text.empty() || text.size() > 20) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Room for the longest replay part: 3 for " R ", two tokens with a space after each, and the
// replay itself, with 1024 bytes left for the other fields.
static_assert(kMaxJournalLine >= 1024 + tf::maxReplayBytes + 3 + 2 * (maxReplayTokenLength + 1));

// What a replay the server took can hold: base-36 digits, input letters and the dots.
bool replayText(std::string_view text) {
    if (text.empty() || text.size() > tf::maxReplayBytes) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'))
            return false;
    return true;
}

// Reads errno, so nothing that may change it should run between the failed call and this one.
[[noreturn]] void failWith(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

std::string encodeJournalEntry(const JournalEntry& e) {
    const ScoreRecord& r = e.record;
    std::string line = "S " + std::to_string(e.seq) + ' ' + std::to_string(r.user) + ' ' +
                       std::to_string(r.level) + ' ' + std::to_string(r.score) + ' ' +
                       std::to_string(r.responseMs) + ' ' + std::to_string(r.created) + ' ' +
                       std::to_string(e.periods.day) + ' ' + std::to_string(e.periods.week) + ' ';
    // In hex, so that no byte of the client's text can end a field or the line.
    for (unsigned char c : r.os) {
        line += kHex[c >> 4];
        line += kHex[c & 15];
    }
    // Keeps the field from being empty, which the parser refuses; '-' is no hex digit, so it
    // cannot be mistaken for a name.
    if (r.os.empty()) line += '-';
    if (!r.replay.empty()) line += " R " + r.replayId + ' ' + r.watchToken + ' ' + r.replay;
    // The right side is worked out before it is appended, so the check covers all that precedes
    // its own space. The parser cuts at the last space to get the same stretch.
    line += ' ' + std::to_string(lineCheck(line)) + '\n';
    return line;
}

std::optional<JournalEntry> parseJournalEntry(std::string_view line) {
    if (line.size() > kMaxJournalLine) return std::nullopt;
    std::size_t lastSpace = line.rfind(' ');
    if (lastSpace == std::string_view::npos) return std::nullopt;
    std::uint32_t check = 0;
    if (!number(line.substr(lastSpace + 1), check) || check != lineCheck(line.substr(0, lastSpace)))
        return std::nullopt;
    std::string_view rest = line.substr(0, lastSpace);
    JournalEntry e;
    ScoreRecord& r = e.record;
    if (field(rest) != "S") return std::nullopt;
    // Each field() call moves `rest` on, and || runs left to right, so this order must match the
    // one encodeJournalEntry writes.
    if (!number(field(rest), e.seq) || !number(field(rest), r.user) || !number(field(rest), r.level) ||
        !number(field(rest), r.score) || !number(field(rest), r.responseMs) ||
        !number(field(rest), r.created) || !number(field(rest), e.periods.day) ||
        !number(field(rest), e.periods.week))
        return std::nullopt;
    std::string_view os = field(rest);
    // A record without a replay ends after the os field; anything more must be "R" and exactly
    // three fields.
    if (!rest.empty()) {
        if (field(rest) != "R") return std::nullopt;
        std::string_view id = field(rest), watch = field(rest), replay = field(rest);
        if (!rest.empty() || !isReplayToken(id) || !isReplayToken(watch) || !replayText(replay))
            return std::nullopt;
        r.replayId = id;
        r.watchToken = watch;
        r.replay = replay;
    }
    if (e.seq <= 0 || os.empty()) return std::nullopt;
    if (os != "-") {
        if (os.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < os.size(); i += 2) {
            int hi = hexDigit(os[i]), lo = hexDigit(os[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            r.os += static_cast<char>(hi * 16 + lo);
        }
    }
    return e;
}

JournalContents readJournalText(std::string_view text) {
    JournalContents out;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        std::size_t end = text.find('\n');
        // The newline is written last, so a tail without one is an unfinished write. It is flagged
        // rather than parsed, even if its check would match.
        if (end == std::string_view::npos) {
            out.tornTail = true;
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (auto e = parseJournalEntry(line))
            out.entries.push_back(std::move(*e));
        else
            out.problems.push_back("line " + std::to_string(lineNo) + " (" + std::to_string(line.size()) +
                                   " bytes) is damaged");
    }
    return out;
}

ScoreJournal::ScoreJournal(std::string path) {
    files_[0].path = path;
    files_[1].path = path + "2";
    // The first file's lock covers both.
    open(files_[0], true);
    open(files_[1], false);
}

ScoreJournal::~ScoreJournal() {
    for (File& f : files_)
        if (f.fd >= 0) ::close(f.fd);
}

void ScoreJournal::open(File& f, bool lock) {
    // O_APPEND puts writes at the file's current end, so after a truncation the next line follows
    // what was kept.
    f.fd = ::open(f.path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (f.fd < 0) failWith("cannot open " + f.path);
    // One server at a time appends to it and takes it in.
    if (lock && ::flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(f.fd);
        // Marks the file as closed, so that the destructor does not close the number again.
        f.fd = -1;
        throw JournalTaken(f.path + " is held by another server process");
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) failWith("cannot read " + f.path);
    // Lines left by an earlier run count too, and they keep rotate() from switching to a file that
    // still holds some.
    f.size = static_cast<std::uint64_t>(st.st_size);
    // The file's name lives in the folder's entries: a new one is synced there too.
    std::string folder = f.path.substr(0, f.path.find_last_of('/') + 1);
    // "a/log" gives the folder "a/". A bare "log" has no slash, so npos + 1 wraps to 0, the folder
    // is empty and "." is opened.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::vector<std::pair<std::string, std::string>> ScoreJournal::readAll() {
    std::vector<std::pair<std::string, std::string>> out;
    for (File& f : files_) {
        std::string text(f.size, '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::pread(f.fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failWith("cannot read " + f.path);
            // The file is shorter than its noted size; the resize below cuts off the part that was
            // not filled.
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        out.emplace_back(f.path, std::move(text));
    }
    return out;
}

// Returns the index of the file written, since a rotate() before the sync would make the active
// one the wrong one to sync.
int ScoreJournal::write(std::string_view lines) {
    File& f = files_[active_];
    std::size_t done = 0;
    while (done < lines.size()) {
        ssize_t n = ::write(f.fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == lines.size()) {
        f.size += lines.size();
        return active_;
    }
    // Cutting back to the last full size removes a half-written line, which would otherwise run
    // into the next one. errno is saved because both calls may overwrite the cause that failWith
    // reports.
    int err = errno;
    if (::ftruncate(f.fd, static_cast<off_t>(f.size.load())) == 0) ::fdatasync(f.fd);
    errno = err;
    failWith("cannot write " + f.path);
}

void ScoreJournal::sync(int file) {
    File& f = files_[file];
    if (::fdatasync(f.fd) != 0) failWith("cannot sync " + f.path);
}

bool ScoreJournal::rotate() {
    // The retired file's entries are still needed until it is cleared. With file 0 active and file
    // 1 empty, file 1 becomes active and file 0 the retired one.
    if (retiredSize() > 0) return false;
    active_ = 1 - active_;
    return true;
}

void ScoreJournal::empty(File& f) {
    if (::ftruncate(f.fd, 0) != 0 || ::fdatasync(f.fd) != 0) failWith("cannot empty " + f.path);
    // Set only once the truncation is synced: after a failure the old size stays, and a retired
    // file goes on blocking rotate().
    f.size = 0;
}

void ScoreJournal::clearRetired() {
    empty(files_[1 - active_]);
}

void ScoreJournal::clear() {
    for (File& f : files_)
        if (f.size > 0) empty(f);
}

// Moves each file that holds anything out of the way and starts an empty one under its old name.
// Path "j" and stamp 5 give "j.bad-5, j2.bad-5"; the result is empty when there was nothing to
// move.
std::string ScoreJournal::setAside(TimeMs stamp) {
    std::string names;
    for (int i = 0; i < 2; ++i) {
        File& f = files_[i];
        if (f.size == 0) continue;
        std::string aside = f.path + ".bad-" + std::to_string(stamp);
        if (::rename(f.path.c_str(), aside.c_str()) != 0) failWith("cannot set " + f.path + " aside");
        names += (names.empty() ? "" : ", ") + aside;
        ::close(f.fd);
        f.fd = -1;
        // The lock belonged to the file that was renamed, so the new first file must be locked
        // afresh. open() also reads the size again, which is 0 for a new file.
        open(f, i == 0);
    }
    return names;
}

} // namespace tfs
