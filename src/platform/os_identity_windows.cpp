#include "platform/os_identity.h"

#include <windows.h>

#include <lmcons.h>

namespace kalvet {

namespace {

std::string utf8Of(const wchar_t* text, DWORD length)
{
    if (length == 0)
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace

std::string osUserName()
{
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1; // in characters, the terminating zero counted on return
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return utf8Of(name, size - 1);
}

std::string computerName()
{
    // The DNS name (as the network knows the desktop), else the NetBIOS name.
    wchar_t name[256];
    DWORD size = 256;
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return utf8Of(name, size);
    size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size))
        return utf8Of(name, size);
    return {};
}

} // namespace kalvet
