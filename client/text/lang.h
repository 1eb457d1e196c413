// The pure rules of language choice, for the shell and its tests.
#pragma once

#include "platform/platform.h"

#include <string>

namespace tf {

std::string langTypeFor(const DeviceInfo& info);
std::string appNameFromDescriptor(const std::string& xml, const std::string& code);
std::string langFrameLabel(const std::string& code);

} // namespace tf
