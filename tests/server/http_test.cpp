// What the HTTP layer refuses, and bad input of every kind after which the server still works.
#include "server_fixture.hpp"

#include <httplib.h>

#include <random>

namespace tfs::test {

namespace {

using HttpTest = ServerTest;

// Endpoints that act for a player and so must refuse a bad key. The two onetimepass paths take the
// key in the field id, the others in secret_id. A new endpoint of this kind needs a line here to
// be covered by the key test below.
const std::vector<std::string> kKeyedPaths = {
    "/getname/",
    "/changename/",
    "/onetimepass/",
    "/onetimepass2/",
    "/friend/list/",
    "/friend/getname/",
    "/friend/add/",
    "/friend/change/",
    "/friend/delete/",
    "/ranking/kovarin/regist/",
    "/ranking/kovarin/list/world/daily/",
    "/ranking/kovarin/list/world/weekly/",
    "/ranking/kovarin/list/world/past/",
    "/ranking/kovarin/list/friend/daily/",
    "/ranking/kovarin/list/friend/weekly/",
    "/ranking/kovarin/list/friend/past/",
    "/ranking/kovarin/list/self/",
};

// Checks a refusal made by status code: the body must still be well formed, say false and carry a
// message. It uses only EXPECTs, so a caller's loop goes on to the next case, and what tells the
// cases apart in the output.
void expectRefusal(const Answer& a, int status, const std::string& what) {
    EXPECT_EQ(a.status, status) << what;
    EXPECT_TRUE(a.wellFormed) << what << ": " << a.body;
    EXPECT_EQ(a.result(), "false") << what;
    EXPECT_FALSE(a.errorMsg().empty()) << what;
}

// Paths are matched exactly as sent: a missing or extra slash, other case, a dot segment or an
// escaped letter (%72 is r) is not normalised into a known path.
TEST_F(HttpTest, UnknownPathsAreNotFound) {
    for (const char* path : {"/", "/nothing", "/regist", "/REGIST/", "/regist//",
                             "/information/kovarin/android/", "/information/kovarin/windows", "/badge/",
                             "/ranking/kovarin/list/world/monthly/", "/../regist/", "/%72egist/"})
        expectRefusal(callRaw(path, ""), 404, path);
}

// A known path with the wrong method gets 405 and an Allow header, while an unknown path stays 404
// whatever the method.
TEST_F(HttpTest, OtherMethodsAreNotAllowed) {
    httplib::Client client("127.0.0.1", server_->port());
    auto get = client.Get("/regist/");
    // The result is empty when no response came, so it is asserted before it is dereferenced.
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    EXPECT_NE(get->body.find("<result>false</result>"), std::string::npos);
    auto put = client.Put("/getname/", "secret_id=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
    auto del = client.Delete("/badge/ios/");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 405);
    auto unknown = client.Get("/nowhere");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(HttpTest, TheAppsBrowserPagesAreServedAsHtml) {
    httplib::Client client("127.0.0.1", server_->port());
    for (const char* path : {"/site/", "/apps/", "/privacy/", "/comment/kovarin/"}) {
        auto page = client.Get(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->status, 200) << path;
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
        EXPECT_NE(page->body.find("<html"), std::string::npos) << path;
    }
    // Unlike a GET on a POST endpoint, a POST to a page is answered 404 and not 405.
    auto post = client.Post("/site/", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

TEST_F(HttpTest, BodiesOverSixteenKibibytesAreRefused) {
    // "name=" is 5 bytes, so with 16379 more the body is exactly 16384, the largest that is
    // accepted.
    std::string atLimit = "name=" + std::string(16 * 1024 - 5, 'x');
    Answer fits = callRaw("/regist/", atLimit);
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.result(), "false"); // too long a name, but read

    // 16385 bytes: the status is now 413, where the body at the limit was read and refused with a
    // 200.
    expectRefusal(callRaw("/regist/", atLimit + "x"), 413, "one byte over");
    expectRefusal(callRaw("/regist/", std::string(1 << 20, 'a')), 413, "a mebibyte");

    EXPECT_EQ(regist("still here").name, "still here");
}

// No limit bounds a chunk extension or a trailer, so a chunked body is refused at its header,
// before any of it is held; each case is answered, and the server goes on serving.
TEST_F(HttpTest, ChunkedBodiesAreRefusedBeforeTheyAreRead) {
    const std::string head = "POST /regist/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string manyChunks = head;
    // Hex 400 is 1024, so twenty chunks carry 20480 bytes, more than the 16384 a body may have.
    for (int i = 0; i < 20; ++i)
        manyChunks += "400\r\n" + std::string(1024, 'a') + "\r\n";
    manyChunks += "0\r\n\r\n";
    // The bulk sits in the data, in a chunk extension or in the trailer. The small body shows that
    // the coding itself is refused, not the size.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"chunks past the body limit", manyChunks},
        {"a 100 KiB chunk extension",
         head + "9;" + std::string(100 * 1024, 'e') + "\r\nname=Bert\r\n0\r\n\r\n"},
        {"a 100 KiB trailer",
         head + "9\r\nname=Bert\r\n0\r\nX-T: " + std::string(100 * 1024, 't') + "\r\n\r\n"},
        {"a small chunked body", head + "9\r\nname=Bert\r\n0\r\n\r\n"},
        {"another coding",
         "POST /regist/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        std::string reply = rawExchange(c.bytes);
        // rfind with position 0 matches only at the start, so the 411 must be the first thing the
        // server sends.
        EXPECT_EQ(reply.rfind("HTTP/1.1 411", 0), 0u) << c.what << ": " << reply.substr(0, 80);
        EXPECT_NE(reply.find("<result>false</result>"), std::string::npos) << c.what;
    }
    EXPECT_EQ(regist("still here").name, "still here");
}

// A bad request line, an unknown version and a negative length get 400, and an oversized header
// gets 431. A form body gets 400 for an escape that is not hex or is cut short, in a value or in a
// field's name, and for a field given twice.
TEST_F(HttpTest, MalformedRequestsGetClearAnswers) {
    EXPECT_EQ(rawExchange("GARBAGE\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
    EXPECT_EQ(rawExchange("POST /regist/ HTTP/9.9\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
    std::string hugeHeader =
        "POST /regist/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n";
    EXPECT_EQ(rawExchange(hugeHeader).rfind("HTTP/1.1 431", 0), 0u);
    std::string badLength = "POST /regist/ HTTP/1.1\r\nHost: x\r\nContent-Length: -4\r\n\r\nname";
    EXPECT_EQ(rawExchange(badLength).rfind("HTTP/1.1 400", 0), 0u);
    // A connection that sends nothing is owed no answer, not even an error.
    EXPECT_TRUE(rawExchange("").empty());

    // Undecodable form bodies.
    for (const char* body : {"name=%zz", "name=%4", "name=%", "name=a&name=b", "%=x"})
        expectRefusal(callRaw("/regist/", body), 400, body);
    EXPECT_EQ(regist("fine").name, "fine");
}

TEST_F(HttpTest, KeepAliveAndExpectContinue) {
    // Both requests go out in one piece, so the server must keep the bytes after the first request
    // and answer them as the second. Only the second asks to close.
    std::string two =
        "POST /badge/ios/ HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
        "POST /badge/android/ HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::string replies = rawExchange(two);
    std::size_t first = replies.find("<badge>0</badge>");
    ASSERT_NE(first, std::string::npos) << replies;
    // The search starts past the first match, so one reply cannot be counted twice.
    EXPECT_NE(replies.find("<badge>0</badge>", first + 1), std::string::npos) << replies;

    std::string body = "name=" + std::string(2000, 'b');
    std::string expect = "POST /regist/ HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nConnection: close\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string reply = rawExchange(expect);
    // The interim 100 must lead the reply; the final status follows it in the same stream, so that
    // one is searched for anywhere.
    EXPECT_EQ(reply.rfind("HTTP/1.1 100 Continue", 0), 0u) << reply.substr(0, 60);
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(HttpTest, KeyedEndpointsRefuseMissingAndUnknownKeys) {
    Player known = regist("known");
    for (const auto& path : kKeyedPaths) {
        const char* keyField = path.find("onetimepass") != std::string::npos ? "id" : "secret_id";
        // No key, an empty one, one of 32 letters that belongs to nobody, the real key one
        // character short, one too long and with its first character changed, SQL padded from 11
        // to 32 characters, and the player's public ID.
        const std::vector<Fields> cases = {
            {},
            {{keyField, ""}},
            {{keyField, std::string(32, 'a')}},
            {{keyField, known.secret.substr(0, 31)}},
            {{keyField, known.secret + "0"}},
            {{keyField, std::string(known.secret).replace(0, 1, "A")}},
            {{keyField, "' OR 1=1 --" + std::string(21, ' ')}},
            {{keyField, known.id}},
        };
        for (const auto& f : cases) {
            Fields all = f;
            // The other fields the endpoints may want are filled in, so that the key is what is
            // wrong with the request.
            all.insert(all.end(), {{"level", "0"},
                                   {"user_id", known.id},
                                   {"name", "n"},
                                   {"score", "1"},
                                   {"response", "1"},
                                   {"os", "x"}});
            Answer a = call(path, all);
            // A bad key is refused inside a 200, unlike the refusals that expectRefusal checks.
            EXPECT_EQ(a.status, 200) << path;
            // The first case has no fields, so f[0] may be read only when f is not empty.
            EXPECT_EQ(a.result(), "false") << path << " " << (f.empty() ? "(none)" : f[0].second);
            EXPECT_FALSE(a.errorMsg().empty()) << path;
        }
    }
    // The loop sent the name "n" to /changename/ with each bad key; the old name shows that none
    // of them took effect.
    EXPECT_EQ(call("/getname/", {{"secret_id", known.secret}}).value("name"), "known");
}

TEST_F(HttpTest, KeysInTheAddressAreNeitherUsedNorLogged) {
    Player p = regist("quiet");
    Answer a = callRaw("/getname/?secret_id=" + p.secret, "");
    EXPECT_EQ(a.result(), "false");
    std::string log = logTextWith("POST /getname/ 200 false");
    // The line must be there first, or the missing secret below would prove nothing. It shows the
    // path without its query.
    EXPECT_NE(log.find("POST /getname/ 200 false"), std::string::npos) << log;
    EXPECT_EQ(log.find(p.secret), std::string::npos);
}

TEST_F(HttpTest, RandomBodiesNeverBreakTheServer) {
    Player p = regist("survivor");
    // The seed is fixed and mt19937's sequence is set by the standard, so a failing body number
    // can be run again.
    std::mt19937 rng(20240306);
    const std::vector<std::string> paths = {"/regist/",
                                            "/secret/",
                                            "/secret2/",
                                            "/changename/",
                                            "/badge/ios/",
                                            "/friend/add/",
                                            "/ranking/kovarin/regist/",
                                            "/information/kovarin/android"};
    const std::string keys[] = {"name",  "secret_id", "id", "pass", "level",
                                "score", "response",  "os", "date", "user_id"};
    for (int i = 0; i < 150; ++i) {
        std::string body;
        int fields = static_cast<int>(rng() % 6);
        for (int f = 0; f < fields; ++f) {
            // The 10 must match the number of entries in keys.
            body += (f ? "&" : "") + keys[rng() % 10] + "=";
            int len = static_cast<int>(rng() % 40);
            for (int k = 0; k < len; ++k) {
                // Bytes go in unescaped, so a value may hold &, = or % and turn into more fields
                // or a broken escape.
                unsigned char c = static_cast<unsigned char>(rng() % 256);
                body.push_back(static_cast<char>(c));
            }
        }
        // A third of the bodies start with a good key, to get past the key check. Since 3 and the
        // 8 paths share no factor, each path gets such bodies.
        if (i % 3 == 0) body = "secret_id=" + p.secret + "&" + body;
        Answer a = callRaw(paths[static_cast<std::size_t>(i) % paths.size()], body);
        // Status 0 stands for no answer at all; going on after that would only repeat the failure.
        ASSERT_NE(a.status, 0) << "no answer to body " << i;
        EXPECT_TRUE(a.status == 200 || a.status == 400) << a.status;
        EXPECT_TRUE(a.wellFormed) << a.body;
    }
    // Only the result is checked, as a random body sent to /changename/ with the good key may have
    // renamed the player.
    Answer name = call("/getname/", {{"secret_id", p.secret}});
    EXPECT_EQ(name.result(), "true");
}

// Runs the server without the test hooks and without a set time, so the test below depends on the
// real clock.
class NoHooksTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.testHooks = false;
        o.fakeNow.clear();
        return o;
    }
};

TEST_F(NoHooksTest, ClockCannotBeMovedWithoutTheTestFlag) {
    // Without the hooks the clock path is answered like any unknown path.
    expectRefusal(call("/_test/clock", {{"set", "2030-01-01 00:00:00"}}), 404, "clock");
    Player p = regist("real time");
    EXPECT_EQ(call("/ranking/kovarin/regist/",
                   {{"secret_id", p.secret}, {"level", "0"}, {"score", "1"}, {"response", "1"}, {"os", "x"}})
                  .result(),
              "true");
    // The score just sent must be in today's list, which shows that scores are dated and listed
    // without a set clock. The std::string makes this a comparison of text and not of pointers.
    EXPECT_EQ(call("/ranking/kovarin/list/world/daily/", {{"secret_id", p.secret}, {"level", "0"}})
                  .data()
                  .child("rank")
                  .child_value("name"),
              std::string("real time"));
}

} // namespace

} // namespace tfs::test
