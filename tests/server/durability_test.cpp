// Killing the server while it takes scores loses nothing it has acknowledged.
#include "server_fixture.hpp"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

namespace tfs::test {
namespace {

class DurabilityTest : public ServerTest {};

TEST_F(DurabilityTest, EveryAcknowledgedScoreSurvivesKillsUnderLoad) {
    std::vector<Player> players;
    for (int i = 0; i < 8; ++i)
        players.push_back(regist("killed" + std::to_string(i)));
    std::mutex mutex;
    std::set<std::pair<std::string, int>> acknowledged; // (player ID, score): scores are unique
    // Shared by all clients and carried across rounds, so no score is sent twice and a pair in the
    // sets names one request.
    std::atomic<int> next{1};
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        // Round 0 uses the server the fixture started; later rounds restart on the database the
        // last kill left behind.
        if (round > 0) server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
        int port = server_->port();
        std::atomic<bool> killed{false};
        std::vector<std::thread> clients;
        for (const Player& p : players)
            clients.emplace_back([&, p] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(10, 0);
                while (!killed) {
                    int score = next++;
                    std::string body = formEncode({{"secret_id", p.secret},
                                                   {"level", std::to_string(score % 4)},
                                                   {"score", std::to_string(score)},
                                                   {"response", "60000"},
                                                   {"os", "Linux"}});
                    auto res =
                        client.Post("/ranking/kovarin/regist/", body, "application/x-www-form-urlencoded");
                    // Only a complete positive reply counts. A score stored just before the kill,
                    // its reply lost, stays out of the set, and the check below allows for such
                    // extra rows.
                    if (res && res->status == 200 &&
                        res->body.find("<result>true</result>") != std::string::npos) {
                        std::lock_guard lock(mutex);
                        acknowledged.emplace(p.id, score);
                    }
                }
            });
        // 80, 117, 154, 191 or 228 ms, so that the kills land at different moments of the server's
        // work.
        std::this_thread::sleep_for(std::chrono::milliseconds(80 + 37 * (round % 5)));
        // SIGKILL cannot be caught, so the server gets no chance to flush. `killed` is set only
        // afterwards, which keeps the clients sending right up to the kill.
        server_->stop(SIGKILL);
        killed = true;
        for (auto& c : clients)
            c.join();
    }
    // One more start lets the server recover what the last kill left, and the orderly stop ends it
    // before the table is read directly.
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
    server_->stop(SIGTERM);
    // With few acknowledged scores, finding none missing would prove little.
    ASSERT_GT(acknowledged.size(), 100u) << "the load never got going";

    std::set<std::pair<std::string, int>> stored;
    for (const auto& row : queryRows("SELECT user_id, score FROM scores"))
        stored.emplace(row[0], std::stoi(row[1]));
    int missing = 0;
    for (const auto& a : acknowledged)
        missing += stored.count(a) == 0;
    EXPECT_EQ(missing, 0) << "of " << acknowledged.size() << " acknowledged";
}

} // namespace
} // namespace tfs::test
