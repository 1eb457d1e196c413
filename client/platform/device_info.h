// The device language as the desktop reports it, mapped onto the platform's fixed list of codes.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <string>

namespace tf {

// The environment variable reader, injectable for tests.
using EnvReader = std::function<std::string(const char* name)>;

// From LANGUAGE, LC_ALL, LC_MESSAGES and LANG: the primary code (two letters from the fixed
// list, "zh-CN" or "zh-TW", "xu" for a language the list does not name) and the preferred locale
// tags in order ("th_TH.UTF-8" becomes "th-TH").
DeviceInfo detectLanguage(const EnvReader& env);

// "Linux 6.1.0-18-amd64" from uname.
std::string operatingSystemText();

// The user's home folder and the app's own data folder ($XDG_DATA_HOME/tenfall or
// ~/.local/share/tenfall).
std::string defaultHomeDir(const EnvReader& env);
std::string defaultDataDir(const EnvReader& env);

EnvReader processEnv();

} // namespace tf
