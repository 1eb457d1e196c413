// The one UTF-8 reader and writer of the client. Bad bytes never stop a reader: each becomes
// U+FFFD and reading goes on at the next byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tf::utf8 {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at s[i] (i < s.size()); i moves past it. Overlong forms, surrogates and values
// past U+10FFFF read as one U+FFFD.
char32_t decode(std::string_view s, size_t& i);

void append(std::string& out, char32_t c);
std::string encode(char32_t c);

std::u32string decodeAll(std::string_view s);
std::string encodeAll(std::u32string_view s);

// Code points in s, counted as decode reads them.
size_t length(std::string_view s);

// Drops the last code point (or the last stray byte) of s.
void popBack(std::string& s);

// A-Z to a-z, every other byte as it is: for tag names, languages and font names.
std::string asciiLower(std::string_view s);

// for (char32_t c : utf8::codePoints(text))
class CodePoints {
  public:
    explicit CodePoints(std::string_view s) : s_(s) {}
    class iterator {
      public:
        iterator(std::string_view s, size_t at) : s_(s), at_(at) { read(); }
        char32_t operator*() const { return c_; }
        iterator& operator++() {
            at_ = next_;
            read();
            return *this;
        }
        bool operator==(const iterator& o) const { return at_ == o.at_; }
        size_t offset() const { return at_; } // byte offset of the current code point

      private:
        void read() {
            next_ = at_;
            if (at_ < s_.size()) c_ = decode(s_, next_);
        }
        std::string_view s_;
        size_t at_, next_ = 0;
        char32_t c_ = 0;
    };
    iterator begin() const { return {s_, 0}; }
    iterator end() const { return {s_, s_.size()}; }

  private:
    std::string_view s_;
};

inline CodePoints codePoints(std::string_view s) {
    return CodePoints(s);
}

} // namespace tf::utf8
