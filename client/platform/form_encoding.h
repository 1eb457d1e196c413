#pragma once

#include "platform/platform.h"

#include <string>

namespace tf {

// application/x-www-form-urlencoded with UTF-8 text: name=value pairs joined by "&".
std::string formEncode(const FormFields& fields);
std::string percentEncode(const std::string& text);

} // namespace tf
