// Where lines may break, by ICU: the Unicode line breaking rules (strict, so small kana and
// closing marks never start a line), Thai words found by ICU's dictionary, Korean kept whole
// between spaces (keep-all), and grapheme clusters for cutting a word that is longer than a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct BreakPoints {
    std::vector<uint8_t> line;     // [i]: a line may break before character i
    std::vector<uint8_t> grapheme; // [i]: character i starts a grapheme cluster
};

class LineBreaker {
  public:
    // language: a code such as "th" or "zh-CN"; it tunes the rules where ICU has a tailoring.
    explicit LineBreaker(const std::string& language = "en");
    ~LineBreaker();
    LineBreaker(const LineBreaker&) = delete;
    LineBreaker& operator=(const LineBreaker&) = delete;

    // Never a line break before the first character. '\n' in the text ends a paragraph.
    BreakPoints analyse(std::u32string_view text);

  private:
    struct Icu;
    std::unique_ptr<Icu> icu_;
    bool korean_ = false; // keep-all for every script, not only between Hangul
};

// Spaces that hang at the end of a line and are not drawn there.
bool isTrailingSpace(char32_t c);

} // namespace tf
