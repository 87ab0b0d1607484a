// The operator's account and computer as the program tells the database server: the names the
// machine itself gives (its own commands `id -un` and `hostname`, run on the build machine, which
// is also the machine a Windows build runs on under Wine).
#include "platform/os_identity.h"

#include "host_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace kalvet;

namespace {

std::string hostAnswer(const std::string& command)
{
    const test::HostResult result = test::runOnHost(command, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 0) << result.errors;
    std::string text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TEST(OsIdentity, UserNameIsTheAccountTheProgramRunsUnder)
{
    const std::string name = osUserName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name, hostAnswer("id -un"));
}

TEST(OsIdentity, ComputerNameIsTheMachinesName)
{
    const std::string name = computerName();
    ASSERT_FALSE(name.empty());
    // Windows may give the name in capitals.
    EXPECT_EQ(lowerAscii(name), lowerAscii(hostAnswer("hostname")));
}
