#pragma once

// A TCP proxy between the program and the test server that can lose a COMMIT on the way: it
// forwards the MySQL protocol unchanged, reading the client's packets to spot the statement
// COMMIT, and then, once, either drops the COMMIT itself or passes it on and drops the server's
// answer. Either way both connections are closed, as a broken network would leave them. And a
// port where no server answers at all.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kalvet::test {

// The few socket calls that differ between Winsock and POSIX sockets.
namespace proxy_socket {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNone = INVALID_SOCKET;

/// A TCP socket that no child process inherits.
inline Socket open()
{
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
inline Socket accept(Socket listener)
{
    return ::accept(listener, nullptr, nullptr);
}
inline void close(Socket s)
{
    ::closesocket(s);
}
inline int poll(pollfd* fds, unsigned long count, int timeoutMs)
{
    return ::WSAPoll(fds, count, timeoutMs);
}
inline long send(Socket s, const char* data, std::size_t size)
{
    return ::send(s, data, static_cast<int>(size), 0);
}
inline long receive(Socket s, char* data, std::size_t size)
{
    return ::recv(s, data, static_cast<int>(size), 0);
}

/// Winsock is used between start-up and clean-up calls, counted per process.
struct Library {
    Library()
    {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("Winsock cannot start");
    }
    ~Library() { ::WSACleanup(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};
#else
using Socket = int;
constexpr Socket kNone = -1;

/// A TCP socket that no child process inherits.
inline Socket open()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline Socket accept(Socket listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
inline void close(Socket s)
{
    ::close(s);
}
inline int poll(pollfd* fds, unsigned long count, int timeoutMs)
{
    return ::poll(fds, count, timeoutMs);
}
// MSG_NOSIGNAL: a peer that has gone gives an error, not SIGPIPE.
inline long send(Socket s, const char* data, std::size_t size)
{
    return ::send(s, data, size, MSG_NOSIGNAL);
}
inline long receive(Socket s, char* data, std::size_t size)
{
    return ::recv(s, data, size, 0);
}

struct Library {};
#endif

} // namespace proxy_socket

/// A TCP port on the local host where nothing listens: one the system hands out, given back at
/// once.
inline unsigned short closedPort()
{
    [[maybe_unused]] const proxy_socket::Library library; // Winsock, while the socket is used
    const proxy_socket::Socket s = proxy_socket::open();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool named = s != proxy_socket::kNone && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (s != proxy_socket::kNone)
        proxy_socket::close(s);
    if (!named)
        throw std::runtime_error("no port of the local host can be had");
    return ntohs(address.sin_port);
}

class TcpProxy {
public:
    enum class Mode { Pass, DropCommit, DropCommitAnswer };

    explicit TcpProxy(unsigned short upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_listener = proxy_socket::open();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener == proxy_socket::kNone
            || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (m_listener != proxy_socket::kNone)
                proxy_socket::close(m_listener);
            throw std::runtime_error("the proxy cannot listen");
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~TcpProxy()
    {
        m_stop = true;
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (std::thread& t : m_pipes)
            t.join();
        proxy_socket::close(m_listener);
    }

    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    unsigned short port() const { return m_port; }
    /// The next COMMIT is lost this way; afterwards the proxy passes everything again.
    void loseNextCommit(Mode mode) { m_mode = mode; }
    /// The connection is dropped instead of passing on the nth statement from now: a text query
    /// or a prepared statement's execution, counted over all connections; 0 never.
    void loseConnectionAtStatement(int n) { m_executionsLeft = n; }
    /// After the next COMMIT has passed and been answered, the connection is dropped at the
    /// client's next statement.
    void loseConnectionAfterNextCommit() { m_dropAfterCommit = true; }
    /// While set, new connections are closed at once.
    void refuseConnections(bool refuse) { m_refuse = refuse; }
    /// While set, nothing passes either way, on the connections there are and on new ones (which
    /// are accepted and never greeted): a server that has stopped answering.
    void stall(bool stalled) { m_stalled = stalled; }
    /// How many COMMITs were lost.
    int lostCommits() const { return m_lost; }
    /// How many locking reads (text queries ending in FOR UPDATE) passed.
    int lockingReads() const { return m_lockingReads; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (proxy_socket::poll(&p, 1, 50) <= 0)
                continue;
            const proxy_socket::Socket client = proxy_socket::accept(m_listener);
            if (client == proxy_socket::kNone)
                continue;
            if (m_refuse) {
                proxy_socket::close(client); // as if the server could not be reached
                continue;
            }
            const proxy_socket::Socket server = proxy_socket::open();
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_upstreamPort);
            if (server == proxy_socket::kNone
                || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                if (server != proxy_socket::kNone)
                    proxy_socket::close(server);
                proxy_socket::close(client);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_pipes.emplace_back([this, client, server] { pipe(client, server); });
        }
    }

    static bool sendAll(proxy_socket::Socket s, const char* data, std::size_t size)
    {
        while (size > 0) {
            const long n = proxy_socket::send(s, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    /// The text of a text-protocol query (command byte 3), in capitals; empty for other packets.
    static std::string queryText(const std::string& packet)
    {
        if (packet.size() < 5 || packet[4] != 3)
            return {};
        std::string text = packet.substr(5);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    static bool isCommit(const std::string& packet) { return queryText(packet) == "COMMIT"; }

    void pipe(proxy_socket::Socket client, proxy_socket::Socket server)
    {
        std::string fromClient;
        char buffer[65536];
        bool open = true;
        bool commitPassed = false; // the COMMIT after which the next statement is lost
        while (open && !m_stop) {
            if (m_stalled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (proxy_socket::poll(p, 2, 50) <= 0)
                continue;
            if (p[1].revents) {
                const long n = proxy_socket::receive(server, buffer, sizeof buffer);
                open = n > 0 && sendAll(client, buffer, static_cast<std::size_t>(n));
            }
            if (open && p[0].revents) {
                const long n = proxy_socket::receive(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                fromClient.append(buffer, static_cast<std::size_t>(n));
                // Whole packets: a 3-byte length, a sequence byte, the payload.
                while (open && fromClient.size() >= 4) {
                    const std::size_t length = static_cast<unsigned char>(fromClient[0])
                        | static_cast<unsigned char>(fromClient[1]) << 8
                        | static_cast<unsigned char>(fromClient[2]) << 16;
                    if (fromClient.size() < 4 + length)
                        break;
                    const std::string packet = fromClient.substr(0, 4 + length);
                    fromClient.erase(0, 4 + length);
                    // A text query (command byte 3) or a prepared statement's execution (0x17).
                    const bool statement = packet.size() > 4 && (packet[4] == 3 || packet[4] == 0x17);
                    if (statement && m_executionsLeft > 0 && --m_executionsLeft == 0) {
                        open = false;
                        break;
                    }
                    if (commitPassed) {
                        m_dropAfterCommit = false;
                        open = false;
                        break;
                    }
                    if (m_dropAfterCommit && isCommit(packet))
                        commitPassed = true;
                    if (queryText(packet).ends_with("FOR UPDATE"))
                        ++m_lockingReads;
                    const Mode mode = m_mode;
                    if (mode != Mode::Pass && isCommit(packet)) {
                        m_mode = Mode::Pass;
                        if (mode == Mode::DropCommitAnswer) {
                            sendAll(server, packet.data(), packet.size());
                            // The server has committed once its answer arrives; it goes nowhere.
                            proxy_socket::receive(server, buffer, sizeof buffer);
                        }
                        ++m_lost;
                        open = false;
                        break;
                    }
                    open = sendAll(server, packet.data(), packet.size());
                }
            }
        }
        proxy_socket::close(client);
        proxy_socket::close(server);
    }

    proxy_socket::Library m_library; // before the sockets, gone after them
    unsigned short m_upstreamPort;
    unsigned short m_port = 0;
    proxy_socket::Socket m_listener = proxy_socket::kNone;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<Mode> m_mode{Mode::Pass};
    std::atomic<int> m_lost{0};
    std::atomic<int> m_lockingReads{0};
    std::atomic<int> m_executionsLeft{0};
    std::atomic<bool> m_dropAfterCommit{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_pipes;
};

} // namespace kalvet::test
