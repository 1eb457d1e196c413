// Device language, the run-time text tables, the display name and localised pictures.
#include "text/lang.h"
#include "app/app_root.h"
#include "text/lang_tables.h"

#include <cstdio>

#include <pugixml.hpp>

namespace tf {

// Codes other than "en" and "xu" are returned as they are. For those two the last part of the
// first locale tag decides, so "en-TH" gives "th" and "en-US" gives "en".
std::string langTypeFor(const DeviceInfo& info) {
    const std::string& primary = info.languageCode;
    if (primary != "en" && primary != "xu") return primary;
    if (info.localeTags.empty()) return "en";
    const std::string& tag = info.localeTags.front();
    size_t dash = tag.rfind('-');
    std::string last = dash == std::string::npos ? tag : tag.substr(dash + 1);
    if (last == "TH" || last == "th") return "th";
    if (last == "ID" || last == "id") return "id";
    if (last == "VN" || last == "vi") return "vi";
    return "en";
}

std::string AppRoot::getLangType() const {
    return langTypeFor(platform.deviceInfo());
}

// Each array is replaced whole, so calling this again after a language change leaves no old
// entries behind.
void AppRoot::checkLang() {
    const LangTables* chosen = &langTablesFor(getLangType());
    rankNameArray.assign(chosen->rankNames.begin(), chosen->rankNames.end());
    snsMessageArray.assign(chosen->snsMessages.begin(), chosen->snsMessages.end());
    systemErrorMsgArray.assign(chosen->systemErrors.begin(), chosen->systemErrors.end());
}

// Tries the exact mark, then the script mark for the two Chinese codes, then the first text
// listed. Without marked texts the name's own text is used; a missing name reads as empty, since
// pugixml's null nodes do.
std::string appNameFromDescriptor(const std::string& xml, const std::string& code) {
    pugi::xml_document doc;
    // No DTDs or entities beyond the five predefined ones: the descriptor is plain data.
    if (!doc.load_string(xml.c_str(), pugi::parse_default & ~pugi::parse_doctype)) return "";
    pugi::xml_node name = doc.document_element().child("name");
    std::vector<std::pair<std::string, std::string>> marked;
    for (pugi::xml_node t : name.children("text"))
        marked.emplace_back(t.attribute("xml:lang").value(), t.text().get());
    if (marked.empty()) return name.text().get();
    auto lookup = [&](const std::string& mark) -> const std::string* {
        for (auto& [m, text] : marked)
            if (m == mark) return &text;
        return nullptr;
    };
    if (const std::string* s = lookup(code)) return *s;
    if (code == "zh-CN")
        if (const std::string* s = lookup("zh_Hans")) return *s;
    if (code == "zh-TW")
        if (const std::string* s = lookup("zh_Hant")) return *s;
    return marked.front().second;
}

std::string AppRoot::getAppName() const {
    std::string path = platform.assetsDir() + "/app.xml";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "Tenfall";
    std::string xml;
    char buf[4096];
    size_t n;
    // Reading stops once 1 MiB (1 << 20 bytes) has been gathered, which bounds the memory an
    // oversized descriptor can take.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && xml.size() < (1 << 20))
        xml.append(buf, n);
    std::fclose(f);
    std::string name = appNameFromDescriptor(xml, getLangType());
    return name.empty() ? "Tenfall" : name;
}

// The result is a key for pictures.frameOf, not text to show, so a spelling changed here would no
// longer match the same label in a picture. Other codes, such as "en", serve as their own label.
std::string langFrameLabel(const std::string& code) {
    if (code == "th") return "Thai";
    if (code == "id") return "Indnesia";
    if (code == "vi") return "Vietnam";
    return code;
}

// When neither label is found, the picture keeps the frame it had.
void AppRoot::setLangFrame(View& picture) const {
    // A picture without a frame for the device's language shows its English frame.
    if (auto f = pictures.frameOf(picture.picture, langFrameLabel(getLangType())))
        picture.frame = *f;
    else if (auto en = pictures.frameOf(picture.picture, "en"))
        picture.frame = *en;
}

// An "en" frame is what marks a picture as localised; pictures without one keep their frame,
// though their children are still visited.
void AppRoot::setLangFrames(View& root) const {
    if (root.kind == ViewKind::Picture && pictures.frameOf(root.picture, "en")) setLangFrame(root);
    for (auto& child : root.children)
        setLangFrames(*child);
}

} // namespace tf
