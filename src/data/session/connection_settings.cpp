#include "data/session/connection_settings.h"

#include "base/text.h"
#include "base/utf8.h"
#include "data/session/error.h"
#include "platform/read_only_file.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace kalvet {

namespace {

// Blanks around names and values; a CR is left at each line's end by files written on Windows.
std::string_view trim(std::string_view s)
{
    return trimmed(s, " \t\r");
}

// Option names treat '-' and '_' alike and ignore case.
std::string normalizedKey(std::string_view key)
{
    std::string out;
    for (char c : key)
        out += c == '_' ? '-' : asciiLower(c);
    return out;
}

class Parser {
public:
    Parser(std::string_view origin) : m_origin(origin) {}

    [[noreturn]] void fail(int line, const std::string& what) const
    {
        throw DbError(ErrorCategory::Configuration,
                      "The connection settings file \"" + std::string(m_origin) + "\" is malformed at line "
                          + std::to_string(line) + ": " + what + ".");
    }

    // A value: optionally quoted; unquoted values end at a '#' comment; escapes as in my.cnf.
    std::string value(std::string_view raw, int line) const
    {
        raw = trim(raw);
        std::string out;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            std::size_t i = 1;
            for (; i < raw.size() && raw[i] != quote; ++i)
                appendEscaped(out, raw, i);
            if (i >= raw.size())
                fail(line, "a quoted value is not closed");
            std::string_view after = trim(raw.substr(i + 1));
            if (!after.empty() && after.front() != '#')
                fail(line, "unexpected text after a quoted value");
            return out;
        }
        const std::size_t comment = raw.find('#');
        if (comment != std::string_view::npos)
            raw = trim(raw.substr(0, comment));
        for (std::size_t i = 0; i < raw.size(); ++i)
            appendEscaped(out, raw, i);
        return out;
    }

private:
    static void appendEscaped(std::string& out, std::string_view raw, std::size_t& i)
    {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i];
            return;
        }
        switch (raw[++i]) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 's': out += ' '; break;
        case '\\': out += '\\'; break;
        default:
            out += '\\';
            out += raw[i];
            break;
        }
    }

    std::string_view m_origin;
};

// A switch as MySQL's own clients read it; a bare key switches on. Anything else is an error
// rather than a silent "off".
std::optional<bool> parseFlag(const std::string& value)
{
    const std::string v = asciiLowerCase(value);
    if (v.empty() || v == "1" || v == "on" || v == "true" || v == "yes")
        return true;
    if (v == "0" || v == "off" || v == "false" || v == "no")
        return false;
    return std::nullopt;
}

struct Option {
    int line;
    std::string key, value;
    bool fromKalvet;
    bool hasValue; ///< "key=value", as against a bare "key"
};

std::vector<Option> readOptions(std::string_view text, const Parser& parser)
{
    // A byte order mark, as Windows editors may write it before the first line.
    if (text.starts_with(kUtf8ByteOrderMark))
        text.remove_prefix(kUtf8ByteOrderMark.size());

    bool inClient = false, inKalvet = false, inGroup = false;
    std::vector<Option> options;

    int lineNumber = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        ++lineNumber;
        start = end + 1;

        // The client library reads every value up to its first zero byte: a value holding one
        // would be cut short without a word (a file saved as UTF-16 is full of them).
        if (line.find('\0') != std::string_view::npos)
            parser.fail(lineNumber,
                        "the line holds a zero byte (NUL), which no setting may contain; save the file "
                        "as plain text (UTF-8)");
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '!')
            parser.fail(lineNumber, "include directives are not supported");
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos || !trim(line.substr(close + 1)).empty())
                parser.fail(lineNumber, "a group name must be written as [name]");
            const std::string group = normalizedKey(trim(line.substr(1, close - 1)));
            inGroup = true;
            inClient = group == "client";
            inKalvet = group == "kalvet";
            continue;
        }
        if (!inGroup)
            parser.fail(lineNumber, "an option stands before the first [group]");

        const std::size_t eq = line.find('=');
        const std::string key = normalizedKey(trim(line.substr(0, eq)));
        if (key.empty())
            parser.fail(lineNumber, "an option has no name");
        const std::string value
            = eq == std::string_view::npos ? std::string() : parser.value(line.substr(eq + 1), lineNumber);
        if (inClient || inKalvet)
            options.push_back({lineNumber, key, value, inKalvet, eq != std::string_view::npos});
    }

    return options;
}

// The settings that take a whole number, by key; nullptr for other keys.
unsigned* numberSetting(ConnectionSettings& settings, const std::string& key)
{
    if (key == "port")
        return &settings.port;
    if (key == "connect-timeout")
        return &settings.connectTimeoutSeconds;
    if (key == "read-timeout")
        return &settings.readTimeoutSeconds;
    if (key == "write-timeout")
        return &settings.writeTimeoutSeconds;
    return nullptr;
}

