// The endpoint table: every row is served, none twice, and the flags the HTTP layer reads agree
// with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "server_fixture.hpp"
#include "service/service.hpp"
#include "store/sqlite_store.hpp"

namespace tfs {
namespace {

namespace fs = std::filesystem;

class EndpointTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::makeTempDir("tenfall-endpoints");
        store_ = std::make_unique<SqliteStore>(dir_ + "/server.db", 1);
        clock_.fix(1709722800000);
    }
    void TearDown() override {
        store_.reset();
        fs::remove_all(dir_);
    }

    std::string dir_;
    std::unique_ptr<SqliteStore> store_;
    Clock clock_;
    Digest key_{};
};

TEST_F(EndpointTableTest, EveryRowIsServedOnceWithItsFlags) {
    Service service(*store_, clock_, key_, true);
    std::set<std::string_view> seen;
    for (const Service::Endpoint& e : Service::endpoints()) {
        SCOPED_TRACE(std::string(e.path));
        EXPECT_TRUE(seen.insert(e.path).second) << "listed twice";
        ASSERT_NE(e.handle, nullptr);
        EXPECT_TRUE(service.knows(e.path));
        EXPECT_EQ(service.writes(e.path), e.writes);
        // The HTTP layer asks for an early refusal of writes alone.
        if (e.refuseEarly || e.later) {
            EXPECT_TRUE(e.writes);
        }
        // An empty form reaches the endpoint's own checks, never the not-found answer.
        EXPECT_NE(service.handle(e.path, "", "10.0.0.1").status, 404);
    }
    EXPECT_FALSE(service.knows("/nowhere/"));
    EXPECT_FALSE(service.writes("/nowhere/"));
    EXPECT_EQ(service.handle("/nowhere/", "", "10.0.0.1").status, 404);
}

TEST_F(EndpointTableTest, TestRowsNeedTheTestHooks) {
    Service service(*store_, clock_, key_, false);
    int testRows = 0;
    for (const Service::Endpoint& e : Service::endpoints()) {
        SCOPED_TRACE(std::string(e.path));
        EXPECT_EQ(service.knows(e.path), !e.testOnly);
        if (e.testOnly) {
            ++testRows;
            EXPECT_EQ(service.handle(e.path, "", "10.0.0.1").status, 404);
        }
    }
    EXPECT_GT(testRows, 0);
}

} // namespace
} // namespace tfs
