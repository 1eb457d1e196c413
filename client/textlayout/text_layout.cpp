#include "textlayout/text_layout.h"

#include "textlayout/bidi.h"
#include "textlayout/script.h"
#include "textlayout/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tf {
namespace {

constexpr int kMaxPixelSize = 1024;

float sanitizedWidth(float w) {
    if (!(w > 0) || !std::isfinite(w)) return 0;
    return std::min(w, 1e5f);
}

float sanitizedLeading(float l) {
    if (!(l > 0) || !std::isfinite(l)) return 0;
    return std::min(l, kMaxTextSize);
}

bool validScale(float s) {
    return std::isfinite(s) && s >= 0.01f && s <= 64;
}

// Widths of pieces of the text at one scale and one fitting size, in whole pixels as drawn.
struct Measurer {
    GlyphMeasurer& fonts;
    const StyledText& t;
    float scale;         // pixels per unit
    float sizeScale = 1; // fitting: sizes as laid out per size as styled

    float size(size_t i) const { return t.spans[t.chars[i].span].size * sizeScale; }

    int pixelSize(float size) const {
        return std::clamp(static_cast<int>(std::lround(size * scale)), 1, kMaxPixelSize);
    }

    bool sameRun(size_t a, size_t b) const {
        const StyledChar &x = t.chars[a], &y = t.chars[b];
        if (x.role != y.role || x.level != y.level) return false;
        if (x.span == y.span) return true;
        const TextSpan &p = t.spans[x.span], &q = t.spans[y.span];
        return p.bold == q.bold && p.size == q.size && p.color == q.color && p.underline == q.underline &&
               p.link == q.link;
    }

    size_t runEnd(size_t a, size_t b) const {
        size_t k = a + 1;
        while (k < b && sameRun(a, k))
            ++k;
        return k;
    }

    std::string utf8(size_t a, size_t b) const {
        std::string s;
        for (size_t i = a; i < b; ++i)
            utf8::append(s, t.chars[i].cp);
        return s;
    }

    int runWidth(size_t a, size_t b) const {
        const TextSpan& sp = t.spans[t.chars[a].span];
        int px = pixelSize(size(a));
        int w = fonts.advance(utf8(a, b), t.chars[a].role, sp.bold, px, (t.chars[a].level & 1) != 0);
        if (w >= 0) return w;
        // No font: a guess, so that heights still come out about right.
        float guess = 0;
        for (size_t i = a; i < b; ++i)
            guess +=
                isMark(t.chars[i].cp) ? 0.f : (isCjk(t.chars[i].cp) ? 1.f : 0.55f) * static_cast<float>(px);
        return static_cast<int>(std::lround(guess));
    }

