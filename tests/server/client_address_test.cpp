// Whom the per-client limits count a request against.
#include "http/client_address.hpp"

#include <gtest/gtest.h>

namespace tfs {

namespace {

// An IPv6 client usually has a whole /64 to itself and could take a new address for each request,
// so counting full addresses would limit nothing.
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

// Proxies append the peer they saw, so the list is judged from its right end: trusted entries are
// passed over and the first other address is the client. Anything further left may be the client's
// own invention.
TEST(ServerForwardedClientTest, OnlyTrustedProxiesAreBelievedFromTheNearestHopBack) {
    const std::vector<AddressRange> trusted = {*AddressRange::parse("10.0.0.1"),
                                               *AddressRange::parse("10.0.0.2"),
                                               *AddressRange::parse("2001:db8::1")};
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

TEST(ServerAddressRangeTest, RangesHoldTheirAddressesInAnySpelling) {
    struct Case {
        const char* range;
        const char* address;
        bool inside;
    };
    const Case cases[] = {
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.1.2.3/8", "10.9.9.9", true}, // bits past the prefix do not count
        {"192.168.1.0/24", "::ffff:192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.128/25", "192.168.1.127", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "2001:db8::1", false}, // an IPv4 range holds no IPv6 address
        {"203.0.113.9", "203.0.113.9", true},
        {"203.0.113.9", "203.0.113.10", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"2001:db8::/32", "2001:DB8:0:ffff::1", true},
        {"2001:db8::1/128", "2001:db8::2", false},
        {"::/0", "::1", true},
        {"10.0.0.0/8", "not an address", false},
    };
    for (const Case& c : cases) {
        auto range = AddressRange::parse(c.range);
        // Ends the test before the range is used below, since a failed parse leaves nothing to
        // dereference.
        ASSERT_TRUE(range) << c.range;
        EXPECT_EQ(range->contains(c.address), c.inside) << c.range << " / " << c.address;
    }
    for (const char* bad :
         {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x", "proxy", "/8", ""})
        EXPECT_FALSE(AddressRange::parse(bad)) << bad;
}

TEST(ServerForwardedClientTest, ARangeTrustsEveryProxyInIt) {
    const std::vector<AddressRange> trusted = {*AddressRange::parse("10.0.0.0/8"),
                                               *AddressRange::parse("fd00::/8")};
    EXPECT_EQ(forwardedClient("10.3.2.1", "198.51.100.1, 10.9.9.9", trusted), "198.51.100.1");
    EXPECT_EQ(forwardedClient("fd00::5", "198.51.100.2", trusted), "198.51.100.2");
    EXPECT_EQ(forwardedClient("11.0.0.1", "198.51.100.1", trusted), "11.0.0.1");
}

} // namespace

} // namespace tfs