// A dotted IPv4 address: four numbers from 0 to 255.
bool isIpv4Address(std::string_view text)
{
    int parts = 0;
    for (std::size_t from = 0; from <= text.size(); ++parts) {
        const std::size_t dot = std::min(text.find('.', from), text.size());
        const std::string_view part = text.substr(from, dot - from);
        const std::optional<unsigned> n = parseInteger<unsigned>(part);
        if (!n || *n > 255 || part.size() > 3)
            return false;
        from = dot + 1;
    }
    return parts == 4;
}

// How many 16-bit groups the colon-separated hexadecimal groups of text stand for (a dotted IPv4
// address at the end, where allowed, for two); -1 when one is malformed; 0 for an empty text.
int ipv6Groups(std::string_view text, bool mayEndInIpv4)
{
    if (text.empty())
        return 0;
    int count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        const bool last = colon == std::string_view::npos;
        const std::string_view group = text.substr(start, last ? text.npos : colon - start);
        if (last && mayEndInIpv4 && group.find('.') != std::string_view::npos)
            return isIpv4Address(group) ? count + 2 : -1;
        if (group.empty() || group.size() > 4
            || group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            return -1;
        ++count;
        if (last)
            return count;
        start = colon + 1;
    }
}

// An IPv6 address in its text forms: eight groups of one to four hexadecimal digits separated by
// ':', or fewer with one "::" standing for those left out; the last two groups may be written as
// a dotted IPv4 address, and a zone ("%eth0") may follow.
bool isIpv6Address(std::string_view text)
{
    if (const std::size_t zone = text.find('%'); zone != std::string_view::npos) {
        if (zone + 1 == text.size())
            return false;
        text = text.substr(0, zone);
    }
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos)
        return ipv6Groups(text, true) == 8;
    if (text.find("::", gap + 1) != std::string_view::npos)
        return false;
    const int before = ipv6Groups(text.substr(0, gap), false);
    const int after = ipv6Groups(text.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

} // namespace

