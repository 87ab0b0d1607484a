#pragma once

#include "data/dataset/change_cache.h"
#include "data/dataset/grid_selection.h"
#include "data/journal/journal_format.h"
#include "platform/journal_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalvet {

/// Keeps the grid query's unsaved work in a journal file of the operator's own (see JournalFile),
/// step by step as the change cache tells it (see WorkListener): every change not yet saved, the
/// row being edited, the changes of a save whose COMMIT answer is not in yet with its mark, and the
/// selection the work is made in, as values (see journal_format). A step is on the disk before the
/// program goes on, so that an idle close, the updater's close, a crash or a power cut loses
/// nothing typed but the cell being typed. The journal is started with the first step of work and
/// removed as soon as nothing is left unsaved (written, or let go). Nothing is kept until keepIn
/// names a folder; when no folder can be used (cannotKeep), the first change says so. It only
/// listens: it never reads the work back from the query, nor acts on it.
///
/// A journal is sealed with the account's password (see journal_format): work is given back only
/// to the account that wrote it, and only when nobody else has altered it.
class ChangeJournal final : public WorkListener {
public:
    /// identity gives whose register the work is of, password the account's password (nothing when
    /// it has none), both as the connection has them now.
    ChangeJournal(std::function<JournalIdentity()> identity, std::function<std::optional<std::string>()> password);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    /// Keeps the journals in folder from now on.
    void keepIn(std::string folder);
    /// No folder can keep the journals, for the reason given: the first change says so (see
    /// setFailureHandler), and the work goes on unkept.
    void cannotKeep(std::string reason);
    /// Told once when the work cannot be kept (no folder, the disk full, a write refused): the
    /// journal stops, and the work goes on unkept.
    void setFailureHandler(std::function<void(const std::string& reason)> handler) { m_onFailure = std::move(handler); }
    /// Derives the key of this run's journal now (about a tenth of a second), rather than at the
    /// first change.
    void prepare();

    /// The journals left by earlier runs for this register, that no running program holds, oldest
    /// name first.
    std::vector<std::string> leftBehind() const;
    /// Whether another running copy of the program holds a journal of this register.
    bool heldElsewhere() const;
    /// Holds a journal left behind before it is read and offered (see JournalFile::claim).
    JournalFile::Claim claim(const std::string& path, std::string& failure) const;

    /// What a journal kept, and whether it is given back (see journal_format::read).
    struct Reading {
        journal_format::Problem problem = journal_format::Problem::None;
        UnsavedWork work;   ///< with Problem::None
        std::string reason; ///< why the file could not be read, with Problem::NotAJournal
    };
    Reading read(const std::string& path) const;
    /// The work of the journal at path is being brought back: the journal goes on in that file,
    /// held by claim, started afresh with the work as it is given back.
    void continueIn(const std::string& path, JournalFile::Claim claim);
    /// Removes a journal whose work the operator let go.
    void discard(const std::string& path);
    /// Keeps a journal that is not given back aside, for an administrator to look at: renamed so
    /// that it is never offered again. Returns its new name (empty when it could not be renamed).
    std::string setAside(const std::string& path);

    /// The identity the connection's settings give now.
    JournalIdentity identity() const { return m_identity(); }

    void selectionOpened(const GridSelection& selection) override;
    void workMoved(const WorkStep& step) override;

private:
    /// Starts the journal (in the file of work brought back, or in a file of its own) with the
    /// header and the first step.
    bool start(const WorkStep& firstStep);
    void keep(const std::string& record);
    void fail(const std::string& reason);
    /// The key of this run's journal for the password now (derived when it changed).
    const std::string& key();
    std::string fileFor(const JournalIdentity& identity, int number) const;
    std::vector<std::string> journalsOfThisRegister() const;

    std::function<JournalIdentity()> m_identity;
    std::function<std::optional<std::string>()> m_password;
    std::string m_folder;
    std::string m_folderProblem; ///< why no folder can keep the journals
    /// The selection the grid was last opened on: the work from then on is made in it.
    GridSelection m_selection;
    std::unique_ptr<JournalFile> m_file;
    std::uint64_t m_records = 0; ///< written to the file so far: the next record's place
    std::string m_continueIn;    ///< a journal whose work was brought back, where this run's goes on
    JournalFile::Claim m_claim;  ///< that journal, held since it was offered
    /// This run's seal and its key, for the password the key was derived from.
    journal_format::Seal m_seal;
    std::string m_key;
    std::optional<std::string> m_keyPassword;
    std::string m_fileKey; ///< the key the journal being written is sealed with
    bool m_keyDerived = false;
    bool m_failed = false;
    std::function<void(const std::string&)> m_onFailure;
};

} // namespace kalvet
