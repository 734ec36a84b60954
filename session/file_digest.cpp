#include "session/file_digest.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/unique_fd.h"

namespace {

#define Z417_TEXT_OF(x) #x
#define Z417_TEXT(x) Z417_TEXT_OF(x)
// The library of the OpenSSL the program was built against, by its shared-object version.
#if defined(OPENSSL_SHLIB_VERSION)
constexpr const char* kLibrary = "libcrypto.so." Z417_TEXT(OPENSSL_SHLIB_VERSION);
#else
constexpr const char* kLibrary = "libcrypto.so." SHLIB_VERSION_NUMBER;
#endif
#undef Z417_TEXT
#undef Z417_TEXT_OF

// libcrypto's SHA-256, loaded on the first digest: only a run with a report takes one, and the
// others do not pay for loading the library at every start.
struct Crypto {
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;

    bool Valid() const {
        return sha256 != nullptr && digest != nullptr && contextNew != nullptr &&
               contextFree != nullptr && init != nullptr && update != nullptr && final != nullptr;
    }
};

template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

// Loaded once for the program's life; every member null when the library is not there.
const Crypto& Library() {
    static const Crypto crypto = [] {
        Crypto loaded;
        void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return loaded;
        }
        Resolve(library, "EVP_sha256", loaded.sha256);
        Resolve(library, "EVP_Digest", loaded.digest);
        Resolve(library, "EVP_MD_CTX_new", loaded.contextNew);
        Resolve(library, "EVP_MD_CTX_free", loaded.contextFree);
        Resolve(library, "EVP_DigestInit_ex", loaded.init);
        Resolve(library, "EVP_DigestUpdate", loaded.update);
        Resolve(library, "EVP_DigestFinal_ex", loaded.final);
        return loaded;
    }();
    return crypto;
}

std::string Hex(const unsigned char* digest, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace

bool CFileDigest::Sha256(const std::string& path, std::string& hex, std::uint64_t& size,
                         std::string& error) {
    struct stat info {};
    int openError = 0;
    const CUniqueFd file = CUniqueFd::OpenRegularFile(path, info, openError);
    if (!file.Valid()) {
        error = std::strerror(openError);
        return false;
    }
    const Crypto& crypto = Library();
    if (!crypto.Valid()) {
        error = "SHA-256 is not available";
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(crypto.contextFree)> context(crypto.contextNew(),
                                                                            crypto.contextFree);
    if (!context || crypto.init(context.get(), crypto.sha256(), nullptr) != 1) {
        error = "SHA-256 is not available";
        return false;
    }
    size = 0;
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        crypto.update(context.get(), buffer, static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto.final(context.get(), digest, &length);
    hex = Hex(digest, length);
    return true;
}

std::string CFileDigest::Sha256Of(std::string_view bytes) {
    const Crypto& crypto = Library();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!crypto.Valid() ||
        crypto.digest(bytes.data(), bytes.size(), digest, &length, crypto.sha256(), nullptr) != 1) {
        return {};
    }
    return Hex(digest, length);
}
