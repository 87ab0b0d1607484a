#include "grid/grid_layout_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using kalvet::GridColumnSink;
using kalvet::GridLayoutFileError;
using kalvet::GridLayoutIndexError;
using kalvet::GridLayoutLineTooLongError;
using kalvet::GridLayoutWidthError;

constexpr int kGridColumns = 43;

/// Records every call the loader makes, in order: "w<position>=<width>", "t<position>=<title>".
class RecordingSink final : public GridColumnSink {
public:
    explicit RecordingSink(int columns) : m_columns(columns) {}

    int columnCount() const override { return m_columns; }
    void setColumnWidth(int position, int width) override
    {
        m_log.push_back("w" + std::to_string(position) + "=" + std::to_string(width));
    }
    void setColumnTitle(int position, const std::string& title) override
    {
        m_log.push_back("t" + std::to_string(position) + "=" + title);
    }

    const std::vector<std::string>& log() const { return m_log; }

private:
    int m_columns;
    std::vector<std::string> m_log;
};

enum class Failure { None, File, Width, Index, LineTooLong };

/// What a load did: the calls it made and how it stopped.
struct Outcome {
    std::vector<std::string> log;
    Failure failure = Failure::None;
    std::string message;
};

Outcome runLoad(int columns, const std::function<void(GridColumnSink&)>& load)
{
    RecordingSink sink(columns);
    Outcome outcome;
    try {
        load(sink);
    } catch (const GridLayoutFileError& e) {
        outcome = {{}, Failure::File, e.what()};
    } catch (const GridLayoutWidthError& e) {
        outcome = {{}, Failure::Width, e.what()};
    } catch (const GridLayoutIndexError& e) {
        outcome = {{}, Failure::Index, e.what()};
    } catch (const GridLayoutLineTooLongError& e) {
        outcome = {{}, Failure::LineTooLong, e.what()};
    }
    outcome.log = sink.log();
    return outcome;
}

struct LayoutCase {
    std::string name;
    std::string content;
    std::vector<std::string> log;
    Failure failure = Failure::None;
    std::string message;
    int columns = kGridColumns;
};

LayoutCase loads(std::string name, std::string content, std::vector<std::string> log, int columns = kGridColumns)
{
    LayoutCase result;
    result.name = std::move(name);
    result.content = std::move(content);
    result.log = std::move(log);
    result.columns = columns;
    return result;
}

LayoutCase fails(std::string name, std::string content, std::vector<std::string> log, Failure failure,
                 std::string message, int columns = kGridColumns)
{
    LayoutCase result = loads(std::move(name), std::move(content), std::move(log), columns);
    result.failure = failure;
    result.message = std::move(message);
    return result;
}

void PrintTo(const LayoutCase& layoutCase, std::ostream* out)
{
    *out << layoutCase.name;
}

std::string widthMessage(const std::string& text)
{
    return '"' + text + "\" is an invalid integer";
}

LayoutCase widthAccepted(std::string name, const std::string& text, int32_t width)
{
    return loads("width_" + std::move(name), text + "\nT", {"w0=" + std::to_string(width), "t0=T"});
}

LayoutCase widthRejected(std::string name, const std::string& text)
{
    // what() is a C string: a message holding a NUL byte reads only up to it.
    return fails("width_" + std::move(name), text + "\nT", {}, Failure::Width, widthMessage(text).c_str());
}

/// A layout of `count` LF-ended pairs and the calls it makes.
struct Pairs {
    std::string content;
    std::vector<std::string> log;
};

Pairs pairs(int count)
{
    Pairs result;
    for (int k = 0; k < count; ++k) {
        const std::string position = std::to_string(k);
        result.content += std::to_string(50 + k) + "\nКолонка " + position + "\n";
        result.log.push_back("w" + position + "=" + std::to_string(50 + k));
        result.log.push_back("t" + position + "=Колонка " + position);
    }
    return result;
}

const std::vector<std::string> kTwoPairs = {"w0=100", "t0=A", "w1=200", "t1=B"};

