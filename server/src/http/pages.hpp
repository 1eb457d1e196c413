// The few pages the app opens in the player's browser: the maker's site, its other apps, the
// privacy policy and the comment page. Plain HTML answered to GET.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tfs {

// A page in the site's look: `title` and `body` are HTML as they stand (the caller escapes what
// it puts in), `style` more CSS rules.
std::string htmlPage(std::string_view title, std::string_view body, std::string_view style);

// The paths that have a page.
std::span<const std::string_view> pagePaths();

// The page for a path, or nothing when the path is not one of them.
std::optional<std::string> pageFor(std::string_view path);

} // namespace tfs
