#include "http/client_address.hpp"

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
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    return std::string(inet_ntop(AF_INET6, &v6, buf.data(), buf.size())) + "/64";
}

std::optional<std::string> canonicalAddress(std::string_view address) {
    std::string text(address);
    std::array<char, INET6_ADDRSTRLEN> buf{};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, buf.data(), buf.size());
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&v4.s_addr));
        return inet_ntop(AF_INET, &v4, buf.data(), buf.size());
    }
    return inet_ntop(AF_INET6, &v6, buf.data(), buf.size());
}

namespace {

bool isTrusted(const std::string& address, const std::vector<std::string>& trusted) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

// One hop of the list without its spaces, and an IPv6 one without its brackets.
std::string_view hopText(std::string_view hop) {
    while (!hop.empty() && (hop.front() == ' ' || hop.front() == '\t'))
        hop.remove_prefix(1);
    while (!hop.empty() && (hop.back() == ' ' || hop.back() == '\t'))
        hop.remove_suffix(1);
    if (hop.size() >= 2 && hop.front() == '[' && hop.back() == ']') hop = hop.substr(1, hop.size() - 2);
    return hop;
}

} // namespace

std::string forwardedClient(std::string_view peer, std::string_view forwardedFor,
                            const std::vector<std::string>& trusted) {
    std::string client = canonicalAddress(peer).value_or(std::string(peer));
    while (isTrusted(client, trusted) && !forwardedFor.empty()) {
        std::size_t comma = forwardedFor.rfind(',');
        std::string_view hop =
            comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
        forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
        auto address = canonicalAddress(hopText(hop));
        // A trusted proxy writes real addresses; anything else is the client's own claim, and the
        // proxy that passed it on is the last one we can vouch for.
        if (!address) break;
        client = *address;
    }
    return client;
}

} // namespace tfs
