// The client library can log in to MySQL 8.0's accounts: their default method,
// caching_sha2_password, and sha256_password are found by name. The Windows build ships no plugin
// folder, so there they must be in the library itself: the client is pointed at an empty plugin
// folder first, where no plugin file could be loaded from. On Linux they are the files Debian's
// client library brings, in its own folder.
#include <mysql.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// MYSQL_CLIENT_AUTHENTICATION_PLUGIN of mysql/client_plugin.h, which Debian's client library's
// headers cannot include (it includes ma_compress.h, which they do not hold); mysql.h declares
// the rest.
constexpr int kAuthenticationPlugin = 2;

struct MysqlCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};

TEST(LoginMethods, MySqlEightsLoginMethodsAreFoundByName)
{
    std::unique_ptr<MYSQL, MysqlCloser> handle(mysql_init(nullptr));
    ASSERT_TRUE(handle);
#ifdef _WIN32
    const std::filesystem::path empty
        = std::filesystem::temp_directory_path() / ("kalvet-no-plugins-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(empty);
    ASSERT_TRUE(std::filesystem::is_empty(empty));
    const std::string folder = empty.generic_string();
    ASSERT_EQ(mysql_options(handle.get(), MYSQL_PLUGIN_DIR, folder.c_str()), 0);
#endif
    for (const char* name : {"caching_sha2_password", "sha256_password", "mysql_native_password"}) {
        SCOPED_TRACE(name);
        const st_mysql_client_plugin* plugin = mysql_client_find_plugin(handle.get(), name, kAuthenticationPlugin);
        ASSERT_NE(plugin, nullptr) << mysql_error(handle.get());
        EXPECT_STREQ(plugin->name, name);
        EXPECT_EQ(plugin->type, kAuthenticationPlugin);
    }
#ifdef _WIN32
    std::filesystem::remove(empty);
#endif
}

} // namespace
