/*
 * Checks how a server's XML answer becomes a result, named values, rows and an error text, and how
 * form fields are encoded for sending. parseServerReply takes the whole body and returns a
 * ServerReply that the tests then query. A body that cannot be accepted still yields a reply, one
 * that is neither true nor false. Numbers stay text in the reply until leadingInteger reads them.
 */
#include "net/server_reply.h"
#include "platform/form_encoding.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(NetReply, ReadsResultDataRowsAndErrors) {
    ServerReply r = parseServerReply(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><result>true</result><error_msg>no &amp; "
        "way</error_msg>"
        "<data><user_id>123</user_id><row><name>A&lt;b</name><num>2</num></row></data><badge>3x</badge></"
        "response>");
    EXPECT_TRUE(r.wellFormed);
    EXPECT_TRUE(r.isTrue());
    EXPECT_EQ(r.value("user_id"), "123");
    EXPECT_EQ(r.value("missing"), "");
    EXPECT_EQ(r.errorMsg, "no & way");
    // Both children of data count as rows: user_id comes first, so the row element is at index 1.
    // The check is fatal because that index is used next.
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1].at("name"), "A<b");
    EXPECT_EQ(leadingInteger(r.badge), 3);
}

// isTrue() and isFalse() are not opposites, so a caller must not take "not true" as a refusal by
// the server.
TEST(NetReply, BadBodiesGiveNeitherTrueNorFalse) {
    for (const char* body :
         {"", "not xml", "<response><result>true</result>", "<a><result>maybe</result></a>",
          "<!DOCTYPE r [<!ENTITY x \"true\">]><r><result>&x;</result></r>"}) {
        ServerReply r = parseServerReply(body);
        EXPECT_FALSE(r.isTrue()) << body;
        EXPECT_FALSE(r.isFalse()) << body;
    }
    EXPECT_TRUE(parseServerReply("<whatever><result>false</result></whatever>").isFalse());
    // A declaration of its own refuses the answer, even one whose result reads "true".
    ServerReply declared = parseServerReply("<!DOCTYPE r [<!ENTITY x \"y\">]><r><result>true</result></r>");
    EXPECT_FALSE(declared.wellFormed);
    EXPECT_FALSE(declared.isTrue());
}

TEST(NetReply, RowsAndItemsAreReadUpToTheirCapsHoweverManyCome) {
    // A megabyte of empty rows and of empty items, as a hostile server might send.
    std::string rows, infos;
    for (int i = 0; i < 250000; ++i)
        rows += "<r/>";
    for (int i = 0; i < 140000; ++i)
        infos += "<info/>";
    ServerReply r =
        parseServerReply("<response><result>true</result><data>" + rows + "</data>" + infos + "</response>");
    // Passing a cap is no error: the surplus is dropped and the result still reads true.
    EXPECT_TRUE(r.isTrue());
    EXPECT_EQ(r.rows.size(), kMaxReplyRows);
    EXPECT_EQ(r.infos.size(), kMaxReplyInfos);
    // Named values are read as before.
    ServerReply named = parseServerReply("<response><result>true</result><data><user_id>7</"
                                         "user_id><secret_id>s</secret_id></data></response>");
    EXPECT_EQ(named.value("user_id"), "7");
    EXPECT_EQ(named.value("secret_id"), "s");
}

TEST(NetReply, NumbersFromTheStartOfTheText) {
    EXPECT_EQ(leadingInteger("42"), 42);
    EXPECT_EQ(leadingInteger(" 7 pts"), 7);
    EXPECT_EQ(leadingInteger("abc"), 0);
    EXPECT_EQ(leadingInteger("-5"), -5);
    EXPECT_EQ(leadingInteger(""), 0);
    // Digits beyond the integer range must not wrap to a negative number or fall back to 0.
    EXPECT_GT(leadingInteger("99999999999999999999999"), 0);
}

// Inside a value, & and = are escaped so that they cannot be read as separators, and a space
// becomes +. Each kana turns into three escaped bytes.
TEST(NetReply, FormFieldsAreEncodedAsUtf8) {
    EXPECT_EQ(formEncode({{"name", "A b&c=d"}, {"secret_id", "x/y"}}), "name=A+b%26c%3Dd&secret_id=x%2Fy");
    EXPECT_EQ(formEncode({{"name", "テン"}}), "name=%E3%83%86%E3%83%B3");
    EXPECT_EQ(formEncode({}), "");
}

} // namespace
} // namespace tf
