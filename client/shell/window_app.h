// The real window: SDL video, input, sound and the loop that drives the app.
#pragma once

#include "platform/launch_options.h"

namespace tf {

int runWindow(const LaunchOptions& options);

} // namespace tf