std::vector<LayoutCase> layoutCases()
{
    const Pairs all = pairs(kGridColumns);
    const std::string longTitle(kalvet::kMaxLayoutLineBytes, 'T');
    const std::string overlongLine(kalvet::kMaxLayoutLineBytes + 1, '1');

    std::vector<LayoutCase> cases = {
        // Width syntax: accepted.
        widthAccepted("decimal", "120", 120),
        widthAccepted("leading_blank", " 120", 120),
        widthAccepted("leading_blanks_and_tabs", " \t \t120", 120),
        widthAccepted("plus_sign", "+120", 120),
        widthAccepted("minus_one_default_width", "-1", -1),
        widthAccepted("zero", "0", 0),
        widthAccepted("minus_zero", "-0", 0),
        widthAccepted("blanks_then_sign", "\t -5", -5),
        widthAccepted("many_leading_zeros", "000000000000000000000000000120", 120),
        widthAccepted("int32_max", "2147483647", INT32_MAX),
        widthAccepted("int32_min", "-2147483648", INT32_MIN),
        widthAccepted("dollar_hex", "$1F", 31),
        widthAccepted("dollar_hex_lower_case", "$1f", 31),
        widthAccepted("x_hex", "x1A", 26),
        widthAccepted("upper_x_hex", "X1a", 26),
        widthAccepted("zero_x_hex", "0x10", 16),
        widthAccepted("zero_upper_x_hex", "0X10", 16),
        widthAccepted("binary", "%101", 5),
        widthAccepted("octal", "&17", 15),
        widthAccepted("minus_hex", "-$10", -16),
        widthAccepted("blank_plus_zero_x_max", " +0x7FFFFFFF", INT32_MAX),
        widthAccepted("hex_leading_zeros", "$00000000000FF", 255),
        widthAccepted("hex_high_bit_is_int32_min", "$80000000", INT32_MIN),
        widthAccepted("hex_all_ones_is_minus_one", "$FFFFFFFF", -1),
        widthAccepted("binary_all_ones_is_minus_one", "%" + std::string(32, '1'), -1),
        widthAccepted("octal_all_ones_is_minus_one", "&37777777777", -1),
        widthAccepted("minus_hex_all_ones_is_one", "-$FFFFFFFF", 1),

        // Width syntax: rejected.
        widthRejected("empty", ""),
        widthRejected("only_blanks", " \t "),
        widthRejected("trailing_blank", "120 "),
        widthRejected("trailing_tab", "120\t"),
        widthRejected("inner_blank", "1 2"),
        widthRejected("blank_after_sign", "- 1"),
        widthRejected("blank_after_prefix", "$ 1F"),
        widthRejected("letter_after_digits", "12a"),
        widthRejected("hex_digits_without_prefix", "1F"),
        widthRejected("letters", "abc"),
        widthRejected("two_signs", "+-1"),
        widthRejected("double_minus", "--1"),
        widthRejected("sign_after_prefix", "$-1"),
        widthRejected("bare_minus", "-"),
        widthRejected("bare_plus", "+"),
        widthRejected("bare_dollar", "$"),
        widthRejected("bare_x", "x"),
        widthRejected("bare_zero_x", "0x"),
        widthRejected("bare_percent", "%"),
        widthRejected("bare_ampersand", "&"),
        widthRejected("hex_digit_out_of_range", "$1G"),
        widthRejected("zero_x_digit_out_of_range", "0x1G"),
        widthRejected("binary_digit_two", "%102"),
        widthRejected("octal_digit_eight", "&8"),
        widthRejected("zero_before_zero_x", "00x10"),
        widthRejected("zero_b_binary_prefix", "0b101"),
        widthRejected("exponent", "1e3"),
        widthRejected("decimal_point", "1.5"),
        widthRejected("decimal_comma", "1,5"),
        widthRejected("above_int32_max", "2147483648"),
        widthRejected("below_int32_min", "-2147483649"),
        widthRejected("hex_above_32_bits", "$100000000"),
        widthRejected("binary_above_32_bits", "%1" + std::string(32, '0')),
        widthRejected("octal_above_32_bits", "&40000000000"),
        widthRejected("twenty_digits", "99999999999999999999"),
        widthRejected("vertical_tab_before", "\v120"),
        widthRejected("no_break_space_before",
                      "\xC2\xA0"
                      "120"),
        widthRejected("fullwidth_digits", "１２０"),
        widthRejected("nul_after_digits", std::string("12\0", 3)),

        // Whole files.
        loads("empty_file", "", {}),
        loads("ctrl_z_only", "\x1A", {}),
        loads("ctrl_z_first",
              "\x1A"
              "100\nA",
              {}),
        loads("ctrl_z_in_title",
              "100\nAB\x1A"
              "C\n200\nD",
              {"w0=100", "t0=AB"}),
        loads("ctrl_z_in_width",
              "1\x1A"
              "00\nA",
              {"w0=1", "t0="}),
        loads("ctrl_z_after_width_line",
              "100\n\x1A"
              "A",
              {"w0=100", "t0="}),
        loads("blank_line_after_ctrl_z_never_read", "100\nA\n\x1A\n", {"w0=100", "t0=A"}),
        loads("lf_line_ends", "100\nA\n200\nB\n", kTwoPairs),
        loads("crlf_line_ends", "100\r\nA\r\n200\r\nB\r\n", kTwoPairs),
        loads("cr_line_ends", "100\rA\r200\rB\r", kTwoPairs),
        loads("no_final_line_end", "100\nA\n200\nB", kTwoPairs),
        loads("mixed_line_ends", "100\r\nA\n200\rB", kTwoPairs),
        loads("lf_cr_is_two_line_ends", "100\n\r200\nB", {"w0=100", "t0=", "w1=200", "t1=B"}),
        loads("cr_cr_is_two_line_ends", "100\r\r200\rB", {"w0=100", "t0=", "w1=200", "t1=B"}),
        loads("empty_title_line", "100\r\n\r\n200\r\nB", {"w0=100", "t0=", "w1=200", "t1=B"}),
        loads("odd_line_count", "100\nA\n200", {"w0=100", "t0=A", "w1=200", "t1="}),
        loads("odd_line_count_with_line_end", "100\nA\n200\n", {"w0=100", "t0=A", "w1=200", "t1="}),
        loads("title_of_blanks", "100\n   \n", {"w0=100", "t0=   "}),
        loads("title_of_tab_and_blank", "100\n\t \n", {"w0=100", "t0=\t "}),
        loads("title_bytes_unchanged", "220\n  Ф.И.О.\t \n", {"w0=220", "t0=  Ф.И.О.\t "}),
        loads("title_that_reads_as_number", "100\n200\n", {"w0=100", "t0=200"}),
        // A byte order mark, as Windows editors may write it, is skipped at the start only.
        loads("byte_order_mark",
              "\xEF\xBB\xBF"
              "100\nA\n",
              {"w0=100", "t0=A"}),
        loads("byte_order_mark_only", "\xEF\xBB\xBF", {}),
        loads("byte_order_mark_in_a_title_is_text",
              "100\n\xEF\xBB\xBF"
              "A",
              {"w0=100",
               "t0=\xEF\xBB\xBF"
               "A"}),
        fails("byte_order_mark_after_the_start",
              "100\nA\n\xEF\xBB\xBF"
              "200\nB\n",
              {"w0=100", "t0=A"}, Failure::Width,
              widthMessage("\xEF\xBB\xBF"
                           "200")),
        fails("two_byte_order_marks",
              "\xEF\xBB\xBF\xEF\xBB\xBF"
              "100\nA\n",
              {}, Failure::Width,
              widthMessage("\xEF\xBB\xBF"
                           "100")),
        fails("blank_line_before_last_column", "100\nA\n\n", {"w0=100", "t0=A"}, Failure::Width, widthMessage("")),
        fails("invalid_width_keeps_set_columns", "100\nA\n200\nB\nwide\nC\n", kTwoPairs, Failure::Width,
              widthMessage("wide")),
        loads("exactly_43_pairs", all.content, all.log),
        loads("exactly_43_pairs_no_final_line_end", all.content.substr(0, all.content.size() - 1), all.log),
        fails("pair_after_43", all.content + "100\nЛишняя\n", all.log, Failure::Index, "List index (43) out of bounds"),
        fails("blank_line_after_43_pairs", all.content + "\n", all.log, Failure::Index,
              "List index (43) out of bounds"),
        fails("invalid_width_after_43_pairs", all.content + "wide", all.log, Failure::Index,
              "List index (43) out of bounds"),
        fails("more_pairs_than_two_columns", "100\nA\n200\nB\n300\nC\n", kTwoPairs, Failure::Index,
              "List index (2) out of bounds", 2),
        fails("no_columns", "100\nA\n", {}, Failure::Index, "List index (0) out of bounds", 0),
        loads("no_columns_empty_file", "", {}, 0),
        loads("title_at_line_limit", "100\n" + longTitle + "\r\n200\nB",
              {"w0=100", "t0=" + longTitle, "w1=200", "t1=B"}),
        fails("title_over_line_limit", "100\nA\n200\n" + longTitle + "T\n", {"w0=100", "t0=A", "w1=200"},
              Failure::LineTooLong, "Line 4 of the layout file is longer than 65536 bytes"),
        fails("width_over_line_limit", overlongLine + "\nA", {}, Failure::LineTooLong,
              "Line 1 of the layout file is longer than 65536 bytes"),
        loads("ctrl_z_ends_an_overlong_line_in_time", "1\n" + longTitle + "\x1A" + overlongLine,
              {"w0=1", "t0=" + longTitle}),
    };

    // Line ends and a Ctrl-Z falling on the edges of the blocks the file is read in.
    for (std::size_t length : {4092u, 4093u, 4094u, 4095u, 10000u}) {
        const std::string title(length, 'T');
        const std::string suffix = std::to_string(length);
        cases.push_back(loads("crlf_near_block_edge_" + suffix, "1\n" + title + "\r\n2\r\nB",
                              {"w0=1", "t0=" + title, "w1=2", "t1=B"}));
        cases.push_back(
            loads("cr_near_block_edge_" + suffix, "1\n" + title + "\r2\rB", {"w0=1", "t0=" + title, "w1=2", "t1=B"}));
        cases.push_back(loads("ctrl_z_near_block_edge_" + suffix,
                              "1\n" + title
                                  + "\x1A"
                                    "\n2\nB",
                              {"w0=1", "t0=" + title}));
    }
    return cases;
}

