/*
 * Draws random bytes from the kernel, builds unbiased tokens and numbers from them, and hashes
 * text with OpenSSL. Both drawing functions get their bytes through randomBytes, so its exception
 * passes through them.
 */
#include "crypto.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

#include <openssl/evp.h>

namespace tfs {

void randomBytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        // May deliver fewer bytes than asked, or none when a signal interrupts it, hence the loop.
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

std::string randomToken(std::string_view alphabet, std::size_t length) {
    const unsigned size = static_cast<unsigned>(alphabet.size());
    // For ten digits the limit is 250: bytes 250 to 255 would give 0 to 5 an extra chance. The
    // alphabet must hold 1 to 256 symbols.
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
    // A multiple of bound, so each remainder is equally likely below it.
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

} // namespace tfs
