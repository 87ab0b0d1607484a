#include "data/journal/change_journal.h"

#include "base/little_endian.h"
#include "data/session/error.h"
#include "platform/file_operations.h"
#include "platform/journal_file.h"

#include <ctime>
#include <map>
#include <stdexcept>

namespace kalvet {

namespace {

// A journal is a header record, then one record per step of the work (see the encoders below).
// The format's number changes when its records change.
constexpr std::uint32_t kFormat = 1;
constexpr char kHeader = 'H';
constexpr char kStep = 'S';
// How the row being edited stands after a step.
enum class EditMark : std::uint8_t { Unchanged, None, Present };

constexpr const char* kFilePrefix = "unsaved-";
constexpr int kMaxFilesPerIdentity = 99;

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
    std::optional<std::string> optionalText() { return byte() ? std::optional<std::string>(text()) : std::nullopt; }
    RecordValues values()
    {
        const std::uint64_t n = word(4);
        if (n > m_in.size())
            throw std::runtime_error("a journal record says more values than it holds");
        RecordValues out;
        out.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i)
            out.push_back(optionalText());
        return out;
    }
    std::optional<RecordValues> optionalValues()
    {
        return byte() ? std::optional<RecordValues>(values()) : std::nullopt;
    }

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

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// FNV-1a: names a register's journals in a file name; the header says whose they are.
std::string identityHash(const JournalIdentity& identity)
{
    std::uint64_t hash = 14695981039346656037ULL;
    const std::string key = identity.host + '\n' + std::to_string(identity.port) + '\n' + identity.socket + '\n'
        + identity.database + '\n' + identity.user;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i, hash >>= 4)
        out += digits[hash & 0xF];
    return out;
}

void writeIdentity(Writer& out, const JournalIdentity& identity)
{
    out.text(identity.host);
    out.word(identity.port, 4);
    out.text(identity.socket);
    out.text(identity.database);
    out.text(identity.user);
}

JournalIdentity readIdentity(Reader& in)
{
    JournalIdentity identity;
    identity.host = in.text();
    identity.port = static_cast<unsigned>(in.word(4));
    identity.socket = in.text();
    identity.database = in.text();
    identity.user = in.text();
    return identity;
}

void writeParam(Writer& out, const QueryParam& param)
{
    out.text(param.name);
    if (const auto* text = std::get_if<std::string>(&param.value)) {
        out.byte(1);
        out.text(*text);
    } else if (const auto* date = std::get_if<Date>(&param.value)) {
        out.byte(2);
        out.word(static_cast<std::uint32_t>(date->year), 4);
        out.byte(static_cast<std::uint8_t>(date->month));
        out.byte(static_cast<std::uint8_t>(date->day));
    } else {
        out.byte(0);
    }
}

QueryParam readParam(Reader& in)
{
    QueryParam param{in.text(), std::monostate{}};
    switch (in.byte()) {
    case 0: break;
    case 1: param.value = in.text(); break;
    case 2: {
        Date date;
        date.year = static_cast<int>(in.word(4));
        date.month = in.byte();
        date.day = in.byte();
        param.value = date;
        break;
    }
    default: throw std::runtime_error("a journal record holds a parameter of no known kind");
    }
    return param;
}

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
void readChange(Reader& in, std::map<std::uint64_t, KeptChange>& changes)
{
    const std::uint64_t id = in.word(8);
    if (in.byte()) {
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
    change.values = in.values();
    change.reference = in.optionalValues();
    change.writtenValues = in.optionalValues();
    change.keyGiven = in.byte() != 0;
    change.keyBefore = in.optionalText();
    change.changedSinceApplied = in.byte() != 0;
    change.deletedSinceApplied = in.byte() != 0;
    change.restoredFrom = in.optionalText();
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
    KeptChange change;
    change.kind = edit.inserting ? ChangeRecord::Kind::Insert : ChangeRecord::Kind::Update;
    change.values = edit.values;
    if (!edit.inserting)
        change.reference = edit.reference;
    change.id = changes.empty() ? 1 : changes.rbegin()->first + 1;
    changes[change.id] = std::move(change);
}

} // namespace

ChangeJournal::ChangeJournal(std::function<JournalIdentity()> identity) : m_identity(std::move(identity)) {}

// The work stays in its file: the program may end with work unsaved (the idle close).
ChangeJournal::~ChangeJournal() = default;

void ChangeJournal::keepIn(std::string folder)
{
    m_folder = std::move(folder);
}

std::string ChangeJournal::fileFor(const JournalIdentity& identity, int number) const
{
    return file_operations::pathInFolder(
        m_folder, kFilePrefix + identityHash(identity) + "-" + std::to_string(number) + ".journal");
}

void ChangeJournal::selectionOpened(const std::string& sql, const std::vector<QueryParam>& params)
{
    m_sql = sql;
    m_params = params;
}

std::string ChangeJournal::header() const
{
    Writer header;
    header.byte(kHeader);
    header.word(kFormat, 4);
    writeIdentity(header, identity());
    header.text(m_sql);
    header.word(m_params.size(), 4);
    for (const QueryParam& param : m_params)
        writeParam(header, param);
    return header.take();
}

