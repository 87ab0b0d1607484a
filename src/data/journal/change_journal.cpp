#include "data/journal/change_journal.h"

#include "data/dataset/register_table.h"
#include "platform/file_operations.h"
#include "platform/message_authentication.h"

#include <ctime>

namespace kalvet {

namespace {

constexpr const char* kFilePrefix = "unsaved-";
constexpr const char* kSetAsideSuffix = ".refused";
constexpr int kMaxFilesPerIdentity = 99;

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

} // namespace

ChangeJournal::ChangeJournal(std::function<JournalIdentity()> identity,
                             std::function<std::optional<std::string>()> password)
    : m_identity(std::move(identity)), m_password(std::move(password))
{}

// The work stays in its file: the program may end with work unsaved (the idle close).
ChangeJournal::~ChangeJournal() = default;

void ChangeJournal::keepIn(std::string folder)
{
    m_folder = std::move(folder);
    m_folderProblem.clear();
}

void ChangeJournal::cannotKeep(std::string reason)
{
    m_folder.clear();
    m_folderProblem = std::move(reason);
}

std::string ChangeJournal::fileFor(const JournalIdentity& identity, int number) const
{
    return file_operations::pathInFolder(
        m_folder, kFilePrefix + identityHash(identity) + "-" + std::to_string(number) + ".journal");
}

const std::string& ChangeJournal::key()
{
    const std::optional<std::string> password = m_password();
    if (m_keyDerived && password == m_keyPassword)
        return m_key;
    // This run's own salt: a key derived once serves every journal the run starts.
    if (m_seal.salt.empty())
        m_seal.salt = message_authentication::randomBytes(journal_format::kSaltBytes);
    m_seal.withPassword = password.has_value();
    m_key = password ? journal_format::deriveKey(*password, m_seal, identity()) : std::string();
    m_keyPassword = password;
    m_keyDerived = true;
    return m_key;
}

void ChangeJournal::prepare()
{
    if (!m_folder.empty())
        key();
}

void ChangeJournal::selectionOpened(const GridSelection& selection)
{
    m_selection = selection;
}

void ChangeJournal::workMoved(const WorkStep& step)
{
    // A change applied in a save's open transaction is not decided until the save's mark goes out
    // with its COMMIT (the Undecided step): until then a crash leaves it pending, as kept.
    if (m_failed || step.move == WorkStep::Move::Applied)
        return;
    if (!m_file) {
        if (!step.workLeft)
            return;
        if (!m_folderProblem.empty())
            fail(m_folderProblem);
        else if (!m_folder.empty())
            start(step);
        return;
    }
    keep(journal_format::step(step, now(), m_records, m_fileKey));
    if (m_file && !step.workLeft) {
        // Written or let go: nothing of the work stays on the disk.
        m_file->remove();
        m_file.reset();
        m_continueIn.clear();
    }
}

bool ChangeJournal::start(const WorkStep& firstStep)
{
    const JournalIdentity who = identity();
    std::string target = m_continueIn;
    for (int number = 1; target.empty() && number <= kMaxFilesPerIdentity; ++number) {
        // A journal of an earlier run not yet given back (nor one set aside) is never written over.
        const std::string candidate = fileFor(who, number);
        if (file_operations::kindOf(candidate) == FileKind::Missing
            && file_operations::kindOf(candidate + kSetAsideSuffix) == FileKind::Missing)
            target = candidate;
    }
    if (target.empty()) {
        fail("в папке " + m_folder + " слишком много журналов несохранённых изменений");
        return false;
    }
    std::string failure;
    std::optional<JournalFile> file;
    try {
        // The file's records are sealed with the key of its start, whatever happens to the
        // connection's settings meanwhile.
        m_fileKey = key();
        file = JournalFile::start(target,
                                  {journal_format::header(who, m_seal, m_selection, m_fileKey),
                                   journal_format::step(firstStep, now(), 1, m_fileKey)},
                                  failure, std::move(m_claim));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!file) {
        fail(failure);
        return false;
    }
    m_file = std::make_unique<JournalFile>(std::move(*file));
    m_records = 2;
    return true;
}

void ChangeJournal::keep(const std::string& record)
{
    std::string failure;
    if (!m_file->append(record, failure)) {
        fail(failure);
        return;
    }
    ++m_records;
}

void ChangeJournal::fail(const std::string& reason)
{
    m_failed = true;
    m_file.reset();
    if (m_onFailure)
        m_onFailure(reason);
}

std::vector<std::string> ChangeJournal::journalsOfThisRegister() const
{
    if (m_folder.empty())
        return {};
    std::vector<std::string> found;
    for (const std::string& path : JournalFile::list(m_folder, kFilePrefix + identityHash(identity()) + "-"))
        if (!path.ends_with(kSetAsideSuffix))
            found.push_back(path);
    return found;
}

std::vector<std::string> ChangeJournal::leftBehind() const
{
    std::vector<std::string> found;
    for (const std::string& path : journalsOfThisRegister())
        if (!JournalFile::held(path))
            found.push_back(path);
    return found;
}

bool ChangeJournal::heldElsewhere() const
{
    for (const std::string& path : journalsOfThisRegister())
        if (JournalFile::held(path) && (!m_file || m_file->path() != path) && path != m_continueIn)
            return true;
    return false;
}

JournalFile::Claim ChangeJournal::claim(const std::string& path, std::string& failure) const
{
    return JournalFile::claim(path, failure);
}

ChangeJournal::Reading ChangeJournal::read(const std::string& path) const
{
    Reading reading;
    std::string failure;
    const std::optional<JournalFile::Records> records = JournalFile::read(path, failure);
    if (!records) {
        reading.problem = journal_format::Problem::NotAJournal;
        reading.reason = failure;
        return reading;
    }
    journal_format::Reading kept
        = journal_format::read(records->records, identity(), m_password(), register_table::fields().size());
    reading.problem = kept.problem;
    reading.work = std::move(kept.work);
    reading.work.path = path;
    reading.work.cutShort = reading.work.cutShort || records->cutShort;
    return reading;
}

void ChangeJournal::continueIn(const std::string& path, JournalFile::Claim claim)
{
    m_file.reset();
    m_continueIn = path;
    m_claim = std::move(claim);
}

void ChangeJournal::discard(const std::string& path)
{
    file_operations::remove(path);
}

std::string ChangeJournal::setAside(const std::string& path)
{
    const std::string aside = path + kSetAsideSuffix;
    file_operations::Failure why;
    if (!file_operations::replace(path, aside, why))
        return {};
    return aside;
}

} // namespace kalvet
