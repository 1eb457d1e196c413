// Whom a request counts against, for the limits kept per client.
#pragma once

#include <string>
#include <string_view>

namespace tfs {

// The IPv4 address as is (also when mapped into IPv6), or the /64 of an IPv6 one: a single host is
// routinely handed a whole /64. Text that is no address comes back unchanged.
std::string addressKey(std::string_view address);

} // namespace tfs