/// A fresh folder for each test, removed afterwards.
class TempDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path base = std::filesystem::path(testing::TempDir());
        std::random_device random;
        for (int n = 0; m_dir.empty() && n < 100; ++n) {
            const std::filesystem::path dir = base / ("grid_layout_" + std::to_string(random()));
            if (std::filesystem::create_directory(dir))
                m_dir = dir;
        }
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path m_dir;
};

class GridLayoutCases : public TempDirTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(GridLayoutCases, fromMemoryAndFromFile)
{
    const LayoutCase& expected = GetParam();
    const std::string path = write("tablica.txt", expected.content);

    const Outcome fromMemory
        = runLoad(expected.columns, [&](GridColumnSink& sink) { kalvet::applyGridLayout(expected.content, sink); });
    const Outcome fromFile
        = runLoad(expected.columns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(path, sink); });

    for (const Outcome* outcome : {&fromMemory, &fromFile}) {
        SCOPED_TRACE(outcome == &fromMemory ? "applyGridLayout" : "loadGridLayoutFile");
        EXPECT_EQ(outcome->failure, expected.failure);
        EXPECT_EQ(outcome->message, expected.message);
        EXPECT_EQ(outcome->log, expected.log);
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, GridLayoutCases, testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return info.param.name; });

class GridLayoutFileAccess : public TempDirTest {};

