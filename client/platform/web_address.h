// What the app lets out of itself as a page to open: the web view, the browser and the links in
// news items all take only these.
#pragma once

#include <string>
#include <string_view>

namespace tf {

// An absolute http or https address with a host, nothing in it that is not printable. Anything
// else (other schemes, relative paths, a text that a command line would read as an option) is not.
bool isWebAddress(std::string_view url);

// A game server's base address as the app appends its paths to it: a web address without a
// query or fragment, ending in '/'. Empty when the text is no such address.
std::string serverBaseAddress(std::string_view text);

} // namespace tf
