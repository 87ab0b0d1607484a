#pragma once

#include <string>

namespace kalvet {

/// The name of the operating system's account the program runs under, as the system knows it
/// (UTF-8); empty when the system does not tell.
std::string osUserName();

/// The computer's name on the network (UTF-8); empty when the system does not tell.
std::string computerName();

} // namespace kalvet
