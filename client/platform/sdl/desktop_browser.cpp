/*
 * Hands web addresses to the system's opener and reports failures later. open() either puts a
 * callback with its reason in failed_ or, on the Linux desktop, starts a child and keeps it in
 * openers_; poll() collects ended children, moves their failures to failed_ and then runs the
 * callbacks. Callbacks run from poll() and not from open(), so the owner must keep polling.
 */
#include "platform/sdl/desktop_browser.h"
#include "platform/web_view_protocol.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tf {

void DesktopBrowser::open(const std::string& url, std::function<void(const std::string&)> onFailure) {
    // Only a web address reaches the opener: nothing that it could read as an option or a file.
    if (!isWebAddress(url)) {
        failed_.emplace_back(std::move(onFailure), "refused address: " + url);
        return;
    }
#if defined(__linux__) && !defined(__ANDROID__)
    // The child gets /dev/null as its standard input, so it cannot take input meant for the game.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string arg = url;
    char name[] = "xdg-open";
    char* argv[] = {name, arg.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        failed_.emplace_back(std::move(onFailure), std::string("no browser opener: ") + std::strerror(rc));
        return;
    }
    openers_.push_back({pid, std::chrono::steady_clock::now(), std::move(onFailure)});
#else
    if (SDL_OpenURL(url.c_str()) != 0) failed_.emplace_back(std::move(onFailure), SDL_GetError());
#endif
}

bool DesktopBrowser::poll() {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < openers_.size();) {
        Opener& o = openers_[i];
        int status = 0;
        const pid_t done = ::waitpid(o.pid, &status, WNOHANG);
        if (done == 0) {
            // Dropping the callback ends the wait for a verdict, but the entry stays so that the
            // child is still reaped when it ends.
            if (o.onFailure && now - o.started > kVerdictTime) o.onFailure = nullptr;
            ++i;
            continue;
        }
        // The opener says it found no browser (or no way to reach one) by its exit status.
        const bool failed = done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        if (failed && o.onFailure)
            failed_.emplace_back(std::move(o.onFailure), WIFEXITED(status)
                                                             ? "the browser opener failed with status " +
                                                                   std::to_string(WEXITSTATUS(status))
                                                             : std::string("the browser opener stopped"));
        openers_.erase(openers_.begin() + std::ptrdiff_t(i));
    }
    if (failed_.empty()) return false;
    // The list is moved out first because a callback may call open(), which can add to failed_
    // while the loop runs; such an addition waits for the next poll.
    auto failed = std::move(failed_);
    failed_.clear();
    for (auto& [report, why] : failed)
        if (report) report(why);
    return true;
}

bool DesktopBrowser::busy() const {
    if (!failed_.empty()) return true;
    for (const Opener& o : openers_)
        if (o.onFailure) return true;
    return false;
}

} // namespace tf
