// The ranking message, the time text, the post texts and their encoding, and the rows read out
// of the list answers: tables of cases against the English tables.
#include "net/ranking.h"
#include "share/share_text.h"
#include "support/game_bot.h"
#include "support/percent_decode.h"
#include "text/lang_tables.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tf {
namespace {

using testing::BotGame;
using testing::GameBot;
using testing::percentDecode;

// Copies one table of a language into strings, because the share functions under test are called
// with vectors of strings. The parameter is auto, so tables of different lengths go through the
// same function.
std::vector<std::string> english(const auto& table) {
    return {table.begin(), table.end()};
}
// Filled during static initialisation, before a test body reads it, so langTables() must already
// work that early. The first table has to stay the English one, or the expected texts below no
// longer match.
const std::vector<std::string> sns = english(langTables().front().snsMessages);
const std::vector<std::string> levels = english(langTables().front().rankNames);

// The text is minutes, seconds and hundredths, and the last digit is cut, not rounded: 83456 ms is
// 83 s and 456 ms, which gives 01'23"45, and 9 ms still reads as zero hundredths. A negative time
// reads as zero.
TEST(ShareText, TimeTexts) {
    const std::pair<int64_t, const char*> cases[] = {
        {83456, "01'23\"45"}, {0, "00'00\"00"},       {59999, "00'59\"99"},
        {60000, "01'00\"00"}, {3599999, "59'59\"99"}, {3600000 + 83456, "01'23\"45"}, // hours fall away
        {9, "00'00\"00"},     {-5, "00'00\"00"},
    };
    for (auto [ms, text] : cases)
        EXPECT_EQ(share::timeText(ms), text) << ms;
}

// The cap is 3600000 - 1 because timeText drops whole hours: a game of exactly one hour would
// otherwise read 00'00"00, while 3599999 reads 59'59"99. Negative times are raised to 0.
TEST(ShareText, PlayTimesAreCappedOneMillisecondUnderAnHour) {
    EXPECT_EQ(share::cappedPlayTime(3599999), 3599999);
    EXPECT_EQ(share::cappedPlayTime(3600000), 3599999);
    EXPECT_EQ(share::cappedPlayTime(99999999), 3599999);
    EXPECT_EQ(share::cappedPlayTime(83456), 83456);
    EXPECT_EQ(share::cappedPlayTime(-1), 0);
}

// Periods 1 to 3 pick a phrase. A value on either side of that range gives an empty opening, so a
// message can still be built from it.
TEST(ShareText, OpeningsByPeriod) {
    const std::pair<int, const char*> cases[] = {{1, "Today's Ranking "},
                                                 {2, "This week's Ranking "},
                                                 {3, "All Ranking "},
                                                 {0, ""},
                                                 {4, ""},
                                                 {-1, ""}};
    for (auto [period, text] : cases)
        EXPECT_EQ(share::rankMessageOpening(sns, period), text) << period;
}

// Type 1 shows the score, type 2 the time, and the other types tried, 0 and 7, show both.
TEST(ShareText, RankLines) {
    const std::vector<RankingRow> rows = {{"a", 300, 1000, ""}, {"b", 200, 2000, ""}, {"me", 120, 83456, ""}};
    struct Case {
        const char* what;
        // pos counts from 0 while the text counts from 1: pos 2 reads "3 rank" and takes its
        // score, 120, from rows[2]. With three rows, pos 3 is the first one outside.
        int type, pos;
        const char* line;
    } cases[] = {
        {"absent", 1, -1, "Now Rank outside"},
        {"third, score", 1, 2, "Now 3 rank \n score：120pts "},
        {"third, time", 2, 2, "Now 3 rank \n time：01'23\"45"},
        {"third, both", 0, 2, "Now 3 rank \n score：120pts time：01'23\"45"},
        {"third, any other type", 7, 2, "Now 3 rank \n score：120pts time：01'23\"45"},
        {"num beyond the list", 1, 3, "Now Rank outside"},
        {"first", 1, 0, "Now 1 rank \n score：300pts "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(share::rankMessageEnding(sns, c.type, rows, c.pos), c.line) << c.what;
    // Position 0 is outside too when the list is empty, so the length has to be checked before the
    // row is read.
    EXPECT_EQ(share::rankMessageEnding(sns, 1, {}, 0), "Now Rank outside");
    // With no phrases only the numbers remain: rank 3 followed directly by the score 120 gives
    // "3120".
    EXPECT_EQ(share::rankMessageEnding({}, 1, rows, 2), "3120") << "a short table gives empty pieces";
}

// The fourth argument picks the phrase, 0 for the world list and 1 or 5 for friends. The last one
// is the index into the level names.
TEST(ShareText, PostOpenings) {
    EXPECT_EQ(share::postOpening("Tenfall", sns, levels, 1, 2), "[Tenfall] Friends' rankings in Hard ");
    EXPECT_EQ(share::postOpening("Tenfall", sns, levels, 0, 0), "[Tenfall] World ranking in Easy ");
    EXPECT_EQ(share::postOpening("Tenfall", sns, levels, 5, 3), "[Tenfall] Friends' rankings in Very Hard ");
    // Languages whose phrases are empty keep the name and the level only.
    const LangTables& fr = langTables()[2];
    // The French table is picked by its position, so this stops the test if the tables are put in
    // another order, before the texts are compared.
    ASSERT_EQ(std::string(fr.code), "fr");
    EXPECT_EQ(share::postOpening("Tenfall", english(fr.snsMessages), english(fr.rankNames), 0, 1),
              "[Tenfall] Moyen ");
    // Level 9 has no name. The phrase's own last blank and the blank added after the level both
    // stay, hence the two blanks.
    EXPECT_EQ(share::postOpening("Tenfall", sns, levels, 0, 9), "[Tenfall] World ranking in  ");
}

// Follows one post through all its steps: opening, ranking message, then the address on a new
// line. The score line already ends in a blank and linePostText puts " \n" before the address, so
// two blanks stand before the break.
TEST(ShareText, TheLineTextOfTheWorldListExample) {
    const std::vector<RankingRow> rows = {{"a", 300, 1, ""}, {"b", 200, 1, ""}, {"me", 120, 1, ""}};
    const std::string message = share::rankMessageOpening(sns, 3) + share::rankMessageEnding(sns, 1, rows, 2);
    const std::string ft = "http://127.0.0.1:8787/comment/kovarin/";
    EXPECT_EQ(share::linePostText(share::postOpening("Tenfall", sns, levels, 0, 0), message, ft),
              "[Tenfall] World ranking in Easy All Ranking Now 3 rank \n score：120pts  \n" + ft);
}

TEST(ShareText, EveryCharacterArrivesWhole) {
    const std::string text = "[Zoë & Co] 100% #1 a+b=c?d/e \n 今日 ผ่าน\nend~._-";
    // Twitter: line breaks read %0D (a carriage return once decoded), everything else as it was.
    const std::string tw = share::twitterPostMessage(text, "", "");
    // Left as they are, these characters could end or split the query value. The plus sign is on
    // the list as well, so a blank can't be written as "+" either.
    for (char c : std::string(" &#+?/=\n"))
        EXPECT_EQ(tw.find(c), std::string::npos) << "unencoded '" << c << "' in " << tw;
    EXPECT_NE(tw.find("%0D"), std::string::npos);
    // The message and the address are empty here, but the break that sets off the address is still
    // added at the end. Each \n then becomes \r, because %0D decodes to a carriage return.
    std::string expected = text + " \n";
    std::replace(expected.begin(), expected.end(), '\n', '\r');
    EXPECT_EQ(percentDecode(tw), expected);
    // LINE: the line breaks stay line breaks.
    const std::string line = share::lineShareAddress("https://line.me/", text);
    const std::string prefix = "https://line.me/R/msg/text/?";
    // Must hold before the value is cut out below: substr would throw on an address shorter than
    // the prefix.
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    const std::string value = line.substr(prefix.size());
    EXPECT_EQ(value.find_first_of(" &#+?\n"), std::string::npos) << value;
    // Decoding gives back exactly the input, with nothing added at the end, unlike the Twitter
    // text above.
    EXPECT_EQ(percentDecode(value), text);
    // A break written as CR LF counts once.
    EXPECT_EQ(share::encodeQueryValue("a\r\nb\rc", "%0A"), "a%0Ab%0Ac");
}

// The link is joined with " \n", the same separator linePostText uses, so a linked message can be
// passed on as an ordinary one. The order in the post is then message, watch link, page address.
TEST(ShareText, AWatchLinkGoesOnALineOfItsOwnAndNoLinkChangesNothing) {
    const std::string message = "All Ranking Now 3 rank \n score：120pts ";
    // An empty link must not leave a dangling break behind.
    EXPECT_EQ(share::withWatchLink(message, ""), message);
    const std::string linked = share::withWatchLink(message, "http://127.0.0.1:8787/watch/p4g3");
    EXPECT_EQ(linked, message + " \nhttp://127.0.0.1:8787/watch/p4g3");
    EXPECT_EQ(share::linePostText("[Tenfall] ", linked, "https://x.example/"),
              "[Tenfall] " + message + " \nhttp://127.0.0.1:8787/watch/p4g3 \nhttps://x.example/");
}

// A bare host gets https, an address that names its scheme keeps it, and the closing slash is
// added only where it is absent.
TEST(ShareText, ServiceRoots) {
    EXPECT_EQ(share::serviceRoot("twitter.com"), "https://twitter.com/");
    EXPECT_EQ(share::serviceRoot("http://127.0.0.1:9000"), "http://127.0.0.1:9000/");
    EXPECT_EQ(share::serviceRoot("http://127.0.0.1:9000/"), "http://127.0.0.1:9000/");
}

// Wraps the rows in the envelope of a successful answer, so that a case states only what differs.
ServerReply reply(const std::string& data) {
    return parseServerReply("<response><result>true</result><data>" + data + "</data></response>");
}
// The response element inside a row holds the play time in milliseconds and has nothing to do with
// the outer response element. The closing rank tag has to stay last, because the replay id test
// cuts it off by length.
std::string rankRow(const char* name, int score, int ms, const char* id, int num) {
    return "<rank><name>" + std::string(name) + "</name><score>" + std::to_string(score) +
           "</score><response>" + std::to_string(ms) + "</response><user_id>" + id + "</user_id><num>" +
           std::to_string(num) + "</num></rank>";
}

// Two results are kept apart: playerRow is the index of the matching row in the list, and
// playerPos is that row's num minus 1. For the tied player "2" the row index is 1 but num is 1, so
// the position is 0.
TEST(RankingRows, ThePlayerIsMarkedByUserIdAndTheirNum) {
    const std::string three =
        rankRow("a", 300, 1, "1", 1) + rankRow("b", 300, 2, "2", 1) + rankRow("me", 120, 3, "9", 3);
    // A num that gives no usable rank leaves pos at -1 while the row stays marked. The largest
    // usable num is 2147483647, giving 2147483646; one more no longer fits a 32-bit int. An empty
    // account id matches nobody, even a row whose own id is empty.
    struct Case {
        const char* what;
        std::string data, me;
        int pos, row;
    } cases[] = {
        {"absent", three, "5", -1, -1},
        {"third, sharing nothing", three, "9", 2, 2},
        {"tied rows keep the server's num", three, "2", 0, 1},
        {"the last match counts", three + rankRow("me again", 10, 4, "9", 4), "9", 3, 3},
        {"no account marks nobody", rankRow("x", 1, 1, "", 1), "", -1, -1},
        {"a num beyond the list", rankRow("me", 5, 5, "9", 40), "9", 39, 0},
        {"any element name is a row", "<row><name>r</name><user_id>9</user_id><num>1</num></row>", "9", 0, 0},
        {"the highest rank there is", "<r><user_id>9</user_id><num>2147483647</num></r>", "9", 2147483646, 0},
        {"a hostile negative num is no rank", "<r><user_id>9</user_id><num>-100000000000000000000</num></r>",
         "9", -1, 0},
        {"a num past any rank is no rank", "<r><user_id>9</user_id><num>2147483648</num></r>", "9", -1, 0},
        {"num 0 is no rank", "<r><user_id>9</user_id><num>0</num></r>", "9", -1, 0},
        {"a num that is no number", "<r><user_id>9</user_id><num>first</num></r>", "9", -1, 0},
        {"a later row without a rank unmarks", three + "<r><user_id>9</user_id><num>-1</num></r>", "9", -1,
         3},
    };
    for (const Case& c : cases) {
        RankingRows got = readRankingRows(reply(c.data), c.me, false);
        EXPECT_EQ(got.playerPos, c.pos) << c.what;
        EXPECT_EQ(got.playerRow, c.row) << c.what;
    }
    RankingRows got = readRankingRows(reply(three), "9", false);
    ASSERT_EQ(got.rows.size(), 3u);
    EXPECT_EQ(got.rows[2].name, "me");
    EXPECT_EQ(got.rows[2].score, 120);
    EXPECT_EQ(got.rows[1].time, 2);
    // The rank line uses num: a num beyond the rows counts as outside.
    RankingRows far = readRankingRows(reply(rankRow("me", 5, 5, "9", 40)), "9", false);
    // playerPos is 39 here with a single row, so it must be checked against the row count before
    // it is used as an index.
    EXPECT_EQ(share::rankMessageEnding(sns, 1, far.rows, far.playerPos), "Now Rank outside");
}

// Row i scores 1000 - i, so the last score kept shows where the cut fell. The player stands in row
// 120 only, which has to lie past kMaxRankingRows for the last two checks to hold.
TEST(RankingRows, AListLongerThanARankingIsCutWhereTheScreenEnds) {
    std::string data;
    for (int i = 1; i <= 150; ++i)
        data += rankRow("p", 1000 - i, i, i == 120 ? "9" : "1", i);
    RankingRows got = readRankingRows(reply(data), "9", false);
    EXPECT_EQ(got.rows.size(), kMaxRankingRows);
    EXPECT_EQ(got.rows.back().score, 1000 - int(kMaxRankingRows));
    EXPECT_EQ(got.playerRow, -1) << "a row past the cut marks nobody";
    EXPECT_EQ(got.playerPos, -1);
}

// A kept id has 1 to 32 characters, and the cases take small letters and digits but refuse
// capitals, dots and slashes. A refused id only empties replayId; the row itself stays in the
// list.
TEST(RankingRows, AReplayIdIsKeptOnlyWhenItIsAToken) {
    const std::string row = rankRow("a", 300, 1, "9", 1);
    const auto with = [&](const std::string& id) {
        // 7 is the length of the closing rank tag: it is cut off, the new child is added, and the
        // tag is put back.
        return row.substr(0, row.size() - 7) + "<replay_id>" + id + "</replay_id></rank>";
    };
    struct Case {
        const char* what;
        std::string data, kept;
    } cases[] = {
        {"none", row, ""},
        {"a token", with("k3x9a0z"), "k3x9a0z"},
        {"32 characters", with(std::string(32, 'z')), std::string(32, 'z')},
        {"33 characters", with(std::string(33, 'z')), ""},
        {"empty", with(""), ""},
        {"capitals", with("K3X9"), ""},
        {"a path", with("../x"), ""},
    };
    for (const Case& c : cases) {
        RankingRows got = readRankingRows(reply(c.data), "9", false);
        ASSERT_EQ(got.rows.size(), 1u) << c.what;
        EXPECT_EQ(got.rows[0].replayId, c.kept) << c.what;
        // The rest of the row reads as it did without the extra child.
        EXPECT_EQ(got.rows[0].name, "a") << c.what;
        EXPECT_EQ(got.rows[0].score, 300) << c.what;
        EXPECT_EQ(got.playerPos, 0) << c.what;
    }
    // Own records, read with the last argument true, carry a replay id in the same way, and their
    // creation date takes the place of the name.
    RankingRows own = readRankingRows(
        reply("<record><created>2026-12-23</created><score>5</score><replay_id>q1</replay_id></record>"), "9",
        true);
    ASSERT_EQ(own.rows.size(), 1u);
    EXPECT_EQ(own.rows[0].replayId, "q1");
    EXPECT_EQ(own.rows[0].name, "2026-12-23");
}

// An answer is taken only if its replay decodes and its level and final score match those of the
// chosen row. The link is judged separately: a refused one leaves watchPath empty and the replay
// is still returned.
TEST(ReplayAnswers, OnlyTheRowsGameIsTakenAndOnlyAWatchPathIsALink) {
    const BotGame g = GameBot(11).play(1, 0xabc, 60 * 30);
    const std::string text = encodeReplay(g.replay);
    const int score = g.end.score;
    // The score stated here is fixed at 1, so a reader that trusted it instead of the replayed
    // game would fail the score check below.
    const auto answer = [](const std::string& replay, const std::string& watch) {
        return parseServerReply("<response><result>true</result><data><replay>" + replay +
                                "</replay><score>1</score>" + "<watch>" + watch +
                                "</watch></data></response>");
    };
    struct Case {
        const char* what;
        std::string replay, watch;
        int level, score;
        bool taken;
        std::string link;
    } cases[] = {
        {"the row's game", text, "watch/p4g3", 1, score, true, "watch/p4g3"},
        {"no link given", text, "", 1, score, true, ""},
        {"a link elsewhere", text, "https://evil.example/", 1, score, true, ""},
        {"a path out", text, "watch/../admin", 1, score, true, ""},
        {"capitals", text, "watch/P4G3", 1, score, true, ""},
        {"another level's list", text, "watch/p4g3", 2, score, false, ""},
        {"another score", text, "watch/p4g3", 1, score + 1, false, ""},
        {"cut off", text.substr(0, text.size() / 2), "", 1, score, false, ""},
        {"no replay", "", "", 1, score, false, ""},
    };
    for (const Case& c : cases) {
        std::optional<ReplayAnswer> got = readReplayAnswer(answer(c.replay, c.watch), c.level, c.score);
        // Has to be an ASSERT, since the lines after it read through the optional.
        ASSERT_EQ(got.has_value(), c.taken) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->replay, g.replay) << c.what;
        EXPECT_EQ(got->score, score) << c.what << ": the score played, not the one the answer states";
        EXPECT_EQ(got->watchPath, c.link) << c.what;
    }
}

// The list is read with an account id, yet these rows carry no user_id, so none is marked. A score
// that is no number reads as 0 and the row is kept.
TEST(RankingRows, OwnRecordsShowTheirDates) {
    RankingRows got = readRankingRows(
        reply(
            "<record><created>2026-12-23 10:00</created><score>88</score><response>61000</response></record>"
            "<record><created>odd date</created><score>x</score></record>"),
        "9", true);
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[0].name, "2026-12-23 10:00");
    EXPECT_EQ(got.rows[0].score, 88);
    EXPECT_EQ(got.rows[0].time, 61000);
    EXPECT_EQ(got.rows[1].name, "odd date") << "shown unchanged";
    EXPECT_EQ(got.rows[1].score, 0);
    EXPECT_EQ(got.playerRow, -1);
}

} // namespace
} // namespace tf
