/*
 * Draws random bytes from getrandom, builds unbiased tokens and numbers on them, hashes and
 * authenticates data through OpenSSL, and keeps a 32-byte key on disk. Tokens, numbers and new
 * keys all draw on randomBytes, so its exception reaches their callers. loadOrCreateKey reads
 * first; when the file is missing it writes a temporary one and links it into place, and if
 * another process linked first it takes that key instead.
 */
#include "base/crypto.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tfs {

void randomBytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        // getrandom may deliver fewer bytes than asked or stop on a signal, so the loop runs until
        // n reaches 0.
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

// One byte picks each symbol, so the alphabet must hold 1 to 256 of them. With ten digits limit is
// 250: bytes 250 to 255 are dropped, or 0 to 5 would have 26 chances each against 25 for the rest.
std::string randomToken(std::string_view alphabet, std::size_t length) {
    const unsigned size = static_cast<unsigned>(alphabet.size());
    const unsigned limit = 256 - 256 % size; // bytes at or above this would bias the low symbols
    std::string out;
    out.reserve(length);
    unsigned char buf[64];
    while (out.size() < length) {
        randomBytes(buf, sizeof buf);
        for (unsigned char b : buf) {
            if (b < limit && out.size() < length) out.push_back(alphabet[b % size]);
        }
    }
    return out;
}

std::uint64_t randomBelow(std::uint64_t bound) {
    if (bound < 2) return 0;
    // A multiple of bound, so below it each remainder is equally frequent; larger draws are thrown
    // away and repeated.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        std::uint64_t v;
        randomBytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
        if (v < limit) return v % bound;
    }
}

Digest sha256(std::string_view data) {
    // Fetch once: the implicit fetch inside EVP_Digest costs more than hashing a short key.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    Digest d{};
    unsigned int len = 0;
    if (md == nullptr || EVP_Digest(data.data(), data.size(), d.data(), &len, md, nullptr) != 1 ||
        len != d.size())
        throw std::runtime_error("SHA-256 failed");
    return d;
}

Digest hmacSha256(const Digest& key, std::string_view data) {
    // Fetched on the first call and kept for the life of the process; if that fetch fails, later
    // calls throw too.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    Digest d{};
    unsigned int len = 0;
    if (md == nullptr ||
        HMAC(md, key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data(), &len) == nullptr ||
        len != d.size())
        throw std::runtime_error("HMAC-SHA-256 failed");
    return d;
}

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Answers false when there is no file at `path`.
bool readKey(const std::string& path, Digest& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        fail("cannot read the key file", path);
    }
    // One byte more than a key, so that a longer file shows up as 33 bytes read and is refused
    // instead of being cut to its first 32.
    unsigned char buf[sizeof(Digest) + 1];
    std::size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            fail("cannot read the key file", path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != key.size()) throw std::runtime_error("the key file " + path + " must hold exactly 32 bytes");
    std::memcpy(key.data(), buf, key.size());
    return true;
}

} // namespace

Digest loadOrCreateKey(const std::string& path) {
    Digest key{};
    if (readKey(path, key)) return key;
    // Written aside and linked into place, so that a crash or a second server starting at the
    // same moment never sees half a key, and the first key made is the one both keep.
    std::string aside = path + ".new." + std::to_string(::getpid());
    int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot make the key file", aside);
    randomBytes(key.data(), key.size());
    // The mode given to open is ignored for a leftover file, so fchmod sets it again. fsync comes
    // before the link, so the contents reach the disk before the final name exists.
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        // unlink may overwrite errno, which fail puts into its message.
        int writeError = errno;
        ::unlink(aside.c_str());
        errno = writeError;
        fail("cannot write the key file", aside);
    }
    // Unlike rename, link fails with EEXIST when the name is taken, so an existing key is never
    // replaced.
    int linked = ::link(aside.c_str(), path.c_str());
    int linkError = errno;
    ::unlink(aside.c_str());
    if (linked != 0) {
        // Another process won: its key overwrites the fresh one in `key`.
        if (linkError == EEXIST && readKey(path, key)) return key;
        errno = linkError;
        fail("cannot make the key file", path);
    }
    auto folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, which means the current directory.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the new name survives a power cut with the database beside it
        ::close(dir);
    }
    return key;
}

} // namespace tfs
