// A stand-in for the desktop's opener in the window tests of the Windows build (where the opener
// is a program, not a shell script). Copied into a test's folder as NAME.exe beside NAME.cfg,
// which holds "EXIT-CODE SLEEP-MILLISECONDS". It appends its argument in UTF-8 and a line break to
// opened.txt in its folder, sleeps, and exits with the code.
#include "stand_in.h"

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

} // namespace

int main()
{
    const std::wstring stem = stand_in::ownStem();
    if (stem.empty())
        return 100;
    const std::wstring folder = stem.substr(0, stem.find_last_of(L"\\/") + 1);
    int settings[2] = {}; // exit code, sleep in milliseconds
    if (!stand_in::readSettings(stem, settings, 2))
        return 101;
    const int code = settings[0];
    const int sleepMs = settings[1];

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + utf8(argv[i]);
    LocalFree(argv);
    FILE* record = _wfopen((folder + L"opened.txt").c_str(), L"ab");
    if (record == nullptr)
        return 102;
    std::fprintf(record, "%s\n", line.c_str());
    std::fclose(record);

    Sleep(static_cast<DWORD>(sleepMs));
    return code;
}
