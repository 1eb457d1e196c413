// Reads a query value back as a server would: %XX to bytes, and nothing else changes.
#pragma once

#include <string>

namespace tf::testing {

inline std::string percentDecode(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
            out += char(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

} // namespace tf::testing
