// Whom a request counts against, for the limits kept per client.
#pragma once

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

// Who sent a request that reached us from `peer` with `forwardedFor` (the X-Forwarded-For list,
// empty when absent). Only a trusted peer's list is believed, read from the nearest hop back to
// the first one that is not itself a trusted proxy. `trusted` holds canonical addresses.
std::string forwardedClient(std::string_view peer, std::string_view forwardedFor,
                            const std::vector<std::string>& trusted);

} // namespace tfs
