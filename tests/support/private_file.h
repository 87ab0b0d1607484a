#pragma once

#include <string>
#include <string_view>

namespace kalvet::test {

/// What keeps a file of personal data from the other accounts of the computer fails to, the way
/// the program keeps its journal of unsaved work; empty when nothing does. POSIX: the file must be
/// of mode 0600 in a folder of mode 0700. Windows: the file must not hold plainText as it is (it is
/// encrypted for the user).
std::string privacyFault(const std::string& path, std::string_view plainText);

/// Makes folder the user's data folder of this process, where the program keeps its journal
/// (XDG_DATA_HOME on POSIX, LOCALAPPDATA on Windows).
void useUserDataFolder(const std::string& folder);

} // namespace kalvet::test
