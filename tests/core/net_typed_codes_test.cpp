#include "net/typed_codes.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(NetTypedCodes, WhatAPlayerTypesBecomesTheCodeTheServerIssued) {
    const std::pair<std::string, std::string> cases[] = {
        {"l4994njzxt26", "l4994njzxt26"},
        {"l499 4njz xt26", "l4994njzxt26"},           // as shown
        {"  L499 4NJZ XT26 ", "l4994njzxt26"},        // capitals, blanks around
        {"l499-4njz-xt26", "l4994njzxt26"},           // dashes between the groups
        {"0471\t8263\n", "04718263"},                 // a paste with a tab and a line break
        {"０４７１\xE3\x80\x80８２６３", "04718263"}, // full-width digits and space of an input method
        {"ｌ４９９\xC2\xA0ＫＯ", "l499ko"},           // full-width letters, a no-break space
        {"", ""},
        {"   ", ""},                                      // nothing but blanks: nothing to send
        {"ab#c\xF0\x9F\x8E\xAE", "ab#c\xF0\x9F\x8E\xAE"}, // anything else stays for the server to refuse
    };
    for (auto& [typed, code] : cases)
        EXPECT_EQ(normalizedCode(typed), code) << typed;
}

TEST(NetTypedCodes, CodesAreShownInGroupsOfFour) {
    const std::pair<std::string, std::string> cases[] = {
        {"l4994njzxt26", "l499 4njz xt26"},
        {"04718263", "0471 8263"},
        {"123456789", "1234 5678 9"},
        {"abcd", "abcd"},
        {"abc", "abc"},
        {"", ""},
    };
    for (auto& [code, shown] : cases) {
        EXPECT_EQ(groupedCode(code), shown) << code;
        EXPECT_EQ(normalizedCode(groupedCode(code)), code) << "what is shown types back as the code";
    }
}

} // namespace
} // namespace tf
