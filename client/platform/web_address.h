// What the app lets out of itself as a page to open: the web view, the browser and the links in
// news items all take only these.
#pragma once

#include <string_view>

namespace tf {

// An absolute http or https address with a host, nothing in it that is not printable. Anything
// else (other schemes, relative paths, a text that a command line would read as an option) is not.
bool isWebAddress(std::string_view url);

} // namespace tf
