// The server's log on standard error: a line per request, faults, the stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tfs {

// Log lines are buffered per thread and written in batches by a thread of their own, within a few
// milliseconds, so that a slow or stuck standard error never holds up a request. A thread's
// buffer is bounded: lines that find it full are dropped and counted; the count is written with
// the next batch. Lines of one thread keep their order. `line` should end in a newline.
void logLine(std::string_view line);
// The time a line begins with: now, in UTC to the millisecond.
std::string utcNow();
void appendUtcNow(std::string& out); // the same, appended
// Writes what is queued for at most `grace`, then gives up on the rest: a stuck reader cannot
// keep the process from exiting.
void stopLog(std::chrono::milliseconds grace);

// Lines dropped since the start, and faults reported to logFault (written or left out).
std::uint64_t logLinesDropped();
std::uint64_t faultsReported();

// Sends the log, and whatever else goes to standard error, to the end of the file at `path` (made
// mode 0640). Throws when it cannot be opened.
void logToFile(const std::string& path);
// Opens that file again by its path, so that a rotated log is let go of (SIGHUP). Without a log
// file it does nothing; when the file cannot be opened the old one stays, and that is logged.
void reopenLogFile();

// A fault the request could not get past (a database that failed or did not answer), with its
// cause. An outage fails every request: at most one line a second is written, carrying the count
// of the faults left out since the last one.
void logFault(std::string_view cause);

} // namespace tfs
