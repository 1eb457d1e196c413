/*
 * Parses client addresses, reduces them to comparable forms and finds the client behind a chain of
 * proxies. All of it rests on inet_pton, trying IPv4 first and then IPv6, and an IPv4-mapped
 * address is unwrapped so that both spellings count as one. AddressRange compares raw bytes from
 * addressBytes, while forwardedClient walks the forwarded list with canonicalAddress and asks
 * inAnyRange after each hop whether to go on.
 */
#include "http/client_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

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

// The address's bytes, IPv4 (also when mapped into IPv6) in the first four.
std::optional<std::pair<std::array<unsigned char, 16>, bool>> addressBytes(std::string_view address) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string text(address);
    std::array<unsigned char, 16> bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        std::memcpy(bytes.data(), &v4.s_addr, 4);
        return std::pair{bytes, true};
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::copy(v6.s6_addr + 12, v6.s6_addr + 16, bytes.begin());
        return std::pair{bytes, true};
    }
    std::copy(v6.s6_addr, v6.s6_addr + 16, bytes.begin());
    return std::pair{bytes, false};
}

bool isTrusted(const std::string& address, const std::vector<AddressRange>& trusted) {
    return inAnyRange(address, trusted);
}

// One hop of the list without its spaces, and an IPv6 one without its brackets.
std::string_view hopText(std::string_view hop) {
    while (!hop.empty() && (hop.front() == ' ' || hop.front() == '\t'))
        hop.remove_prefix(1);
    while (!hop.empty() && (hop.back() == ' ' || hop.back() == '\t'))
        hop.remove_suffix(1);
    // Done after the trimming, since a blank outside the brackets would hide them.
    if (hop.size() >= 2 && hop.front() == '[' && hop.back() == ']') hop = hop.substr(1, hop.size() - 2);
    return hop;
}

} // namespace

std::optional<AddressRange> AddressRange::parse(std::string_view text) {
    auto slash = text.find('/');
    auto address = addressBytes(text.substr(0, slash));
    if (!address) return std::nullopt;
    AddressRange r;
    r.bytes_ = address->first;
    r.v4_ = address->second;
    r.prefix_ = r.v4_ ? 32 : 128;
    if (slash != std::string_view::npos) {
        std::string_view digits = text.substr(slash + 1);
        // At most three digits, so stoi below can neither throw nor overflow.
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int prefix = std::stoi(std::string(digits));
        if (prefix > r.prefix_) return std::nullopt;
        r.prefix_ = prefix;
    }
    // Bits past the prefix are cleared, so that 10.1.2.3/8 means 10.0.0.0/8.
    for (int bit = r.prefix_; bit < 128; ++bit)
        r.bytes_[static_cast<std::size_t>(bit / 8)] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
    return r;
}

bool AddressRange::contains(std::string_view address) const {
    auto a = addressBytes(address);
    if (!a || a->second != v4_) return false;
    for (int bit = 0; bit < prefix_; ++bit) {
        auto byte = static_cast<std::size_t>(bit / 8);
        unsigned mask = 0x80u >> (bit % 8);
        if ((a->first[byte] & mask) != (bytes_[byte] & mask)) return false;
    }
    return true;
}

bool inAnyRange(std::string_view address, const std::vector<AddressRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const AddressRange& r) { return r.contains(address); });
}

std::string forwardedClient(std::string_view peer, std::string_view forwardedFor,
                            const std::vector<AddressRange>& trusted) {
    // A peer that is no address keeps its text. It lies in no range, so the loop is skipped and
    // the text comes back.
    std::string client = canonicalAddress(peer).value_or(std::string(peer));
    while (isTrusted(client, trusted) && !forwardedFor.empty()) {
        std::size_t comma = forwardedFor.rfind(',');
        std::string_view hop =
            comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
        // Each turn cuts off the hop just taken, and an emptied list ends the loop.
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
