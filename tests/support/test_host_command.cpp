// Commands of the build machine run from a test: output, errors and exit status apart and intact,
// arguments quoted, files shared through the paths both sides use, a command stopped in time. The
// same cases run natively and in a Windows build under Wine.
#include "host_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using namespace kalvet::test;
using std::chrono::seconds;

fs::path fromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

/// A fresh folder removed with the object.
struct Folder {
    explicit Folder(const std::string& stem) : path(freshTemporaryFolder(stem)) {}
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(HostCommand, KeepsOutputErrorsAndStatusApart)
{
    const HostResult result = runOnHost("printf 'a\\000b\\n\\377'; echo 'на stderr' >&2; exit 3", seconds(60));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, std::string("a\0b\n\xff", 5)); // byte for byte, NUL and all
    EXPECT_EQ(result.errors, "на stderr\n");

    const HostResult quiet = runOnHost("true", seconds(60));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.errors, "");
}

TEST(HostCommand, QuotedTextsArriveAsOneUnchangedArgument)
{
    for (const std::string text : {"plain", "", "two words", "it's", "'", "$HOME `id` $(id) \\ \" * ? ;|&<>",
                                   "Фамилия Имя", "line\nbreak", "\t-n"}) {
        const HostResult result = runOnHost("printf '%s' " + shellQuoted(text), seconds(60));
        EXPECT_EQ(result.status, 0) << text << result.errors;
        EXPECT_EQ(result.output, text) << text;
        const HostResult count = runOnHost("set -- " + shellQuoted(text) + "; echo $#", seconds(60));
        EXPECT_EQ(count.output, "1\n") << text;
    }
}

TEST(HostCommand, BothSidesSeeTheSameFiles)
{
    const Folder folder("kalvet-проба");
    const std::string host = hostPath(folder.path);
    EXPECT_EQ(host.front(), '/');
    EXPECT_EQ(host.find('\\'), std::string::npos);
    EXPECT_TRUE(fs::equivalent(localPath(host), folder.path));

    // Written here, read there.
    std::ofstream(folder.path / fromUtf8("здесь.txt"), std::ios::binary) << "отсюда";
    HostResult result = runOnHost("cat " + shellQuoted(host + "/здесь.txt"), seconds(60));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "отсюда");
    EXPECT_EQ(hostPath(folder.path / fromUtf8("здесь.txt")), host + "/здесь.txt");

    // Written there, read here.
    result = runOnHost("printf 'оттуда' >" + shellQuoted(host + "/там.txt"), seconds(60));
    EXPECT_EQ(result.status, 0) << result.errors;
    std::ifstream in(folder.path / fromUtf8("там.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "оттуда");

    EXPECT_TRUE(fs::exists(localPath("/bin/sh")));
    EXPECT_TRUE(fs::is_directory(localPath(KALVET_SOURCE_DIR "/tests/support")));
}

TEST(HostCommand, ACommandThatOverrunsIsStopped)
{
    const HostResult result = runOnHost("echo started; sleep 120; echo finished", seconds(1));
    EXPECT_EQ(result.status, 124);
    EXPECT_EQ(result.output, "started\n");
}

TEST(HostCommand, TemporaryFoldersAreFreshAndEmpty)
{
    const Folder first("kalvet-host-test");
    const Folder second("kalvet-host-test");
    EXPECT_NE(first.path, second.path);
    EXPECT_TRUE(fs::is_empty(first.path));
    EXPECT_TRUE(fs::is_empty(second.path));
    fs::path temporary = fs::temp_directory_path();
    if (!temporary.has_filename()) // Windows gives "Z:\tmp\"
        temporary = temporary.parent_path();
    EXPECT_EQ(first.path.parent_path(), temporary);
}

#ifdef _WIN32
TEST(HostCommand, APathTheMachineCannotSeeIsRefused)
{
    EXPECT_THROW(hostPath("C:\\windows"), std::runtime_error);
    EXPECT_EQ(hostPath("z:\\tmp\\a b"), "/tmp/a b");
    EXPECT_EQ(localPath("/tmp/a b"), fs::path("Z:\\tmp\\a b"));
}
#endif

} // namespace
