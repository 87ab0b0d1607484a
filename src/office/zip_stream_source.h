#pragma once

#include <zip.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace kalvet {

/// Feeds a zip entry from a producer while zip_close() compresses it, so the entry is never held
/// whole in memory. An exception thrown by the producer stops the write; rethrowFailure() hands
/// it to the caller once the archive has given up.
///
/// The entry's size is not known until it has been produced, but libzip must choose the header
/// format before: an entry announced without a size gets Zip64 headers, which Excel refuses on
/// an ordinary workbook and requires on an entry over 4 GiB. So an entry expected to stay well
/// below 4 GiB is announced with a nominal small size (libzip records the real size and checksum
/// after writing), one expected near or above it without a size. Should an entry announced small
/// grow beyond 4 GiB after all, the write stops with a plain error.
class ZipStreamSource {
public:
    /// Appends the next piece of the entry to `out`; returns false when the entry is complete.
    using Producer = std::function<bool(std::string& out)>;

    /// `expectedSize` is an estimate of the entry's size in bytes.
    ZipStreamSource(Producer producer, std::uint64_t expectedSize);
    ZipStreamSource(const ZipStreamSource&) = delete;
    ZipStreamSource& operator=(const ZipStreamSource&) = delete;
    ~ZipStreamSource();

    /// The libzip source callback; the user data is the ZipStreamSource.
    static zip_int64_t callback(void* userData, void* data, zip_uint64_t length, zip_source_cmd_t command);

    /// Rethrows what the producer threw, if it threw.
    void rethrowFailure() const;

private:
    zip_int64_t read(char* data, std::size_t length);

    Producer m_producer;
    std::string m_pending;
    std::size_t m_pendingOffset = 0;
    std::uint64_t m_produced = 0;
    bool m_zip64 = false;
    bool m_finished = false;
    std::exception_ptr m_failure;
    zip_error_t m_error;
};

} // namespace kalvet