TEST_F(GridLayoutFileAccess, missingFileIsFileNotFound)
{
    const std::string path = (m_dir / "tablica.txt").string();
    const Outcome outcome
        = runLoad(kGridColumns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(path, sink); });
    EXPECT_EQ(outcome.failure, Failure::File);
    EXPECT_EQ(outcome.message, "File not found");
    EXPECT_TRUE(outcome.log.empty());
}

// File permissions and descriptors as POSIX systems have them.
#ifndef _WIN32
std::string describe(const Outcome& outcome)
{
    const char* kinds[] = {"done", "file error", "width error", "index error", "line too long"};
    return std::string(kinds[static_cast<int>(outcome.failure)]) + ": " + outcome.message + "; "
        + std::to_string(outcome.log.size()) + " calls";
}

/// Runs the load in a child process as user "nobody", since file permissions do not bind root.
std::string describeAsNobody(const std::function<void(GridColumnSink&)>& load)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string text
            = setgid(65534) == 0 && setuid(65534) == 0 ? describe(runLoad(kGridColumns, load)) : "cannot drop root";
        const ssize_t written = ::write(channel[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
        text += " (child failed)";
    return text;
}

TEST_F(GridLayoutFileAccess, unreadableFileIsAccessDenied)
{
    const std::string path = write("tablica.txt", "100\nA\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const auto load = [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(path, sink); };

    const std::string seen = geteuid() == 0 ? describeAsNobody(load) : describe(runLoad(kGridColumns, load));
    EXPECT_EQ(seen, "file error: File access denied; 0 calls");
}

#endif

TEST_F(GridLayoutFileAccess, folderInPlaceOfFileIsNamed)
{
    const std::string path = (m_dir / "tablica.txt").string();
    std::filesystem::create_directory(path);
    const Outcome outcome
        = runLoad(kGridColumns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(path, sink); });
    EXPECT_EQ(outcome.failure, Failure::File);
    EXPECT_EQ(outcome.message, "The layout file \"" + path + "\" is a folder, not a regular file");
    EXPECT_TRUE(outcome.log.empty());
}

TEST_F(GridLayoutFileAccess, fileLargerThanTheLimitIsRefusedBeforeAnyColumnIsSet)
{
    std::string content = "100\nA\n";
    content += std::string(kalvet::kMaxLayoutFileBytes, '\n');
    const std::string path = write("tablica.txt", content);
    const Outcome outcome
        = runLoad(kGridColumns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(path, sink); });
    EXPECT_EQ(outcome.failure, Failure::File);
    EXPECT_EQ(outcome.message, "The layout file \"" + path + "\" is larger than 1 MB");
    EXPECT_TRUE(outcome.log.empty());
}

