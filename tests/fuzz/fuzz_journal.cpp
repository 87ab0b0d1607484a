// The journal of unsaved work as the program reads it back: whatever bytes a journal's records
// hold, reading them ends (no hang, no crash, no undefined behaviour) and what it gives back has
// the register's width, so that putting it back on the grid's rows cannot reach outside a row.
#include "data/journal/journal_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kColumns = 44;

// The input as records: each a 2-byte length (least significant first) and its bytes.
std::vector<std::string> recordsOf(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        records.emplace_back(reinterpret_cast<const char*>(data + at), taken);
        at += taken;
    }
    return records;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kalvet;
    const JournalIdentity identity{"127.0.0.1", 3306, "", "orvik", "orvik_user"};
    // Unsealed: the account has no password, so every record is read as it stands.
    const journal_format::Reading reading
        = journal_format::read(recordsOf(data, size), identity, std::nullopt, kColumns);
    if (reading.problem != journal_format::Problem::None)
        return 0;
    check(!reading.work.changes.empty());
    for (const KeptChange& change : reading.work.changes) {
        check(change.values.size() == kColumns);
        check(!change.reference || change.reference->size() == kColumns);
        check(!change.writtenValues || change.writtenValues->size() == kColumns);
        check(change.kind == ChangeRecord::Kind::Insert || change.reference.has_value());
    }
    return 0;
}
