#include "data/history/change_history.h"

#include "data/session/connection.h"

namespace kalvet::change_history {

namespace {

std::optional<std::string> valueOrNull(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

SessionVariables identityVariables(const OperatorIdentity& identity)
{
    return {{"kalvet_os_user", valueOrNull(identity.osUser)},
            {"kalvet_computer", valueOrNull(identity.computer)},
            {"kalvet_version", valueOrNull(identity.version)}};
}

void markRestoredFrom(Connection& connection, const std::optional<std::string>& key)
{
    connection.execute(sessionVariablesStatement(connection.handle(), {{"kalvet_restored_from", key}}));
}

} // namespace kalvet::change_history
