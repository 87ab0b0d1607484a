#pragma once

#include <mysql.h>

#include <functional>
#include <memory>

namespace kalvet {

/// How the program waits for the server. Every call into the client library that may wait for an
/// answer runs through one: by default right where it is called; the window's runs it where the
/// window keeps answering meanwhile and the operator can cancel (see WindowServerWait).
///
/// A call given to run touches nothing but the client library's handles and what the caller hands
/// it (no listener, no view): it may run on another thread while the caller waits.
class ServerWait {
public:
    virtual ~ServerWait() = default;

    /// Runs call, which waits for the server on the connection handle, and returns once it has
    /// ended; what it threw is thrown here. When the operator cancels, the connection is cut
    /// (mariadb_cancel), the call ends soon after, and WaitCancelledError is thrown.
    virtual void run(MYSQL* handle, const std::function<void()>& call) = 0;

    /// Runs a connect attempt, which owns everything it touches, and returns once it has ended.
    /// When the operator cancels, WaitCancelledError is thrown at once and the attempt is left to
    /// end on its own.
    virtual void runDetached(std::shared_ptr<std::function<void()>> attempt) = 0;
};

/// Waits right where it is called: the program's default, and what tests without a window use.
class WaitInPlace final : public ServerWait {
public:
    void run(MYSQL*, const std::function<void()>& call) override { call(); }
    void runDetached(std::shared_ptr<std::function<void()>> attempt) override { (*attempt)(); }
};

} // namespace kalvet
