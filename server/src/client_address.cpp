/*
 * Turns a client address into the text its limits are counted under, trying IPv4 first and then
 * IPv6, and giving back anything that parses as neither.
 */
#include "client_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace tfs {

std::string addressKey(std::string_view address) {
    std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
    std::array<char, INET6_ADDRSTRLEN> buf{};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&v4.s_addr));
        return inet_ntop(AF_INET, &v4, buf.data(), buf.size());
    }
    // Clears the host half: 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64.
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    return std::string(inet_ntop(AF_INET6, &v6, buf.data(), buf.size())) + "/64";
}

} // namespace tfs
