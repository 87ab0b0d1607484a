#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kalvet {

/// The account and password the operator gives when the settings hold none. The password stays
/// in memory: it is never written, shown or logged.
struct Credentials {
    std::string user;
    std::string password;
};

/// What the operator is asked for the connection.
struct CredentialsRequest {
    std::string user;     ///< the account to suggest: the one given last, or the settings' own
    std::string server;   ///< where the connection goes, as the operator reads it
    std::string database; ///< the database it opens
    /// Empty at the first question; after a refusal, why the server refused the last answer.
    std::string refusal;
    /// The program has not been connected yet in this run.
    bool firstConnect = true;
};

/// Asks the operator for an account and its password; std::nullopt when they decline.
using CredentialsPrompt = std::function<std::optional<Credentials>(const CredentialsRequest&)>;

} // namespace kalvet
