#include "VarnelCore/Helper/CodeIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

namespace varnel::CodeIdentity {

namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The hexadecimal SHA-256 of the regular file at `path`; unsignedWord for an
// empty one; absent when it cannot be opened or read to its end. O_NONBLOCK
// keeps the open of a FIFO from waiting for a writer; the file type is checked
// before the first read.
std::optional<std::string> fileDigest(const char* path) {
    Descriptor file;
    do {
        file.fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;

    constexpr size_t bufferSize = 256 * 1024;
    std::vector<unsigned char> buffer(bufferSize);
    uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        total += uint64_t(got);
        if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(got)) != 1) return std::nullopt;
    }
    if (total == 0) return std::string(unsignedWord);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t(length) * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string runningHash() {
    std::optional<std::string> digest = fileDigest("/proc/self/exe");
    return digest ? *digest : std::string(unknownWord);
}

std::string hash(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::string(missingWord);
    std::optional<std::string> digest = fileDigest(path.c_str());
    return digest ? *digest : std::string(missingWord);
}

}  // namespace varnel::CodeIdentity
