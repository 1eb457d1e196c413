#include "textlayout/line_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tf {

struct LineBreaker::Icu {
    std::unique_ptr<icu::BreakIterator> line, grapheme;
};

namespace {

icu::Locale localeFor(const std::string& language) {
    std::string id;
    for (char c : language.substr(0, 16))
        id += c == '-' ? '_' : c;
    icu::Locale loc(id.c_str());
    if (loc.isBogus()) loc = icu::Locale::getRoot();
    return loc;
}

int lineBreakClass(char32_t c) {
    return c > 0x10FFFF ? U_LB_UNKNOWN : u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
}

bool isHangulLetter(char32_t c) {
    int lb = lineBreakClass(c);
    return lb == U_LB_H2 || lb == U_LB_H3 || lb == U_LB_JL || lb == U_LB_JV || lb == U_LB_JT;
}

// Letters, digits and ideographs: keep-all joins these into words (the classes AL, AI, NU, ID
// and the Hangul ones of the Unicode line breaking rules).
bool isLetterUnit(char32_t c) {
    int lb = lineBreakClass(c);
    return lb == U_LB_ALPHABETIC || lb == U_LB_AMBIGUOUS || lb == U_LB_NUMERIC || lb == U_LB_IDEOGRAPHIC ||
           isHangulLetter(c);
}

} // namespace

LineBreaker::LineBreaker(const std::string& language)
    : icu_(std::make_unique<Icu>()), korean_(language.rfind("ko", 0) == 0) {
    icu::Locale loc = localeFor(language);
    UErrorCode status = U_ZERO_ERROR;
    loc.setKeywordValue("lb", "strict", status);
    status = U_ZERO_ERROR;
    icu_->line.reset(icu::BreakIterator::createLineInstance(loc, status));
    if (U_FAILURE(status)) icu_->line.reset();
    status = U_ZERO_ERROR;
    icu_->grapheme.reset(icu::BreakIterator::createCharacterInstance(loc, status));
    if (U_FAILURE(status)) icu_->grapheme.reset();
}

LineBreaker::~LineBreaker() = default;

BreakPoints LineBreaker::analyse(std::u32string_view text) {
    BreakPoints out;
    out.line.assign(text.size(), 0);
    out.grapheme.assign(text.size(), 1);
    if (text.empty()) return out;

    // ICU works in UTF-16: remember which character each code unit belongs to.
    icu::UnicodeString u;
    std::vector<int32_t> charAt;
    charAt.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        u.append(static_cast<UChar32>(c));
        while (charAt.size() < static_cast<size_t>(u.length()))
            charAt.push_back(static_cast<int32_t>(i));
    }
    auto startsChar = [&](int32_t unit) {
        return unit > 0 && unit < u.length() &&
               charAt[static_cast<size_t>(unit)] != charAt[static_cast<size_t>(unit - 1)];
    };

    if (icu_->line) {
        icu_->line->setText(u);
        for (int32_t p = icu_->line->first(); p != icu::BreakIterator::DONE; p = icu_->line->next())
            if (startsChar(p)) out.line[static_cast<size_t>(charAt[static_cast<size_t>(p)])] = 1;
    } else {
        // Without ICU's data: break after spaces, as a plain typewriter would.
        for (size_t i = 1; i < text.size(); ++i)
            out.line[i] = isTrailingSpace(text[i - 1]) && !isTrailingSpace(text[i]);
    }
    if (icu_->grapheme) {
        out.grapheme.assign(text.size(), 0);
        out.grapheme[0] = 1;
        icu_->grapheme->setText(u);
        for (int32_t p = icu_->grapheme->first(); p != icu::BreakIterator::DONE; p = icu_->grapheme->next())
            if (startsChar(p)) out.grapheme[static_cast<size_t>(charAt[static_cast<size_t>(p)])] = 1;
    }
    // Korean separates its words by spaces and is not broken inside them (keep-all, which this
    // ICU's line iterator does not offer): Hangul next to a letter always, and on a Korean device
    // every letter next to a letter.
    for (size_t i = 1; i < text.size(); ++i)
        if (out.line[i] && isLetterUnit(text[i - 1]) && isLetterUnit(text[i]) &&
            (korean_ || isHangulLetter(text[i - 1]) || isHangulLetter(text[i])))
            out.line[i] = 0;
    // A paragraph's first character never breaks from the line end before it.
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i - 1] == '\n') out.line[i] = 0;
    // The iterators keep a pointer to the text they were given: let go of ours before it dies.
    static const icu::UnicodeString none;
    if (icu_->line) icu_->line->setText(none);
    if (icu_->grapheme) icu_->grapheme->setText(none);
    return out;
}

bool isTrailingSpace(char32_t c) {
    auto uc = static_cast<UChar32>(c);
    return c <= 0x10FFFF && u_isUWhiteSpace(uc) && u_getIntPropertyValue(uc, UCHAR_LINE_BREAK) != U_LB_GLUE &&
           c != '\n';
}

} // namespace tf
