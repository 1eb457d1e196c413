/*
 * Both checks go by the characters alone, with no lookup and no split into parts.
 * serverBaseAddress starts from isWebAddress and adds the narrower demands of a base.
 */
#include "platform/web_address.h"

namespace tf {

bool isWebAddress(std::string_view url) {
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    size_t hostStart = 0;
    if (startsWithNoCase("http://"))
        hostStart = 7;
    else if (startsWithNoCase("https://"))
        hostStart = 8;
    else
        return false;
    if (hostStart >= url.size()) return false;
    char first = url[hostStart];
    if (first == '/' || first == '?' || first == '#' || first == ':' || first == '@') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

std::string serverBaseAddress(std::string_view text) {
    if (!isWebAddress(text) || text.find_first_of("?#") != std::string_view::npos) return "";
    std::string base(text);
    if (base.back() != '/') base += '/';
    return base;
}

} // namespace tf
