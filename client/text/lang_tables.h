#pragma once

#include <array>
#include <string>

namespace tf {

struct LangTables {
    const char* code;
    std::array<std::string, 4> rankNames;
    std::array<std::string, 14> snsMessages;
    std::array<std::string, 3> systemErrors;
};

// The ten languages' tables; "en" first, which also serves every other code.
const std::array<LangTables, 10>& langTables();
// The tables of a language code, English for a code outside the ten.
const LangTables& langTablesFor(const std::string& code);

} // namespace tf
