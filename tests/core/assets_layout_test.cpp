// Every layout, checked against the picture catalogue and the texts: a failure names the file
// and the entry.
#include "platform/layout.h"
#include "platform/pictures.h"
#include "text/screen_texts.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace tf {
namespace {

const std::string kAssets = std::string(TENFALL_SOURCE_DIR) + "/client/assets";

// Walks one expanded layout depth first and gathers its problems instead of stopping at the first.
// The catalogue and texts are held by reference, so they must outlive the checker.
struct Checker {
    const PictureCatalog& pictures;
    const ScreenTexts& texts;
    std::string scene;
    std::vector<std::string> problems;

    // `path` holds the ancestors' names, each followed by a slash, so a view "play" under "root"
    // in title.json is reported as "title.json: root/play".
    void check(const nlohmann::json& v, const std::string& path) {
        std::string name = v.value("name", "");
        std::string kind = v.value("kind", "container");
        std::string at = scene + ": " + path + name;
        static const std::set<std::string> kinds = {"container", "picture", "text", "button", "input"};
        if (!kinds.count(kind)) problems.push_back(at + ": unknown kind " + kind);
        if (name.empty()) problems.push_back(at + ": a view without a name");
        std::string pic = v.value("picture", "");
        // A "fill" stands in for the picture, so a filled button or picture view may go without
        // one.
        if ((kind == "picture" || kind == "button") && pic.empty() && !v.contains("fill"))
            problems.push_back(at + ": a " + kind + " without a picture");
        if (!pic.empty()) {
            const PictureInfo* info = pictures.get(pic);
            // Frames count from 1, and a view that names none uses the first: with 3 frames, 1 to
            // 3 pass while 0 and 4 are reported.
            int frame = v.value("frame", 1);
            if (!info)
                problems.push_back(at + ": no picture " + pic);
            else if (frame < 1 || frame > info->frames)
                problems.push_back(at + ": frame " + std::to_string(frame) + " outside " + pic);
        }
        for (const char* key : {"textKey", "placeholderKey"}) {
            std::string k = v.value(key, "");
            if (!k.empty() && !texts.has(k)) problems.push_back(at + ": no text " + k);
        }
        // The layout arrives here already expanded, so a "use" still present is a template that
        // was not put in place.
        if (v.contains("use")) problems.push_back(at + ": template " + v["use"].dump() + " not found");
        // Names need to differ only among siblings, hence a fresh set for each view. Two unnamed
        // children also collide, on the empty name.
        std::set<std::string> seen;
        for (auto& c : v.value("children", nlohmann::json::array())) {
            std::string n = c.value("name", "");
            if (!seen.insert(n).second) problems.push_back(at + ": two children named " + n);
            check(c, path + name + "/");
        }
    }
};

TEST(AssetsLayout, EveryLayoutUsesKnownPicturesFramesAndTexts) {
    PictureCatalog pictures;
    ASSERT_TRUE(pictures.load(kAssets + "/pictures/catalog.json"));
    ScreenTexts texts;
    texts.load(kAssets + "/texts", "en");
    LayoutLibrary layouts;
    auto problems = layouts.loadDir(kAssets + "/layouts");
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Without this an empty library would pass, as the loop below would check nothing.
    ASSERT_FALSE(layouts.sceneNames().empty());
    for (const std::string& scene : layouts.sceneNames()) {
        Checker c{pictures, texts, scene + ".json", {}};
        c.check(layouts.expanded(scene), "");
        for (auto& p : c.problems)
            ADD_FAILURE() << p;
    }
}

TEST(AssetsLayout, EveryPictureSourceMatchesItsCatalogueEntry) {
    PictureCatalog pictures;
    ASSERT_TRUE(pictures.load(kAssets + "/pictures/catalog.json"));
    for (auto& [name, info] : pictures.all()) {
        std::ifstream in(kAssets + "/pictures/" + info.file);
        ASSERT_TRUE(in) << name << ": no file " << info.file;
        std::string svg((std::istreambuf_iterator<char>(in)), {});
        // Frames lie side by side in one drawing: 3 frames of 40 by 50 need a viewBox of "0 0 120
        // 50". The text is compared exactly, so other spacing fails too.
        std::string box = "viewBox=\"0 0 " + std::to_string(info.frameW * info.frames) + " " +
                          std::to_string(info.frameH) + "\"";
        EXPECT_NE(svg.find(box), std::string::npos) << name << ": expected " << box;
        for (auto& [label, frame] : info.labels)
            EXPECT_TRUE(frame >= 1 && frame <= info.frames) << name << ": label " << label;
    }
}

TEST(AssetsLayout, EveryLanguageFileHasTheEnglishKeys) {
    ScreenTexts en;
    en.load(kAssets + "/texts", "en");
    for (const char* code : {"es", "fr", "pt", "ko", "zh-CN", "zh-TW", "th", "id", "vi"}) {
        std::ifstream in(kAssets + "/texts/" + code + ".json");
        ASSERT_TRUE(in) << code;
        // With exceptions turned off, a syntax error gives a discarded value, which the object
        // check below catches.
        nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << code << ".json is not a JSON object";
        // The comparison runs one way: a key missing from the translation fails, an extra one
        // passes.
        for (auto& [key, text] : en.all()) {
            if (key == "title.version") continue;
            EXPECT_TRUE(doc.contains(key)) << code << ".json lacks " << key;
        }
    }
}

// The French texts speak to the player as "tu", the voice of a phone game, on every screen:
// no "vous" or its possessives, no verb in the "-ez" form.
TEST(AssetsLayout, FrenchTextsSayTu) {
    std::ifstream in(kAssets + "/texts/fr.json");
    ASSERT_TRUE(in);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(doc.is_object());
    // Words are cut at ASCII marks; bytes of accented letters stay inside them.
    auto formalWord = [](std::string w) {
        for (char& c : w)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // The length test comes first because compare() throws when the start, size minus 2, wraps
        // round on a shorter word. "jouez" is caught; "chez" and "assez" are ordinary words and
        // pass.
        const bool ez = w.size() > 2 && w.compare(w.size() - 2, 2, "ez") == 0 && w != "chez" && w != "assez";
        return ez || w == "vous" || w == "votre" || w == "vos";
    };
    for (auto& [key, text] : doc.items()) {
        if (!text.is_string()) continue;
        const std::string s = text.get<std::string>();
        std::string word;
        // Runs one step past the end, where a space is assumed, so that a word ending the text is
        // checked as well.
        for (size_t i = 0; i <= s.size(); ++i) {
            const unsigned char c = i < s.size() ? static_cast<unsigned char>(s[i]) : ' ';
            if (c >= 0x80 || std::isalpha(c)) {
                word += char(c);
                continue;
            }
            // Neighbouring marks leave an empty word, which passes. An apostrophe also cuts, so
            // "l'avez" is checked as "l" and "avez".
            EXPECT_FALSE(formalWord(word)) << key << ": \"" << word << "\" in " << s;
            word.clear();
        }
    }
}

} // namespace
} // namespace tf
