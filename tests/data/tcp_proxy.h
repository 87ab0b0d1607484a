#pragma once

// A TCP proxy between the program and the test server that can lose a COMMIT on the way: it
// forwards the MySQL protocol unchanged, reading the client's packets to spot the statement
// COMMIT, and then, once, either drops the COMMIT itself or passes it on and drops the server's
// answer. Either way both connections are closed, as a broken network would leave them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kalvet::test {

class TcpProxy {
public:
    enum class Mode { Pass, DropCommit, DropCommitAnswer };

    explicit TcpProxy(unsigned short upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the proxy cannot listen");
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
        ::close(m_listener);
    }

    unsigned short port() const { return m_port; }
    /// The next COMMIT is lost this way; afterwards the proxy passes everything again.
    void loseNextCommit(Mode mode) { m_mode = mode; }
    /// The connection is dropped instead of passing on the nth prepared statement execution
    /// from now (counted over all connections); 0 never.
    void loseConnectionAtExecution(int n) { m_executionsLeft = n; }
    /// While set, new connections are closed at once.
    void refuseConnections(bool refuse) { m_refuse = refuse; }
    /// How many COMMITs were lost.
    int lostCommits() const { return m_lost; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            if (m_refuse) {
                ::close(client); // as if the server could not be reached
                continue;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_upstreamPort);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_pipes.emplace_back([this, client, server] { pipe(client, server); });
        }
    }

    static bool sendAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool isCommit(const std::string& packet)
    {
        // A text-protocol query (command byte 3) whose text is COMMIT, in any case.
        if (packet.size() < 5 || packet[4] != 3)
            return false;
        std::string text = packet.substr(5);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text == "COMMIT";
    }

    void pipe(int client, int server)
    {
        std::string fromClient;
        char buffer[65536];
        bool open = true;
        while (open && !m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[1].revents) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                open = n > 0 && sendAll(client, buffer, static_cast<std::size_t>(n));
            }
            if (open && p[0].revents) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                fromClient.append(buffer, static_cast<std::size_t>(n));
                // Whole packets: a 3-byte length, a sequence byte, the payload.
                while (open && fromClient.size() >= 4) {
                    const std::size_t length = static_cast<unsigned char>(fromClient[0])
                        | static_cast<unsigned char>(fromClient[1]) << 8 | static_cast<unsigned char>(fromClient[2]) << 16;
                    if (fromClient.size() < 4 + length)
                        break;
                    const std::string packet = fromClient.substr(0, 4 + length);
                    fromClient.erase(0, 4 + length);
                    // A prepared statement's execution: command byte 0x17.
                    if (packet.size() > 4 && packet[4] == 0x17 && m_executionsLeft > 0 && --m_executionsLeft == 0) {
                        open = false;
                        break;
                    }
                    const Mode mode = m_mode;
                    if (mode != Mode::Pass && isCommit(packet)) {
                        m_mode = Mode::Pass;
                        if (mode == Mode::DropCommitAnswer) {
                            sendAll(server, packet.data(), packet.size());
                            // The server has committed once its answer arrives; it goes nowhere.
                            ::recv(server, buffer, sizeof buffer, 0);
                        }
                        ++m_lost;
                        open = false;
                        break;
                    }
                    open = sendAll(server, packet.data(), packet.size());
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    unsigned short m_upstreamPort;
    unsigned short m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refuse{false};
    std::atomic<Mode> m_mode{Mode::Pass};
    std::atomic<int> m_lost{0};
    std::atomic<int> m_executionsLeft{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_pipes;
};

} // namespace kalvet::test
