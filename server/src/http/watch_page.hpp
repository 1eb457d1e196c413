// The public page of a kept replay: who played, the level, score and play time, and the game
// itself, drawn here by playing the replay through the game's rules: the field after each clear
// and the moves as text. Plain HTML, no scripts; every text from a player is escaped.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/store.hpp"

namespace tfs {

// `created` is the record's date as the page shows it.
std::string watchPage(const KeptReplay& replay, const std::string& created);
std::string watchNotFoundPage();
// The answer past the pages' rate (429).
std::string watchTooFastPage();

// Drawn pages by token. Playing a long game through the rules costs far more than reading its
// record, so a page asked for again is served as drawn. The record is read every time, so a page
// goes as soon as its replay does, on whichever server process dropped it.
class WatchPages {
  public:
    explicit WatchPages(std::size_t maxBytes = 16u << 20) : maxBytes_(maxBytes) {}
    // The page of `kept`, the record `token` names now (nullopt: none, and its page is forgotten).
    std::optional<std::string> page(std::string_view token, const std::optional<KeptReplay>& kept);
    std::size_t pages();
    std::size_t bytes();

  private:
    struct Drawn {
        // What may differ when the token is read again (another record, its player renamed):
        // then the page is drawn anew.
        std::string replayId, name;
        std::string html;
        std::list<std::string>::iterator age;
    };
    void forget(std::unordered_map<std::string, Drawn>::iterator it);

    std::mutex mutex_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, Drawn> drawn_;
    std::list<std::string> byAge_; // least recently shown first
};

} // namespace tfs
