// Whom the per-client limits count a request against.
#include "http/client_address.hpp"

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

TEST(ServerForwardedClientTest, OnlyTrustedProxiesAreBelievedFromTheNearestHopBack) {
    const std::vector<std::string> trusted = {"10.0.0.1", "10.0.0.2", "2001:db8::1"};
    struct Case {
        const char* peer;
        const char* forwardedFor;
        const char* client;
    };
    const Case cases[] = {
        {"203.0.113.5", "198.51.100.1", "203.0.113.5"}, // untrusted peer: the header is ignored
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"::ffff:10.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"2001:DB8::1", "198.51.100.1", "198.51.100.1"},
        {"10.0.0.1", "1.1.1.1, 198.51.100.1", "198.51.100.1"}, // what the client wrote itself
        {"10.0.0.1", "1.1.1.1, 198.51.100.1, 10.0.0.2", "198.51.100.1"},
        {"10.0.0.1", "10.0.0.2,10.0.0.1", "10.0.0.2"}, // only proxies: the farthest
        {"10.0.0.1", " [2001:db8:5::7] ", "2001:db8:5::7"},
        {"10.0.0.1", "1.1.1.1, forged", "10.0.0.1"},
        {"10.0.0.1", "1.1.1.1, forged, 10.0.0.2", "10.0.0.2"},
        {"10.0.0.1", ",", "10.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forwardedClient(c.peer, c.forwardedFor, trusted), c.client)
            << c.peer << " / " << c.forwardedFor;
    EXPECT_EQ(forwardedClient("10.0.0.1", "198.51.100.1", {}), "10.0.0.1");
}

} // namespace

} // namespace tfs
