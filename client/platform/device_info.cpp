/*
 * Works out the device's language, system name and folders from environment variables, uname and
 * the user database. detectLanguage gathers locale tags in order of preference and reduces the
 * first one to a language code. Variables are read through the EnvReader passed in, and processEnv
 * makes the one that asks the real environment. An unset variable and an empty one count as the
 * same.
 */
#include "platform/device_info.h"

#include <cctype>
#include <cstdlib>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tf {

namespace {

// The languages the platform's list names by code; everything else reports "xu".
const char* const kListed[] = {"cs", "da", "de", "en", "es", "fi", "fr", "hu", "it",
                               "ja", "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr"};

// "th_TH.UTF-8@euro" -> "th-TH"; "C" and "POSIX" say nothing about the language.
std::string toTag(std::string locale) {
    size_t cut = locale.find_first_of(".@");
    if (cut != std::string::npos) locale.resize(cut);
    // Tested after the cut, so that "C.UTF-8" is dropped just like "C".
    if (locale.empty() || locale == "C" || locale == "POSIX") return "";
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

std::string primaryOf(const std::string& tag) {
    std::string lang = tag.substr(0, tag.find('-'));
    for (char& c : lang)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lang == "zh") {
        // The region starts after "zh-", at index 3. "zh-Hant-HK" gives zh-TW, while "zh-SG" and a
        // bare "zh" give zh-CN.
        std::string region = tag.size() > 3 ? tag.substr(3) : "";
        bool traditional = region.find("TW") != std::string::npos || region.find("HK") != std::string::npos ||
                           region.find("MO") != std::string::npos || region.find("Hant") != std::string::npos;
        return traditional ? "zh-TW" : "zh-CN";
    }
    // The list names Norwegian only as "nb", so the general code and Nynorsk are folded into it
    // before the lookup.
    if (lang == "no" || lang == "nn") lang = "nb";
    for (const char* l : kListed)
        if (lang == l) return lang;
    return "xu";
}

} // namespace

DeviceInfo detectLanguage(const EnvReader& env) {
    DeviceInfo info;
    auto addTag = [&](const std::string& t) {
        if (t.empty()) return;
        // A repeated tag keeps its first, more preferred place.
        for (auto& have : info.localeTags)
            if (have == t) return;
        info.localeTags.push_back(t);
    };
    // LC_ALL overrides everything; LANGUAGE lists preferences; then LC_MESSAGES and LANG.
    std::string all = env("LC_ALL");
    // LC_ALL set to "C" yields no tag, so the other variables are still asked.
    if (!toTag(all).empty()) {
        addTag(toTag(all));
    } else {
        std::string list = env("LANGUAGE");
        size_t start = 0;
        // "de:en_GB" adds "de", then "en-GB". After a trailing colon start equals the size, and
        // substr gives an empty piece that addTag drops.
        while (start <= list.size() && !list.empty()) {
            size_t colon = list.find(':', start);
            addTag(toTag(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start)));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        addTag(toTag(env("LC_MESSAGES")));
        addTag(toTag(env("LANG")));
    }
    // front() below needs at least one tag.
    if (info.localeTags.empty()) info.localeTags.push_back("en-US");
    info.languageCode = primaryOf(info.localeTags.front());
    info.osText = operatingSystemText();
    return info;
}

std::string operatingSystemText() {
    struct utsname u {};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release;
}

std::string defaultHomeDir(const EnvReader& env) {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    // The folder is copied into the returned string at once, as getpwuid may reuse its storage on
    // a later call.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

std::string defaultDataDir(const EnvReader& env) {
    std::string xdg = env("XDG_DATA_HOME");
    // A relative path is ignored in favour of the default under the home folder.
    if (!xdg.empty() && xdg[0] == '/') return xdg + "/tenfall";
    return defaultHomeDir(env) + "/.local/share/tenfall";
}

EnvReader processEnv() {
    return [](const char* name) {
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
}

} // namespace tf
