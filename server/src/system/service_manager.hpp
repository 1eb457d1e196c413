// Telling the service manager (systemd's Type=notify) how the server is doing.
#pragma once

#include <string_view>

namespace tfs {

// Sends `state` ("READY=1", "STOPPING=1", ...) as one datagram to $NOTIFY_SOCKET. Without that
// variable it does nothing and answers false, as it does when the socket cannot be reached.
bool notifyServiceManager(std::string_view state);

} // namespace tfs
