// libFuzzer target for the grid layout file parser. The first input byte picks the grid's column
// count, the rest is the file content. Besides crashes and hangs it aborts on broken invariants:
// calls out of order, titles holding line ends, bytes after Ctrl-Z changing the result, and widths
// that disagree with an independent reading of the width syntax.

#include "grid/grid_layout_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

/// Accepts only calls in load order: width then title for positions 0, 1, 2... inside the grid.
class CheckingSink final : public kalvet::GridColumnSink {
public:
    explicit CheckingSink(int columns) : m_columns(columns) {}

    int columnCount() const override { return m_columns; }

    void setColumnWidth(int position, int width) override
    {
        require(position == m_next && !m_widthSet && position < m_columns, "width out of order");
        m_widthSet = true;
        m_log += "w" + std::to_string(width) + "\n";
    }

    void setColumnTitle(int position, const std::string& title) override
    {
        require(position == m_next && m_widthSet, "title out of order");
        require(title.find_first_of("\r\n\x1A") == std::string::npos, "line end or Ctrl-Z in a title");
        require(title.size() <= kalvet::kMaxLayoutLineBytes, "title over the line limit");
        m_widthSet = false;
        ++m_next;
        m_log += "t" + title + "\n";
    }

    const std::string& log() const { return m_log; }
    int pairsSet() const { return m_next; }
    bool widthWithoutTitle() const { return m_widthSet; }

private:
    int m_columns;
    int m_next = 0;
    bool m_widthSet = false;
    std::string m_log;
};

/// The calls and the way the load ended, as one text to compare.
std::string load(std::string_view content, int columns)
{
    CheckingSink sink(columns);
    std::string ending;
    try {
        kalvet::applyGridLayout(content, sink);
        require(!sink.widthWithoutTitle(), "a width without its title");
        ending = "done";
    } catch (const kalvet::GridLayoutWidthError& e) {
        // what() is a C string and ends early at a NUL byte of the line.
        const std::string_view message = e.what();
        const bool whole = content.find('\0') == std::string_view::npos;
        require(!message.empty() && message.front() == '"', "width error message start");
        require(!whole || (message.size() >= 24 && message.substr(message.size() - 23) == "\" is an invalid integer"),
                "width error message end");
        require(sink.pairsSet() < columns, "width error where the grid has no column");
        require(!sink.widthWithoutTitle(), "a width without its title");
        ending = e.what();
    } catch (const kalvet::GridLayoutIndexError& e) {
        require(e.position() == columns && sink.pairsSet() == columns, "index error before the grid is full");
        ending = e.what();
    } catch (const kalvet::GridLayoutLineTooLongError& e) {
        ending = e.what();
    }
    return sink.log() + ending;
}

/// The width syntax read a second way, by a regular expression.
std::optional<int32_t> referenceWidth(const std::string& text)
{
    static const std::regex syntax("[ \\t]*([+-]?)(?:(?:\\$|[xX]|0[xX])([0-9A-Fa-f]+)|%([01]+)|&([0-7]+)|([0-9]+))");
    std::smatch match;
    if (!std::regex_match(text, match, syntax))
        return std::nullopt;
    const bool negative = match[1] == "-";
    const int groups[] = {2, 3, 4, 5};
    const int bases[] = {16, 2, 8, 10};
    const std::size_t maxDigits[] = {8, 32, 11, 10};
    for (int i = 0; i < 4; ++i) {
        if (!match[groups[i]].matched)
            continue;
        std::string digits = match[groups[i]];
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.size() > maxDigits[i])
            return std::nullopt;
        const unsigned long long magnitude = digits.empty() ? 0 : std::stoull(digits, nullptr, bases[i]);
        if (bases[i] == 10) {
            const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
            if (value < INT32_MIN || value > INT32_MAX)
                return std::nullopt;
            return static_cast<int32_t>(value);
        }
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto pattern = static_cast<uint32_t>(magnitude);
        return static_cast<int32_t>(negative ? 0u - pattern : pattern);
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int columns = data[0] % 48; // around the grid's 43 columns, none included
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string result = load(content, columns);
    require(load(content + '\x1A' + content, columns) == result, "bytes after Ctrl-Z changed the result");

    // Every line read as a width, as the reference reads it. The regular expression would recurse
    // too deep on long texts.
    for (std::size_t start = 0; start <= content.size();) {
        const std::size_t end = std::min(content.find_first_of("\r\n", start), content.size());
        const std::string line = content.substr(start, end - start);
        if (line.size() <= 256)
            require(kalvet::parseLayoutWidth(line) == referenceWidth(line), "width differs from the reference");
        start = end + 1;
    }
    return 0;
}