TEST_F(GridLayoutFileAccess, fileInPlaceOfFolderIsPathNotFound)
{
    const std::string file = write("plain", "100\nA\n");
    const Outcome outcome
        = runLoad(kGridColumns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(file + "/tablica.txt", sink); });
    EXPECT_EQ(outcome.failure, Failure::File);
    EXPECT_EQ(outcome.message, "Path not found");
}

#ifndef _WIN32
TEST_F(GridLayoutFileAccess, pipeAndDeviceAreRefusedAtOnceNamingWhatTheyAre)
{
    // A named pipe without a writer would keep the window waiting; /dev/zero never ends.
    const std::filesystem::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path zero = m_dir / "zero";
    std::filesystem::create_symlink("/dev/zero", zero);
    const struct {
        std::filesystem::path path;
        const char* kind;
    } cases[] = {{fifo, "a named pipe (FIFO)"}, {zero, "a device"}};
    for (const auto& c : cases) {
        const Outcome outcome
            = runLoad(kGridColumns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(c.path.string(), sink); });
        EXPECT_EQ(outcome.failure, Failure::File);
        EXPECT_EQ(outcome.message, "The layout file \"" + c.path.string() + "\" is " + c.kind + ", not a regular file");
        EXPECT_TRUE(outcome.log.empty());
    }
}

TEST_F(GridLayoutFileAccess, linkToAFileIsRead)
{
    const std::string target = write("layout",
                                     "\xEF\xBB\xBF"
                                     "100\r\nФИО\r\n");
    std::filesystem::create_symlink(target, m_dir / "tablica.txt");
    const Outcome outcome = runLoad(kGridColumns, [&](GridColumnSink& sink) {
        kalvet::loadGridLayoutFile((m_dir / "tablica.txt").string(), sink);
    });
    EXPECT_EQ(outcome.failure, Failure::None) << outcome.message;
    EXPECT_EQ(outcome.log, (std::vector<std::string>{"w0=100", "t0=ФИО"}));
}

std::size_t openDescriptorCount()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

TEST_F(GridLayoutFileAccess, fileIsClosedOnEveryWayOut)
{
    std::filesystem::create_directory(m_dir / "folder");
    const std::vector<std::pair<std::string, int>> loads = {
        {write("good", "100\nA\n"), kGridColumns},
        {write("bad_width", "100\nA\nwide\nB\n"), kGridColumns},
        {write("too_many", "100\nA\n200\nB\n"), 1},
        {write("too_long", std::string(kalvet::kMaxLayoutLineBytes + 1, 'T')), kGridColumns},
        {(m_dir / "folder").string(), kGridColumns}, // opens, then fails to read
    };
    const std::size_t before = openDescriptorCount();
    for (const auto& [path, columns] : loads) {
        runLoad(columns, [&](GridColumnSink& sink) { kalvet::loadGridLayoutFile(path, sink); });
        EXPECT_EQ(openDescriptorCount(), before) << path;
    }
}

#endif

TEST(GridLayoutSample, shippedSampleHas43PairsWithTitles)
{
    const std::string path = KALVET_SOURCE_DIR "/samples/tablica.txt";
    std::ifstream stream(path, std::ios::binary);
    ASSERT_TRUE(stream) << path;
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    EXPECT_NE(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << "starts with a byte-order mark";
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "has CR line ends";

    const int roomForMore = 2 * kGridColumns;
    RecordingSink sink(roomForMore);
    kalvet::loadGridLayoutFile(path, sink);

    ASSERT_EQ(sink.log().size(), 2u * kGridColumns);
    for (int k = 0; k < kGridColumns; ++k) {
        const std::string widthCall = sink.log()[2 * k];
        const std::string titleCall = sink.log()[2 * k + 1];
        const std::string prefix = std::to_string(k) + "=";
        ASSERT_EQ(widthCall.rfind("w" + prefix, 0), 0u) << widthCall;
        EXPECT_GT(std::stoi(widthCall.substr(prefix.size() + 1)), 0) << widthCall;
        ASSERT_EQ(titleCall.rfind("t" + prefix, 0), 0u) << titleCall;
        EXPECT_GT(titleCall.size(), prefix.size() + 1) << "empty title at position " << k;
    }
}

} // namespace