std::optional<std::vector<ServerAddress>> parseServerList(std::string_view host, unsigned defaultPort)
{
    std::vector<ServerAddress> servers;
    if (trimmed(host, " \t").empty()) {
        servers.push_back({std::string(), defaultPort});
        return servers;
    }
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t comma = host.find(',', start);
        if (comma == std::string_view::npos)
            comma = host.size();
        const std::string_view entry = trimmed(host.substr(start, comma - start), " \t");
        start = comma + 1;
        if (entry.empty())
            return std::nullopt;
        ServerAddress server{std::string(entry), defaultPort};
        // "[address]:port" for IPv6; a bare IPv6 address (more than one colon) takes no port.
        std::size_t colon = std::string_view::npos;
        if (entry.front() == '[') {
            const std::size_t close = entry.find(']');
            if (close == std::string_view::npos || !isIpv6Address(entry.substr(1, close - 1)))
                return std::nullopt;
            server.host = std::string(entry.substr(1, close - 1));
            if (close + 1 < entry.size()) {
                if (entry[close + 1] != ':')
                    return std::nullopt;
                colon = close + 1;
            }
        } else if (entry.find(':') == entry.rfind(':')) {
            colon = entry.find(':');
            if (colon != std::string_view::npos)
                server.host = std::string(trimmed(entry.substr(0, colon), " \t"));
        } else if (!isIpv6Address(entry)) {
            // Several colons: only an IPv6 address, never "host::port" or "host:port:port".
            return std::nullopt;
        }
        if (colon != std::string_view::npos) {
            const std::optional<unsigned> port = parseInteger<unsigned>(trimmed(entry.substr(colon + 1), " \t"));
            if (!port || *port == 0 || *port > 65535 || server.host.empty())
                return std::nullopt;
            server.port = *port;
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

bool isFullUtf8(std::string_view characterSet)
{
    return asciiLowerCase(characterSet) == "utf8mb4";
}

ConnectionSettings parseConnectionSettings(std::string_view text, std::string_view origin)
{
    Parser parser(origin);
    ConnectionSettings settings;
    const std::vector<Option> options = readOptions(text, parser);
    // Whether the file names the account and gives its password; the last mention counts.
    enum class PasswordGiven { No, Yes, Ask } password = PasswordGiven::No;
    bool userNamed = false;
    // Keys from [client] first, then [kalvet] over them.
    for (bool kalvetPass : {false, true}) {
        for (const Option& o : options) {
            if (o.fromKalvet != kalvetPass)
                continue;
            if (o.key == "host") {
                if (!parseServerList(o.value, 0))
                    parser.fail(o.line,
                                "\"host\" must be one server or a list \"host1:port1,host2:port2\" (ports from "
                                "1 to 65535; an IPv6 address with a port as [address]:port), not \""
                                    + o.value + "\"");
                settings.host = o.value;
            } else if (o.key == "socket")
                settings.socket = o.value;
            else if (o.key == "user") {
                settings.user = o.value;
                userNamed = true;
            } else if (o.key == "password") {
                settings.password = o.value;
                password = o.hasValue ? PasswordGiven::Yes : PasswordGiven::Ask;
            } else if (o.key == "database")
                settings.database = o.value;
            else if (o.key == "default-character-set") {
                // The program reads and writes UTF-8: any other character set of the connection
                // turns the Cyrillic texts of every saved row into question marks.
                if (!isFullUtf8(o.value))
                    parser.fail(
                        o.line,
                        "\"default-character-set\" must be utf8mb4 (full UTF-8), not \"" + o.value
                            + "\": with another one the Cyrillic texts of every saved row would turn into \"?\"");
                settings.characterSet = "utf8mb4";
            } else if (unsigned* number = numberSetting(settings, o.key)) {
                const std::optional<unsigned> value = parseInteger<unsigned>(o.value);
                if (!value)
                    parser.fail(o.line, "\"" + o.key + "\" must be a whole number");
                // 0 leaves the port to the client library's default, as MySQL's own clients do.
                if (o.key == "port" && *value > 65535)
                    parser.fail(o.line, "\"port\" must be a port number from 1 to 65535, not " + o.value);
                *number = *value;
                // A connect without a time limit would wait for ever on a server that accepts and
                // never answers: 0 means the default here.
                if (o.key == "connect-timeout" && *value == 0)
                    *number = kDefaultConnectTimeoutSeconds;
            } else if (o.key == "ssl" || o.key == "ssl-verify-server-cert") {
                const std::optional<bool> on = parseFlag(o.value);
                if (!on)
                    parser.fail(o.line,
                                "\"" + o.key + "\" must be 1 or 0, on or off, true or false, yes or no, not \""
                                    + o.value + "\"");
                (o.key == "ssl" ? settings.tls.enabled : settings.tls.verifyServerCert) = *on;
            } else if (o.key == "ssl-ca")
                settings.tls.ca = o.value, settings.tls.enabled = true;
            else if (o.key == "ssl-capath")
                settings.tls.caPath = o.value, settings.tls.enabled = true;
            else if (o.key == "ssl-cert")
                settings.tls.cert = o.value, settings.tls.enabled = true;
            else if (o.key == "ssl-key")
                settings.tls.key = o.value, settings.tls.enabled = true;
            else if (o.key == "ssl-cipher")
                settings.tls.cipher = o.value, settings.tls.enabled = true;
            // Other client options are meant for other programs reading [client]: ignored.
        }
    }
    // Nothing to log in with: the operator says who they are (a desktop several operators share).
    settings.askCredentials = password == PasswordGiven::Ask || (password == PasswordGiven::No && !userNamed);
    if (settings.askCredentials && !userNamed)
        settings.user.clear();
    return settings;
}

namespace {

/// The largest settings file read: a real one is a few lines.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// The file's text; std::nullopt when there is no file.
std::optional<std::string> readSettingsFile(const std::string& path)
{
    const auto failure = [&](const std::string& reason) {
        return DbError(ErrorCategory::Configuration,
                       "Cannot read the connection settings file \"" + path + "\": " + reason + ".");
    };
    try {
        // A pipe or a device could keep the start waiting forever: only a regular file is read
        // (a link to one included).
        RegularFile opened = openRegularFile(path);
        if (!opened.file)
            throw failure(std::string("it is ") + fileKindText(opened.kind) + ", not a regular file");
        ReadOnlyFile& file = *opened.file;
        const auto tooLarge = [&] {
            return failure("it is larger than " + std::to_string(kMaxSettingsFileBytes >> 20)
                           + " MB, more than a settings file can be");
        };
        if (file.size() > kMaxSettingsFileBytes)
            throw tooLarge();
        std::string content;
        char buffer[4096];
        while (const std::size_t n = file.read(buffer, sizeof buffer)) {
            content.append(buffer, n);
            if (content.size() > kMaxSettingsFileBytes)
                throw tooLarge();
        }
        return content;
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw failure(error.code().message());
    }
}

} // namespace

ConnectionSettings loadConnectionSettings(const std::string& path)
{
    const std::optional<std::string> text = readSettingsFile(path);
    return text ? parseConnectionSettings(*text, path) : ConnectionSettings{};
}

ProgramSettings loadProgramSettings(const std::string& path)
{
    ProgramSettings settings;
    const std::optional<std::string> text = readSettingsFile(path);
    if (!text)
        return settings;
    for (const Option& o : readOptions(*text, Parser(path)))
        if (o.fromKalvet && o.key == "manual")
            settings.manualPath = o.value;
    return settings;
}

} // namespace kalvet
