#include "data/journal/journal_format.h"

#include "base/little_endian.h"
#include "platform/message_authentication.h"

#include <map>
#include <stdexcept>

namespace kalvet::journal_format {

namespace {

// The format's number changes when its records change.
constexpr std::uint32_t kFormat = 2;
constexpr char kHeader = 'H';
constexpr char kStep = 'S';
// How the row being edited stands after a step.
enum class EditMark : std::uint8_t { Unchanged, None, Present };

namespace mac = message_authentication;

// --- Encoding: numbers least significant byte first, texts as their length and bytes ----------

class Writer {
public:
    void byte(std::uint8_t value) { m_out += static_cast<char>(value); }
    void word(std::uint64_t value, int bytes) { appendLittleEndian(m_out, value, bytes); }
    void text(std::string_view value)
    {
        word(value.size(), 4);
        m_out += value;
    }
    void optionalText(const std::optional<std::string>& value)
    {
        byte(value ? 1 : 0);
        if (value)
            text(*value);
    }
    void values(const RecordValues& values)
    {
        word(values.size(), 4);
        for (const std::optional<std::string>& value : values)
            optionalText(value);
    }
    void optionalValues(const std::optional<RecordValues>& values)
    {
        byte(values ? 1 : 0);
        if (values)
            this->values(*values);
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

/// Reads what Writer wrote; a record that ends too soon or says nonsense throws.
class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint64_t word(int bytes) { return readLittleEndian(take(static_cast<std::size_t>(bytes))); }
    std::string text() { return std::string(take(static_cast<std::size_t>(word(4)))); }
    bool flag()
    {
        const std::uint8_t value = byte();
        if (value > 1)
            throw std::runtime_error("a journal record holds a switch that is neither on nor off");
        return value == 1;
    }
    std::optional<std::string> optionalText() { return flag() ? std::optional<std::string>(text()) : std::nullopt; }
    /// Exactly columns values (or none, where mayBeEmpty): a row of another width is not the
    /// register's.
    RecordValues values(std::size_t columns, bool mayBeEmpty = false)
    {
        const std::uint64_t width = word(4);
        if (mayBeEmpty && width == 0)
            return {};
        if (width != columns)
            throw std::runtime_error("a journal record holds a row of another width");
        RecordValues out;
        out.reserve(columns);
        for (std::size_t i = 0; i < columns; ++i)
            out.push_back(optionalText());
        return out;
    }
    std::optional<RecordValues> optionalValues(std::size_t columns)
    {
        return flag() ? std::optional<RecordValues>(values(columns)) : std::nullopt;
    }
    bool atEnd() const { return m_in.empty(); }

private:
    std::string_view take(std::size_t n)
    {
        if (n > m_in.size())
            throw std::runtime_error("a journal record ends too soon");
        const std::string_view part = m_in.substr(0, n);
        m_in.remove_prefix(n);
        return part;
    }

    std::string_view m_in;
};

// --- Sealing ----------------------------------------------------------------------------------

std::string identityText(const JournalIdentity& identity)
{
    Writer out;
    out.text(identity.host);
    out.word(identity.port, 4);
    out.text(identity.socket);
    out.text(identity.database);
    out.text(identity.user);
    return out.take();
}

std::string codeOf(std::string_view key, std::uint64_t index, std::string_view payload)
{
    std::string placed;
    appendLittleEndian(placed, index, 8);
    placed += payload;
    return mac::code(key, placed);
}

// The record as kept: its bytes, then their code when the journal is sealed with a password.
std::string sealed(std::string payload, bool withPassword, std::uint64_t index, std::string_view key)
{
    if (withPassword)
        payload += codeOf(key, index, payload);
    return payload;
}

// The record's bytes when its code is right; nothing when it is not.
std::optional<std::string_view> unsealed(std::string_view record, bool withPassword, std::uint64_t index,
                                         std::string_view key)
{
    if (!withPassword)
        return record;
    if (record.size() < mac::kBytes)
        return std::nullopt;
    const std::string_view payload = record.substr(0, record.size() - mac::kBytes);
    if (!mac::sameCode(record.substr(payload.size()), codeOf(key, index, payload)))
        return std::nullopt;
    return payload;
}

// --- The selection ------------------------------------------------------------------------------

void writeSelection(Writer& out, const GridSelection& selection)
{
    out.byte(static_cast<std::uint8_t>(selection.kind));
    out.byte(selection.branches.so1 ? 1 : 0);
    out.byte(selection.branches.so2 ? 1 : 0);
    out.byte(selection.branches.sho ? 1 : 0);
    out.text(selection.searchText);
    out.text(selection.filterColumn);
    out.word(selection.filterValues.size(), 4);
    for (const std::optional<std::string>& value : selection.filterValues)
        out.optionalText(value);
}

GridSelection readSelection(Reader& in)
{
    GridSelection selection;
    const std::uint8_t kind = in.byte();
    if (kind > static_cast<std::uint8_t>(GridSelection::Kind::Filter))
        throw std::runtime_error("a journal holds a selection of no known kind");
    selection.kind = static_cast<GridSelection::Kind>(kind);
    selection.branches.so1 = in.flag();
    selection.branches.so2 = in.flag();
    selection.branches.sho = in.flag();
    selection.searchText = in.text();
    selection.filterColumn = in.text();
    const std::uint64_t values = in.word(4);
    for (std::uint64_t i = 0; i < values; ++i)
        selection.filterValues.push_back(in.optionalText());
    return selection;
}

// --- The changes --------------------------------------------------------------------------------

// A change as it stands: what the next save needs of it, its reference row given as values.
void writeChange(Writer& out, const CachedChange& change)
{
    out.word(change.id(), 8);
    out.byte(change.gone() ? 1 : 0);
    if (change.gone())
        return;
    const ChangeRecord& record = change.record();
    out.byte(static_cast<std::uint8_t>(record.kind));
    out.byte(static_cast<std::uint8_t>(record.state));
    out.values(record.values);
    out.optionalValues(change.referenceValues());
    out.optionalValues(record.writtenValues);
    out.byte(record.keyGiven ? 1 : 0);
    out.optionalText(record.keyBefore);
    out.byte(record.changedSinceApplied ? 1 : 0);
    out.byte(record.deletedSinceApplied ? 1 : 0);
    out.optionalText(record.restoredFrom);
}

// Reads a change into changes by its id; a gone one is taken out.
void readChange(Reader& in, std::map<std::uint64_t, KeptChange>& changes, std::size_t columns)
{
    const std::uint64_t id = in.word(8);
    if (in.flag()) {
        changes.erase(id);
        return;
    }
    KeptChange change;
    change.id = id;
    const std::uint8_t kind = in.byte();
    const std::uint8_t state = in.byte();
    if (kind > 2 || (state != 0 && state != 1))
        throw std::runtime_error("a journal record holds a change of no known kind");
    change.kind = static_cast<ChangeRecord::Kind>(kind);
    change.state = static_cast<ChangeRecord::State>(state);
    change.values = in.values(columns);
    change.reference = in.optionalValues(columns);
    change.writtenValues = in.optionalValues(columns);
    change.keyGiven = in.flag();
    change.keyBefore = in.optionalText();
    change.changedSinceApplied = in.flag();
    change.deletedSinceApplied = in.flag();
    change.restoredFrom = in.optionalText();
    // What a save applied and what was done since only go with an applied change; a change of a
    // row the register holds names that row.
    const bool applied = change.state == ChangeRecord::State::Applied;
    if (!applied && (change.keyGiven || change.changedSinceApplied || change.deletedSinceApplied))
        throw std::runtime_error("a journal record holds a change in no state a save leaves");
    if (change.kind != ChangeRecord::Kind::Insert && !change.reference)
        throw std::runtime_error("a journal record holds a change of no row");
    changes[id] = std::move(change);
}

// The row being edited, kept apart from the changes until it is read back.
struct KeptEdit {
    bool inserting = false;
    std::uint64_t changeId = 0;
    RecordValues reference;
    RecordValues values;
};

void writeEdit(Writer& out, const EditedRow* row)
{
    if (!row) {
        out.byte(static_cast<std::uint8_t>(EditMark::None));
        return;
    }
    out.byte(static_cast<std::uint8_t>(EditMark::Present));
    out.byte(row->inserting ? 1 : 0);
    out.word(row->changeId, 8);
    out.values(row->reference);
    out.values(row->values);
}

// The row being edited as if it had been posted, by the rule a post follows (ChangeRecord).
void foldEdit(const KeptEdit& edit, std::map<std::uint64_t, KeptChange>& changes)
{
    const auto target = edit.changeId ? changes.find(edit.changeId) : changes.end();
    if (target != changes.end()) {
        target->second.takeEdit(edit.values);
        return;
    }
    // An edit of a row the register holds names the row it began from.
    if (!edit.inserting && edit.reference.empty())
        return;
    KeptChange change;
    change.kind = edit.inserting ? ChangeRecord::Kind::Insert : ChangeRecord::Kind::Update;
    change.values = edit.values;
    if (!edit.inserting)
        change.reference = edit.reference;
    change.id = changes.empty() ? 1 : changes.rbegin()->first + 1;
    changes[change.id] = std::move(change);
}

// One step's record into the work; throws when it does not read.
void readStep(Reader& in, UnsavedWork& work, std::map<std::uint64_t, KeptChange>& changes,
              std::optional<KeptEdit>& edit, std::size_t columns)
{
    if (in.byte() != kStep)
        throw std::runtime_error("not a step of the work");
    const std::int64_t when = static_cast<std::int64_t>(in.word(8));
    if (in.flag()) {
        changes.clear();
        edit.reset();
    }
    const std::string mark = in.text();
    const std::uint64_t n = in.word(4);
    for (std::uint64_t i = 0; i < n; ++i)
        readChange(in, changes, columns);
    switch (static_cast<EditMark>(in.byte())) {
    case EditMark::Unchanged: break;
    case EditMark::None: edit.reset(); break;
    case EditMark::Present: {
        KeptEdit kept;
        kept.inserting = in.flag();
        kept.changeId = in.word(8);
        kept.reference = in.values(columns, true);
        kept.values = in.values(columns);
        edit = std::move(kept);
        break;
    }
    default: throw std::runtime_error("a journal record holds an edit of no known kind");
    }
    if (!in.atEnd())
        throw std::runtime_error("a journal record holds more than a step");
    work.lastChange = when;
    work.undecidedMark = mark;
}

} // namespace

std::string deriveKey(std::string_view password, const Seal& seal, const JournalIdentity& identity)
{
    return mac::deriveKey(password, seal.salt + identityText(identity), kKeyIterations);
}

std::string header(const JournalIdentity& identity, const Seal& seal, const GridSelection& selection,
                   std::string_view key)
{
    Writer out;
    out.byte(kHeader);
    out.word(kFormat, 4);
    out.text(seal.salt);
    out.byte(seal.withPassword ? 1 : 0);
    out.text(identityText(identity));
    writeSelection(out, selection);
    return sealed(out.take(), !key.empty(), 0, key);
}

std::string step(const WorkStep& step, std::int64_t when, std::uint64_t index, std::string_view key)
{
    Writer out;
    out.byte(kStep);
    out.word(static_cast<std::uint64_t>(when), 8);
    out.byte(step.allDropped ? 1 : 0);
    out.text(step.undecidedMark);
    out.word(step.changes.size(), 4);
    for (const CachedChange* change : step.changes)
        writeChange(out, *change);
    if (step.editChanged)
        writeEdit(out, step.edit);
    else
        out.byte(static_cast<std::uint8_t>(EditMark::Unchanged));
    return sealed(out.take(), !key.empty(), index, key);
}

Reading read(const std::vector<std::string>& records, const JournalIdentity& expected,
             const std::optional<std::string>& password, std::size_t columns)
{
    Reading reading;
    if (records.empty()) {
        reading.problem = Problem::Empty;
        return reading;
    }
    // The header: whose register, and how it is sealed. Read before its code can be checked,
    // as the code's key needs its salt; nothing of it counts until the code is right.
    Seal seal;
    JournalIdentity identity;
    try {
        Reader in(records[0]);
        if (in.byte() != kHeader || in.word(4) != kFormat) {
            reading.problem = Problem::NotAJournal;
            return reading;
        }
        seal.salt = in.text();
        seal.withPassword = in.flag();
        const std::string whose = in.text();
        Reader who(whose);
        identity.host = who.text();
        identity.port = static_cast<unsigned>(who.word(4));
        identity.socket = who.text();
        identity.database = who.text();
        identity.user = who.text();
    } catch (const std::runtime_error&) {
        reading.problem = Problem::NotAJournal;
        return reading;
    }
    if (identity != expected) {
        reading.problem = Problem::OtherRegister;
        return reading;
    }
    // Sealed with a password only the account's own password opens it; unsealed only an account
    // without a password takes it.
    if (seal.withPassword != password.has_value() || seal.salt.size() != kSaltBytes) {
        reading.problem = Problem::NotAuthentic;
        return reading;
    }
    const std::string key = password ? deriveKey(*password, seal, identity) : std::string();
    std::vector<std::string_view> payloads;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<std::string_view> payload = unsealed(records[i], seal.withPassword, i, key);
        if (!payload) {
            reading.problem = Problem::NotAuthentic;
            return reading;
        }
        payloads.push_back(*payload);
    }

    UnsavedWork& work = reading.work;
    work.identity = identity;
    std::map<std::uint64_t, KeptChange> changes;
    std::optional<KeptEdit> edit;
    try {
        Reader in(payloads[0]);
        in.byte();
        in.word(4);
        in.text();
        in.flag();
        in.text();
        work.selection = readSelection(in);
    } catch (const std::runtime_error&) {
        reading.problem = Problem::NotAJournal;
        return reading;
    }
    for (std::size_t r = 1; r < payloads.size(); ++r) {
        // A step that does not read ends the work where it stands, as one cut short does.
        std::map<std::uint64_t, KeptChange> before = changes;
        std::optional<KeptEdit> editBefore = edit;
        try {
            Reader in(payloads[r]);
            readStep(in, work, changes, edit, columns);
        } catch (const std::runtime_error&) {
            changes = std::move(before);
            edit = std::move(editBefore);
            work.cutShort = true;
            break;
        }
    }
    if (edit)
        foldEdit(*edit, changes);
    for (auto& [id, change] : changes)
        work.changes.push_back(std::move(change));
    if (work.changes.empty())
        reading.problem = Problem::Empty;
    return reading;
}

} // namespace kalvet::journal_format
