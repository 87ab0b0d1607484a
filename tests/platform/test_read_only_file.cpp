/*
 * Tests ReadOnlyFile on real files: whole reads in blocks of several sizes, UTF-8 names, the error
 * codes of failed opens, telling folders and pipes from regular files, and moving. SetUp gives
 * each test a temporary folder of its own, and TearDown removes it with its content. Tests that
 * need a file make it with write(), which returns the UTF-8 path to open, and compare what
 * readAll() drains from it.
 */
#include "base/utf8_path.h"
#include "platform/read_only_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using kalvet::pathFromUtf8;
using kalvet::ReadOnlyFile;
using kalvet::utf8FromPath;

class ReadOnlyFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_folder = fs::temp_directory_path() / ("kalvet-base-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        // The error_code form reports a failure instead of throwing, so a folder that cannot be
        // removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    /// Writes a file under a UTF-8 name inside the test folder; its UTF-8 path.
    std::string write(const std::string& name, const std::string& content)
    {
        const fs::path path = m_folder / pathFromUtf8(name);
        // The name may hold folders, which the stream would not create.
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the content is written
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return utf8FromPath(path);
    }

    static std::string readAll(ReadOnlyFile& file, std::size_t block)
    {
        std::string content;
        std::string buffer(block, '\0');
        // A read of 0 bytes marks the end; a short read does not, and only the n bytes it gave are
        // appended.
        while (const std::size_t n = file.read(buffer.data(), buffer.size()))
            content.append(buffer, 0, n);
        return content;
    }

    fs::path m_folder;
};

TEST_F(ReadOnlyFileTest, ReadsWholeContentInBlocksOfAnySize)
{
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>(i % 251); // binary bytes, CR and LF among them
    const std::string path = write("data.bin", content);
    // 5000 bytes make 714 blocks of 7 and a rest of 2, or one of 4096 and a rest of 904; a block
    // of 100000 has room for the whole file.
    for (const std::size_t block : {1u, 7u, 4096u, 100000u}) {
        ReadOnlyFile file(path);
        EXPECT_TRUE(file.isRegularFile());
        EXPECT_EQ(readAll(file, block), content) << "block " << block;
    }
}

TEST_F(ReadOnlyFileTest, CyrillicFolderAndFileNamesWork)
{
    const std::string path = write("Оператор/Мои документы/Реестр/таблица.txt", "строка\r\n");
    ReadOnlyFile file(path);
    EXPECT_EQ(readAll(file, 64), "строка\r\n");
    EXPECT_EQ(utf8FromPath(pathFromUtf8(path)), path);
}

TEST_F(ReadOnlyFileTest, MissingFileOrFolderAndFileInPlaceOfFolderAreToldApart)
{
    write("plain.txt", "text");
    const struct {
        const char* path;
        std::errc error;
    } cases[] = {
        {"absent.txt", std::errc::no_such_file_or_directory},
        {"absent/folder/file.txt", std::errc::no_such_file_or_directory},
        {"plain.txt/file.txt", std::errc::not_a_directory},
        {"plain.txt/folder/file.txt", std::errc::not_a_directory},
    };
    for (const auto& c : cases) {
        try {
            ReadOnlyFile file(utf8FromPath(m_folder / c.path));
            ADD_FAILURE() << "opened " << c.path;
        } catch (const std::system_error& error) {
            // Comparing with std::errc goes through the generic condition, so one table can serve
            // the error codes of both systems.
            EXPECT_EQ(error.code(), c.error) << c.path;
        }
    }
}

TEST_F(ReadOnlyFileTest, FolderIsToldApart)
{
#ifdef _WIN32
    // Windows does not open folders as files at all.
    EXPECT_THROW(ReadOnlyFile(utf8FromPath(m_folder)), std::system_error);
#else
    ReadOnlyFile folder(utf8FromPath(m_folder));
    EXPECT_TRUE(folder.isFolder());
    EXPECT_FALSE(folder.isRegularFile());
#endif
}

#ifndef _WIN32
TEST_F(ReadOnlyFileTest, PipeWithoutWriterOpensAtOnceAndIsNoRegularFile)
{
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ReadOnlyFile file(fifo.string()); // would wait for a writer if opened blocking
    EXPECT_FALSE(file.isRegularFile());
    EXPECT_FALSE(file.isFolder());
}
#endif

TEST_F(ReadOnlyFileTest, MovedFromFileIsClosedOnce)
{
    const std::string path = write("a.txt", "abc");
    ReadOnlyFile first(path);
    ReadOnlyFile second(std::move(first));
    EXPECT_EQ(readAll(second, 2), "abc");
    ReadOnlyFile third(write("b.txt", "xyz"));
    // third gives up b.txt and takes over a.txt with its read position: it would read xyz if it
    // kept its own file, abc if the file were opened anew.
    third = std::move(second);
    EXPECT_EQ(readAll(third, 2), ""); // at its end already
}

} // namespace
