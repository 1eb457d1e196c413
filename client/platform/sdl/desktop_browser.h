// Opening an address in the desktop's browser, and hearing when no browser shows it. On the Linux
// desktop the desktop's opener (xdg-open) runs as a child of ours, because SDL's opener reports
// success as soon as it has forked, found browser or not; elsewhere SDL's opener is all there is.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tf {

class DesktopBrowser {
  public:
    // How long an opener has to fail for the failure to count: one still running by then has
    // handed the page to a browser (or is the browser itself, which may run for hours).
    static constexpr std::chrono::seconds kVerdictTime{10};

    // Opens url, which must be an http or https address; a failure is heard from poll, with why.
    void open(const std::string& url, std::function<void(const std::string& why)> onFailure);
    // Reaps the openers that ended and reports the failures; true when it reported any.
    bool poll();
    // An opener whose verdict is still awaited: poll soon.
    bool busy() const;

  private:
    struct Opener {
        pid_t pid = -1;
        std::chrono::steady_clock::time_point started;
        std::function<void(const std::string&)> onFailure; // empty once the verdict time is past
    };
    std::vector<Opener> openers_;
    std::vector<std::pair<std::function<void(const std::string&)>, std::string>> failed_;
};

} // namespace tf
