// Whom the per-client limits count a request against.
#include "client_address.hpp"

#include <gtest/gtest.h>

namespace tfs {

namespace {

TEST(ServerAddressKeyTest, IPv6CountsByItsSlash64AndIPv4ByItself) {
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:DB8:0:0:1::", "2001:db8::/64"},
        {"::1", "::/64"},
        {"-", "-"},
        {"not an address", "not an address"},
        {"192.0.2.300", "192.0.2.300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressKey(c.address), c.key) << c.address;
}

} // namespace

} // namespace tfs
