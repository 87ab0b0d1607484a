/*
 * Supplies libzip with an entry whose content is produced while the archive is being written.
 * libzip sends commands to callback(); a read command goes to read(), which refills m_pending from
 * the producer and hands it out in slices. Exceptions must not pass through libzip's C code, so
 * read() stores them and reports a cancellation, and rethrowFailure() raises them once libzip has
 * returned.
 */
#include "office/zip_stream_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kalvet {

namespace {

/// Any size that keeps libzip from Zip64 headers; the real size replaces it after writing.
constexpr zip_uint64_t kNominalEntrySize = 1u << 20;
// 4294967295 bytes, the most that the 32-bit size fields of a plain zip entry can hold.
constexpr std::uint64_t kLargestPlainEntry = std::numeric_limits<std::uint32_t>::max();
/// Entries expected above this get Zip64 headers, leaving room for estimates that fall short.
constexpr std::uint64_t kZip64Threshold = 3ull << 30;
constexpr std::size_t kRefillSize = 64 * 1024;

} // namespace

// The estimate settles the header format for good; exactly 3 GiB still gets plain headers.
ZipStreamSource::ZipStreamSource(Producer producer, std::uint64_t expectedSize)
    : m_producer(std::move(producer)), m_zip64(expectedSize > kZip64Threshold)
{
    zip_error_init(&m_error);
}

ZipStreamSource::~ZipStreamSource()
{
    zip_error_fini(&m_error);
}

void ZipStreamSource::rethrowFailure() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

zip_int64_t ZipStreamSource::read(char* data, std::size_t length)
{
    try {
        // Refills only when everything has been handed out. What the producer appends in the call
        // that returns false is still delivered; after that, a count of 0 tells libzip the entry
        // has ended.
        if (m_pendingOffset == m_pending.size()) {
            m_pending.clear();
            m_pendingOffset = 0;
            while (!m_finished && m_pending.size() < kRefillSize)
                m_finished = !m_producer(m_pending);
            m_produced += m_pending.size();
            if (!m_zip64 && m_produced > kLargestPlainEntry) {
                throw std::runtime_error("лист отчета получается больше 4 ГБ, такой лист в книгу Excel не помещается");
            }
        }
        // With 70000 bytes pending and a length of 65536, two calls return 65536 and 4464.
        const std::size_t count = std::min(length, m_pending.size() - m_pendingOffset);
        std::memcpy(data, m_pending.data() + m_pendingOffset, count);
        m_pendingOffset += count;
        return static_cast<zip_int64_t>(count);
    } catch (...) {
        m_failure = std::current_exception();
        zip_error_set(&m_error, ZIP_ER_CANCELLED, 0);
        return -1;
    }
}

zip_int64_t ZipStreamSource::callback(void* userData, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* self = static_cast<ZipStreamSource*>(userData);
    switch (command) {
    // Opening rewinds nothing, so the content can be read through only once.
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: return self->read(static_cast<char*>(data), static_cast<std::size_t>(length));
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->m_error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        // With no size given, libzip has to allow for a large entry and uses Zip64 headers.
        if (!self->m_zip64) {
            stat->size = kNominalEntrySize;
            stat->valid |= ZIP_STAT_SIZE;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->m_error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&self->m_error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

} // namespace kalvet
