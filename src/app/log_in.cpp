#include "app/log_in.h"

#include "data/session/connection.h"

namespace kalvet {

bool logIn(Connection& connection, const CredentialsPrompt& ask)
{
    for (;;) {
        try {
            connection.connect();
            return true;
        } catch (const CredentialsNeededError& needed) {
            std::optional<Credentials> given = ask(needed.request());
            if (!given)
                return false;
            connection.setCredentials(std::move(*given));
        }
    }
}

} // namespace kalvet
