// libFuzzer target for the server's config file: any bytes are read as settings or refused as a
// usage error, never with another failure, and an accepted file gives settings within bounds.
#include "config/options.hpp"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The reader takes a path, as the server does: the input goes to a file of this process's own.
    struct Scratch {
        std::string path = "/tmp/tenfall-fuzz-config-" + std::to_string(getpid()) + ".conf";
        ~Scratch() { unlink(path.c_str()); }
    };
    static const Scratch scratch;
    const std::string& path = scratch.path;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    try {
        tfs::Invocation inv = tfs::parseInvocation({"--config", path}, {});
        const tfs::ServeSettings& s = inv.serve;
        require(inv.command == tfs::Invocation::Command::Serve);
        require(s.http.threads >= 0 && s.http.threads <= 1024);
        require(s.http.idleSeconds >= 1 && s.http.idleSeconds <= 3600);
        require(s.http.maxConnections >= 1);
        require(!s.http.host.empty());
    } catch (const tfs::UsageError&) {
    }
    return 0;
}