    int width(size_t a, size_t b) const {
        int w = 0;
        for (size_t k = a; k < b;) {
            size_t e = runEnd(k, b);
            w += runWidth(k, e);
            k = e;
        }
        return w;
    }
};

size_t trimEnd(const StyledText& t, size_t a, size_t b) {
    while (b > a && isTrailingSpace(t.chars[b - 1].cp))
        --b;
    return b;
}

using LineRange = std::pair<size_t, size_t>;

struct Broken {
    std::vector<LineRange> lines;
    int widest = 0;       // pixels, trailing spaces left out
    bool cutWord = false; // some word was longer than a line and was cut
};

// A line measured whole can come out a pixel wider than the sum of its pieces measured apart
// (kerning, rounding): such a line gives back its last pieces, a few at most, so that every line
// is measured whole only a bounded number of times.
constexpr int kSettleTries = 8;

// Greedy filling of one paragraph [a, b): words (the pieces between the break points) move to
// the next line whole; a word longer than a line is cut at grapheme boundaries. Each word, and
// each grapheme of a cut word, is measured once and lines add them up, so the work is linear in
// the paragraph however long its words or lines are.
void breakParagraph(const Measurer& m, const BreakPoints& bp, size_t a, size_t b, int maxWidth, Broken& out) {
    const StyledText& t = m.t;
    size_t lineStart = a;
    int lineWidth = 0; // pixels of [lineStart, ws), spaces included
    // Ends the line at `to` or, when that is too wide whole, at an earlier piece start; returns
    // where the next line starts.
    auto emit = [&](size_t to, const std::vector<uint8_t>& starts) {
        for (int tries = 0; tries < kSettleTries; ++tries) {
            if (m.width(lineStart, trimEnd(t, lineStart, to)) <= maxWidth) break;
            size_t p = to - 1;
            while (p > lineStart && !starts[p])
                --p;
            if (p <= lineStart) break;
            to = p;
        }
        out.lines.emplace_back(lineStart, to);
        lineStart = to;
        return to;
    };
    for (size_t ws = a;;) {
        if (ws >= b) {
            size_t end = emit(b, bp.line);
            if (end >= b) return;
            ws = end; // words given back start the next line
            lineWidth = 0;
            continue;
        }
        size_t we = ws + 1;
        while (we < b && !bp.line[we])
            ++we;
        const size_t inked = trimEnd(t, ws, we);
        const int word = m.width(ws, inked), spaces = m.width(inked, we);
        if (lineStart < ws && lineWidth + word > maxWidth) {
            size_t end = emit(ws, bp.line);
            lineWidth = 0;
            if (end < ws) {
                ws = end;
                continue;
            }
        }
        if (word <= maxWidth - lineWidth) {
            lineWidth += word + spaces;
            ws = we;
            continue;
        }
        // The word starts the line and is too long for it: as many graphemes a line as fit, one
        // at least; the last piece goes on with the words after it.
        out.cutWord = true;
        int w = 0;
        for (size_t k = ws; k < inked;) {
            size_t g = k + 1;
            while (g < inked && !bp.grapheme[g])
                ++g;
            int gw = m.width(k, g);
            if (k > lineStart && w + gw > maxWidth) {
                size_t end = emit(k, bp.grapheme);
                w = end < k ? m.width(end, k) : 0;
            }
            w += gw;
            k = g;
        }
        lineWidth = w + spaces;
        ws = we;
    }
}

// maxWidth in pixels; no wrapping when it is 0 or less.
Broken breakLines(const Measurer& m, const BreakPoints& bp, bool wrap, int maxWidth) {
    Broken out;
    const StyledText& t = m.t;
    size_t start = 0;
    for (size_t i = 0; i <= t.chars.size(); ++i) {
        if (i < t.chars.size() && !t.chars[i].hardBreak) continue;
        size_t first = out.lines.size();
        if (wrap && maxWidth > 0 && i > start)
            breakParagraph(m, bp, start, i, maxWidth, out);
        else
            out.lines.emplace_back(start, i);
        for (size_t li = first; li < out.lines.size(); ++li)
            out.widest = std::max(out.widest, m.width(out.lines[li].first,
                                                      trimEnd(t, out.lines[li].first, out.lines[li].second)));
        start = i + 1;
    }
    return out;
}

// The font size of a line as styled: its largest, or for an empty line the size at its break.
float lineSize(const StyledText& t, size_t a, size_t b) {
    float size = 0;
    for (size_t k = a; k < b; ++k)
        size = std::max(size, t.spans[t.chars[k].span].size);
    if (size == 0) {
        uint32_t span = b < t.chars.size() ? t.chars[b].span : (a > 0 ? t.chars[a - 1].span : 0);
        size = t.spans[span].size;
    }
    return size;
}

struct Fit {
    float sizeScale = 1;
    bool wrap = true;
};

// The largest size, in half-unit steps down to the smallest allowed, at which the text fits the
// box without cutting a word; else the smallest, wrapped.
Fit fitToBox(GlyphMeasurer& fonts, const StyledText& t, const BreakPoints& bp, const TextBox& v,
             float lineBox, float boxHeight) {
    const bool firstWrap = !v.button && v.style.wrap;
    const int maxWidth = static_cast<int>(std::floor(lineBox * kLayoutScale));
    auto fitsAt = [&](float sizeScale, bool wrap) {
        Measurer m{fonts, t, kLayoutScale, sizeScale};
        Broken b = breakLines(m, bp, wrap, maxWidth);
        if (b.cutWord || b.widest > maxWidth) return false;
        float h = sanitizedLeading(v.style.leading) * static_cast<float>(b.lines.size() - 1);
        for (auto [a, e] : b.lines)
            h += lineSize(t, a, e) * sizeScale * kLineHeight;
        return h <= boxHeight + 1e-3f;
    };
    if (fitsAt(1, firstWrap)) return {1, firstWrap};
    const float base = clampTextSize(v.style.size);
    const float minScale = std::min(1.f, std::max(kFitMinShare, kFitMinSize / base));
    std::vector<float> scales; // largest first
    for (float size = base - 0.5f; size > base * minScale + 1e-3f; size -= 0.5f)
        scales.push_back(size / base);
    scales.push_back(minScale);
    size_t lo = 0, hi = scales.size(); // the first that fits is in [lo, hi]; hi: none
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (fitsAt(scales[mid], firstWrap))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo < scales.size()) return {scales[lo], firstWrap};
    return {minScale, true};
}

} // namespace

