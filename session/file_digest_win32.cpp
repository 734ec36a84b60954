#include "session/file_digest.h"

// windows.h before bcrypt.h, which relies on its types.
#include <windows.h>

#include <bcrypt.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"

namespace {

// Windows' own SHA-256 (Cryptography API: Next Generation): an algorithm provider and one hash
// object, released when it goes.
class CngSha256 {
public:
    CngSha256() {
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&m_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            m_algorithm = nullptr;
            return;
        }
        if (!BCRYPT_SUCCESS(BCryptCreateHash(m_algorithm, &m_hash, nullptr, 0, nullptr, 0, 0))) {
            m_hash = nullptr;
        }
    }
    ~CngSha256() {
        if (m_hash != nullptr) {
            BCryptDestroyHash(m_hash);
        }
        if (m_algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(m_algorithm, 0);
        }
    }
    CngSha256(const CngSha256&) = delete;
    CngSha256& operator=(const CngSha256&) = delete;

    bool Valid() const { return m_hash != nullptr; }
    bool Add(unsigned char* data, unsigned long size) {
        return BCRYPT_SUCCESS(BCryptHashData(m_hash, data, size, 0));
    }
    bool Finish(unsigned char (&digest)[32]) {
        return BCRYPT_SUCCESS(BCryptFinishHash(m_hash, digest, sizeof digest, 0));
    }

private:
    BCRYPT_ALG_HANDLE m_algorithm = nullptr;
    BCRYPT_HASH_HANDLE m_hash = nullptr;
};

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
    CngSha256 sha;
    if (!sha.Valid()) {
        error = "SHA-256 is not available";
        return false;
    }
    size = 0;
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        const int got = ::_read(file.Get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!sha.Add(buffer.data(), static_cast<unsigned long>(got))) {
            error = "SHA-256 failed";
            return false;
        }
        size += static_cast<std::uint64_t>(got);
    }
    unsigned char digest[32];
    if (!sha.Finish(digest)) {
        error = "SHA-256 failed";
        return false;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned char value : digest) {
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0x0F];
    }
    return true;
}

std::string CFileDigest::Sha256Of(std::string_view bytes) {
    CngSha256 sha;
    if (!sha.Valid()) {
        return {};
    }
    // CNG takes at most 4 GiB a call and a pointer to bytes it does not change.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    constexpr std::size_t kPiece = 1u << 30;
    for (std::size_t at = 0; at < copy.size(); at += kPiece) {
        const std::size_t piece = std::min(kPiece, copy.size() - at);
        if (!sha.Add(copy.data() + at, static_cast<unsigned long>(piece))) {
            return {};
        }
    }
    unsigned char digest[32];
    if (!sha.Finish(digest)) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char value : digest) {
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0x0F];
    }
    return hex;
}