std::string ChangeJournal::stepRecord(const WorkStep& step) const
{
    Writer out;
    out.byte(kStep);
    out.word(static_cast<std::uint64_t>(now()), 8);
    out.byte(step.allDropped ? 1 : 0);
    out.text(step.undecidedMark);
    out.word(step.changes.size(), 4);
    for (const CachedChange* change : step.changes)
        writeChange(out, *change);
    if (step.editChanged)
        writeEdit(out, step.edit);
    else
        out.byte(static_cast<std::uint8_t>(EditMark::Unchanged));
    return out.take();
}

void ChangeJournal::workMoved(const WorkStep& step)
{
    // A change applied in a save's open transaction is not decided until the save's mark goes out
    // with its COMMIT (the Undecided step): until then a crash leaves it pending, as kept.
    if (m_folder.empty() || m_failed || step.move == WorkStep::Move::Applied)
        return;
    if (!m_file) {
        if (step.workLeft)
            start(m_continueIn, stepRecord(step));
        return;
    }
    keep(stepRecord(step));
    if (m_file && !step.workLeft) {
        // Written or let go: nothing of the work stays on the disk.
        m_file->remove();
        m_file.reset();
        m_continueIn.clear();
    }
}

bool ChangeJournal::start(const std::string& path, const std::string& firstStep)
{
    const JournalIdentity who = identity();
    std::string target = path;
    for (int number = 1; target.empty() && number <= kMaxFilesPerIdentity; ++number) {
        // A journal of an earlier run not yet given back is never written over.
        const std::string candidate = fileFor(who, number);
        if (file_operations::kindOf(candidate) == FileKind::Missing)
            target = candidate;
    }
    if (target.empty()) {
        fail("в папке " + m_folder + " слишком много журналов несохранённых изменений");
        return false;
    }
    std::string failure;
    std::optional<JournalFile> file = JournalFile::start(target, {header(), firstStep}, failure);
    if (!file) {
        fail(failure);
        return false;
    }
    m_file = std::make_unique<JournalFile>(std::move(*file));
    return true;
}

void ChangeJournal::keep(const std::string& record)
{
    std::string failure;
    if (!m_file->append(record, failure))
        fail(failure);
}

void ChangeJournal::fail(const std::string& reason)
{
    m_failed = true;
    m_file.reset();
    if (m_onFailure)
        m_onFailure(reason);
}

std::vector<std::string> ChangeJournal::leftBehind() const
{
    if (m_folder.empty())
        return {};
    std::vector<std::string> found;
    for (const std::string& path : JournalFile::list(m_folder, kFilePrefix + identityHash(identity()) + "-"))
        if (!JournalFile::held(path))
            found.push_back(path);
    return found;
}

std::optional<UnsavedWork> ChangeJournal::read(const std::string& path) const
{
    const std::optional<std::vector<std::string>> records = JournalFile::read(path);
    if (!records || records->empty())
        return std::nullopt;
    UnsavedWork work;
    work.path = path;
    std::map<std::uint64_t, KeptChange> changes;
    std::optional<KeptEdit> edit;
    try {
        Reader header((*records)[0]);
        if (header.byte() != kHeader || header.word(4) != kFormat)
            return std::nullopt;
        work.identity = readIdentity(header);
        work.sql = header.text();
        const std::uint64_t params = header.word(4);
        for (std::uint64_t i = 0; i < params; ++i)
            work.params.push_back(readParam(header));
        for (std::size_t r = 1; r < records->size(); ++r) {
            Reader in((*records)[r]);
            if (in.byte() != kStep)
                break;
            work.lastChange = static_cast<std::int64_t>(in.word(8));
            if (in.byte()) {
                changes.clear();
                edit.reset();
            }
            work.undecidedMark = in.text();
            const std::uint64_t n = in.word(4);
            for (std::uint64_t i = 0; i < n; ++i)
                readChange(in, changes);
            switch (static_cast<EditMark>(in.byte())) {
            case EditMark::Unchanged: break;
            case EditMark::None: edit.reset(); break;
            case EditMark::Present:
                edit.emplace();
                edit->inserting = in.byte() != 0;
                edit->changeId = in.word(8);
                edit->reference = in.values();
                edit->values = in.values();
                break;
            default: throw std::runtime_error("a journal record holds an edit of no known kind");
            }
        }
    } catch (const std::runtime_error&) {
        // A record that does not read: what came before it stands.
    }
    // Another register's work is never given to this one.
    if (work.identity != identity())
        return std::nullopt;
    if (edit)
        foldEdit(*edit, changes);
    for (auto& [id, change] : changes)
        work.changes.push_back(std::move(change));
    if (work.changes.empty())
        return std::nullopt;
    return work;
}

void ChangeJournal::continueIn(const std::string& path)
{
    m_file.reset();
    m_continueIn = path;
}

void ChangeJournal::discard(const std::string& path)
{
    file_operations::remove(path);
}

} // namespace kalvet
