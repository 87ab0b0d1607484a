#include "platform/message_authentication.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>
#include <stdexcept>

namespace kalvet::message_authentication {

namespace {

bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

ULONG length(std::string_view text)
{
    if (text.size() > ULONG_MAX)
        throw std::length_error("too long to authenticate");
    return static_cast<ULONG>(text.size());
}

PUCHAR bytes(std::string_view text)
{
    return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

/// The system's SHA-256 with HMAC, opened once for the program's run.
BCRYPT_ALG_HANDLE hmacSha256()
{
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!succeeded(
                BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
            throw std::runtime_error("the system offers no HMAC-SHA-256");
        return handle;
    }();
    return algorithm;
}

} // namespace

std::string code(std::string_view key, std::string_view data)
{
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!succeeded(BCryptCreateHash(hmacSha256(), &hash, nullptr, 0, bytes(key), length(key), 0)))
        throw std::runtime_error("HMAC-SHA-256 failed");
    std::string out(kBytes, '\0');
    const bool done = succeeded(BCryptHashData(hash, bytes(data), length(data), 0))
        && succeeded(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), length(out), 0));
    BCryptDestroyHash(hash);
    if (!done)
        throw std::runtime_error("HMAC-SHA-256 failed");
    return out;
}

std::string deriveKey(std::string_view password, std::string_view salt, unsigned iterations)
{
    std::string key(kBytes, '\0');
    if (!succeeded(BCryptDeriveKeyPBKDF2(hmacSha256(), bytes(password), length(password), bytes(salt), length(salt),
                                         iterations, reinterpret_cast<PUCHAR>(key.data()), length(key), 0)))
        throw std::runtime_error("PBKDF2-HMAC-SHA-256 failed");
    return key;
}

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (!succeeded(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), length(out),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw std::runtime_error("the system gave no random numbers");
    return out;
}

} // namespace kalvet::message_authentication
