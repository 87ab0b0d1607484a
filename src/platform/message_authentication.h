#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvet {

/// Proof that data was written by someone who knows a secret, with the system's own cryptography
/// (OpenSSL's libcrypto on POSIX, CNG on Windows). Keys and codes are raw bytes.
namespace message_authentication {

/// Length of a key and of a code, in bytes.
inline constexpr std::size_t kBytes = 32;

/// HMAC-SHA-256 of data under key.
std::string code(std::string_view key, std::string_view data);

/// A key derived from a password (PBKDF2-HMAC-SHA-256 over salt, iterations times), so that the
/// key proves knowledge of the password and the password cannot be read back from it.
std::string deriveKey(std::string_view password, std::string_view salt, unsigned iterations);

/// Bytes from the system's generator of cryptographic random numbers.
std::string randomBytes(std::size_t count);

/// Whether two codes are equal, compared in a time that does not tell where they differ.
bool sameCode(std::string_view a, std::string_view b);

} // namespace message_authentication

} // namespace kalvet
