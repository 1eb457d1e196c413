// A real tenfall-server per test on a loopback port, and launch options for headless apps that
// talk to it, each on folders of its own.
#pragma once

#include "scene/headless_fixture.h"
#include "server/server_fixture.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tf::testing {

class OnlineTest : public ::testing::Test {
  protected:
    static constexpr const char* kNow = "2026-12-23 10:00:00";

    void SetUp() override {
        serverDir_ = makeTempDir("online");
        dbPath_ = serverDir_ + "/db.sqlite";
        server_ =
            std::make_unique<tfs::test::ServerProcess>(dbPath_, serverDir_ + "/server.log", serverOptions());
    }
    // Subclasses let their apps go first, then call this.
    void TearDown() override {
        server_.reset();
        std::error_code ec;
        for (auto& d : dirs_)
            std::filesystem::remove_all(d, ec);
        std::filesystem::remove_all(serverDir_, ec);
    }
    virtual tfs::test::ServerOptions serverOptions() const { return {}; }

    // Options for an app against this server; empty folders are made fresh (and removed at the end).
    LaunchOptions appOptions(std::string dataDir = "", std::string homeDir = "") {
        for (std::string* dir : {&dataDir, &homeDir}) {
            if (!dir->empty()) continue;
            *dir = makeTempDir(dir == &dataDir ? "data" : "home");
            dirs_.push_back(*dir);
        }
        LaunchOptions lo;
        lo.headless = true;
        lo.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
        lo.dataDir = dataDir;
        lo.homeDir = homeDir;
        lo.now = kNow;
        lo.baseUrl = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
        return lo;
    }

    std::string serverDir_, dbPath_;
    std::vector<std::string> dirs_;
    std::unique_ptr<tfs::test::ServerProcess> server_;
};

} // namespace tf::testing
