// A program the platform tests start. Into the folder named by KALVET_PROBE_RECORDS it writes:
//   place        the full path it was started from
//   arguments    the number of its arguments, then each on a line of its own
//   cwd          its working directory
//   environment  the value of KALVET_PROBE_VALUE
// With KALVET_PROBE_LINGER=1 it then writes "pid" and stays until a file "release" appears
// in that folder, then writes "done". It ends with the exit code KALVET_PROBE_EXIT_CODE gives
// (0 without it).
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::wstring environment(const wchar_t* name)
{
    const DWORD length = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return {};
    std::wstring value(length, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), length));
    return value;
}

void write(const fs::path& path, const std::wstring& text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), length, nullptr, nullptr);
    fs::path part = path;
    part += L".part";
    std::ofstream(part, std::ios::binary) << utf8;
    fs::rename(part, path); // readers see the whole file or none
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const fs::path records = environment(L"KALVET_PROBE_RECORDS");
    if (records.empty())
        return 2;

    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::wstring listed = std::to_wstring(count > 0 ? count - 1 : 0) + L"\n";
    for (int i = 1; i < count; ++i)
        listed += std::wstring(arguments[i]) + L"\n";
    ::LocalFree(arguments);

    wchar_t self[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    write(records / L"arguments", listed);
    write(records / L"cwd", fs::current_path().wstring());
    write(records / L"environment", environment(L"KALVET_PROBE_VALUE"));
    write(records / L"place", self);

    if (environment(L"KALVET_PROBE_LINGER") == L"1") {
        write(records / L"pid", std::to_wstring(::GetCurrentProcessId()));
        while (!fs::exists(records / L"release"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        write(records / L"done", L"done");
    }
    const std::wstring exitCode = environment(L"KALVET_PROBE_EXIT_CODE");
    return exitCode.empty() ? 0 : std::stoi(exitCode);
}
