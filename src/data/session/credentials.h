#pragma once

#include "data/session/error.h"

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

/// The settings ask the operator for the account and password, and none was given yet, or the
/// server refused the one given. A statement that needed the connection ends with it; the window
/// asks before the operator's next action (see Connection::needsCredentials). The message is the
/// refusal, or says that no one has logged in.
class CredentialsNeededError : public DbError {
public:
    explicit CredentialsNeededError(CredentialsRequest request)
        : DbError(ErrorCategory::Connection,
                  request.refusal.empty() ? "Вход в базу данных не выполнен: нужны имя учётной записи и пароль."
                                          : request.refusal),
          m_request(std::move(request))
    {}

    const CredentialsRequest& request() const { return m_request; }

private:
    CredentialsRequest m_request;
};

} // namespace kalvet
