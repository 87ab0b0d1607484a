#include "platform/message_authentication.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace kalvet::message_authentication {

namespace {

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

int length(std::string_view text)
{
    if (text.size() > INT_MAX)
        throw std::length_error("too long to authenticate");
    return static_cast<int>(text.size());
}

} // namespace

std::string code(std::string_view key, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), length(key), bytes(data), data.size(), out, &size) || size != kBytes)
        throw std::runtime_error("HMAC-SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string deriveKey(std::string_view password, std::string_view salt, unsigned iterations)
{
    std::string key(kBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), length(password), bytes(salt), length(salt), static_cast<int>(iterations),
                          EVP_sha256(), static_cast<int>(key.size()), reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA-256 failed");
    return key;
}

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), length(out)) != 1)
        throw std::runtime_error("the system gave no random numbers");
    return out;
}

} // namespace kalvet::message_authentication