bool shrinksToFit(const TextBox& v) {
    return (v.button && !v.text.empty()) || v.style.fit;
}

std::string linkAt(const TextLayout& l, float localX, float localY) {
    for (const TextLinkBox& box : l.links)
        if (localX >= box.x && localX < box.x + box.w && localY >= box.y && localY < box.y + box.h)
            return box.href;
    return "";
}

std::vector<TextLinkBox> firstLinkBoxes(const TextLayout& l) {
    std::vector<TextLinkBox> out;
    std::vector<bool> seen(l.hrefs.size());
    for (const TextLinkBox& box : l.links) {
        if (box.link >= 0 && size_t(box.link) < seen.size()) {
            if (seen[size_t(box.link)]) continue;
            seen[size_t(box.link)] = true;
        }
        out.push_back(box);
    }
    return out;
}

TextLayouter::TextLayouter(const std::string& language) : breaker_(language) {}

TextLayout TextLayouter::layout(const TextBox& v, GlyphMeasurer& fonts, float pixelsPerUnit) {
    TextLayout out;
    if (!validScale(pixelsPerUnit)) pixelsPerUnit = kLayoutScale;
    StyledText t = parseStyledText(v.text, v.html, v.style);
    if (std::isfinite(v.textScale) && v.textScale > 0 && v.textScale != 1)
        for (auto& span : t.spans)
            span.size = clampTextSize(span.size * v.textScale);
    out.hrefs = t.hrefs;
    if (t.chars.empty()) return out;
    assignRoles(t, fonts);
    std::u32string cps;
    cps.reserve(t.chars.size());
    for (const StyledChar& ch : t.chars)
        cps += ch.cp;
    BreakPoints bp = breaker_.analyse(cps);
    std::vector<uint8_t> levels = bidiLevels(cps);
    for (size_t i = 0; i < t.chars.size(); ++i)
        t.chars[i].level = levels[i];

    const float boxWidth = sanitizedWidth(v.w);
    float lineBox = boxWidth, inset = 0;
    bool wrap = v.style.wrap;
    float sizeScale = 1;
    const float paddingX = v.button ? kButtonPaddingX : kFitPaddingX;
    if (shrinksToFit(v) && boxWidth > 2 * paddingX) {
        lineBox = boxWidth - 2 * paddingX;
        inset = paddingX;
        float boxHeight = v.h > 2 * kFitPaddingY && !v.autoHeight && std::isfinite(v.h)
                              ? v.h - 2 * kFitPaddingY
                              : std::numeric_limits<float>::infinity();
        Fit fit = fitToBox(fonts, t, bp, v, lineBox, boxHeight);
        sizeScale = fit.sizeScale;
        wrap = fit.wrap;
    }
    out.scale = sizeScale;

    Measurer breaker{fonts, t, kLayoutScale, sizeScale};
    std::vector<LineRange> ranges =
        breakLines(breaker, bp, wrap, static_cast<int>(std::floor(lineBox * kLayoutScale))).lines;

    Measurer m{fonts, t, pixelsPerUnit, sizeScale};
    struct PxRun {
        size_t a, b;
        int width;
    };
    std::vector<std::vector<PxRun>> pxRuns(ranges.size());
    std::vector<int> lineWidths(ranges.size(), 0);
    int widest = 0;
    for (size_t li = 0; li < ranges.size(); ++li) {
        auto [a, b0] = ranges[li];
        size_t b = trimEnd(t, a, b0);
        for (size_t k = a; k < b;) {
            size_t e = m.runEnd(k, b);
            int w = m.runWidth(k, e);
            pxRuns[li].push_back({k, e, w});
            lineWidths[li] += w;
            k = e;
        }
        widest = std::max(widest, lineWidths[li]);
    }
    const float boxPx = boxWidth > 0 ? boxWidth * pixelsPerUnit : static_cast<float>(widest);
    const float lineBoxPx = boxWidth > 0 ? lineBox * pixelsPerUnit : static_cast<float>(widest);
    out.width = boxPx / pixelsPerUnit;

    const float leading = sanitizedLeading(v.style.leading);
    float y = 0;
    for (size_t li = 0; li < ranges.size(); ++li) {
        auto [a, b] = ranges[li];
        TextLine line;
        if (li > 0) y += leading;
        line.y = y;
        line.height = lineSize(t, a, b) * sizeScale * kLineHeight;
        line.width = static_cast<float>(lineWidths[li]) / pixelsPerUnit;
        float slack = lineBoxPx - static_cast<float>(lineWidths[li]);
        float offset = inset * pixelsPerUnit + (v.style.align == TextAlign::Center  ? slack / 2
                                                : v.style.align == TextAlign::Right ? slack
                                                                                    : 0);
        int x = static_cast<int>(std::lround(offset));
        // Runs stand in their visual order: right-to-left ones, and what they embed, reversed.
        std::vector<uint8_t> runLevels;
        for (const PxRun& pr : pxRuns[li])
            runLevels.push_back(t.chars[pr.a].level);
        for (size_t vi : visualOrder(runLevels)) {
            const PxRun& pr = pxRuns[li][vi];
            const StyledChar& ch = t.chars[pr.a];
            const TextSpan& sp = t.spans[ch.span];
            TextRun run;
            run.text = m.utf8(pr.a, pr.b);
            run.role = ch.role;
            run.size = sp.size * sizeScale;
            run.color = sp.color;
            run.bold = sp.bold;
            run.underline = sp.underline;
            run.link = sp.link;
            run.rtl = (ch.level & 1) != 0;
            run.x = static_cast<float>(x) / pixelsPerUnit;
            run.width = static_cast<float>(pr.width) / pixelsPerUnit;
            x += pr.width;
            if (run.link >= 0) {
                if (!out.links.empty() && out.links.back().link == run.link && out.links.back().y == line.y &&
                    std::abs(out.links.back().x + out.links.back().w - run.x) < 1e-3f) {
                    out.links.back().w += run.width;
                } else {
                    out.links.push_back({run.link, t.hrefs[static_cast<size_t>(run.link)], run.x, line.y,
                                         run.width, line.height});
                }
            }
            line.runs.push_back(std::move(run));
        }
        y += line.height;
        out.lines.push_back(std::move(line));
    }
    out.height = y;
    return out;
}

} // namespace tf
