// Whom a request counts against, for the limits kept per client.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tfs {

// The IPv4 address as is (also when mapped into IPv6), or the /64 of an IPv6 one: a single host is
// routinely handed a whole /64. Text that is no address comes back unchanged.
std::string addressKey(std::string_view address);

// The address in one spelling (lower case, shortest form, IPv4 unmapped), or nothing when the
// text is no address.
std::optional<std::string> canonicalAddress(std::string_view address);

// One address or a CIDR block of them (10.0.0.0/8, fd00::/8), as the trusted proxies are named. An
// IPv4 range also holds the IPv4-mapped IPv6 spellings of its addresses.
class AddressRange {
  public:
    // Nothing when the text is neither an address nor ADDRESS/PREFIX with the prefix in range.
    static std::optional<AddressRange> parse(std::string_view text);
    bool contains(std::string_view address) const; // any spelling; false for text that is no address
    bool operator==(const AddressRange&) const = default;

  private:
    std::array<unsigned char, 16> bytes_{}; // IPv4 in the first four
    bool v4_ = true;
    int prefix_ = 32;
};

bool inAnyRange(std::string_view address, const std::vector<AddressRange>& ranges);

// Who sent a request that reached us from `peer` with `forwardedFor` (the X-Forwarded-For list,
// empty when absent). Only a trusted peer's list is believed, read from the nearest hop back to
// the first one that is not itself a trusted proxy.
std::string forwardedClient(std::string_view peer, std::string_view forwardedFor,
                            const std::vector<AddressRange>& trusted);

} // namespace tfs
