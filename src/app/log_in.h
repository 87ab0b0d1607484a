#pragma once

#include "data/session/credentials.h"

namespace kalvet {

class Connection;

/// Connects, asking the operator for the account and password (ask) while the settings ask for
/// them and none was given or the server refused the one given; what was given is kept for the
/// connects that follow. False when the operator declined; any other failure to connect throws.
bool logIn(Connection& connection, const CredentialsPrompt& ask);

} // namespace kalvet
