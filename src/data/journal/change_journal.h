#pragma once

#include "data/dataset/change_cache.h"
#include "data/session/statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalvet {

class JournalFile;

/// Whose register a journal's work belongs to: the server (as the settings name it), the database
/// and the account. Work is only ever given back to the same.
struct JournalIdentity {
    std::string host;
    unsigned port = 0;
    std::string socket;
    std::string database;
    std::string user;

    bool operator==(const JournalIdentity&) const = default;
};

/// What an earlier run of the program left unsaved, as its journal kept it.
struct UnsavedWork {
    std::string path; ///< the journal's file
    JournalIdentity identity;
    std::int64_t lastChange = 0; ///< when it was last changed, in seconds since 1970 (UTC)
    /// The selection the work was made in: the grid query's statement and parameters.
    std::string sql;
    std::vector<QueryParam> params;
    /// The changes not saved, the row that was being edited among them as if posted.
    std::vector<KeptChange> changes;
    /// The mark of a save whose COMMIT was sent and never answered, which applied the changes in
    /// state Applied; empty when none.
    std::string undecidedMark;
};

/// Keeps the grid query's unsaved work in a journal file of the operator's own (see JournalFile),
/// step by step as the change cache tells it (see WorkListener): every change not yet saved, the
/// row being edited, and the changes of a save whose COMMIT answer is not in yet with its mark. A
/// step is on the disk before the program goes on, so that an idle close, the updater's close, a
/// crash or a power cut loses nothing typed but the cell being typed. The journal is started with
/// the first step of work and removed as soon as nothing is left unsaved (written, or let go).
/// Nothing is kept until keepIn names a folder. It only listens: it never reads the work back
/// from the query, nor acts on it.
class ChangeJournal final : public WorkListener {
public:
    /// identity gives whose register the work is of, as the connection's settings name it now.
    explicit ChangeJournal(std::function<JournalIdentity()> identity);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    /// Keeps the journals in folder from now on.
    void keepIn(std::string folder);
    /// Told once when a step cannot be kept (the disk full, the folder gone): the journal stops,
    /// and the work goes on unkept.
    void setFailureHandler(std::function<void(const std::string& reason)> handler) { m_onFailure = std::move(handler); }

    /// The journals left by earlier runs for this register, that no running program holds, oldest
    /// name first.
    std::vector<std::string> leftBehind() const;
    /// The work a journal kept; nothing when it is unreadable, empty or another register's.
    std::optional<UnsavedWork> read(const std::string& path) const;
    /// The work of the journal at path is being brought back: the journal goes on in that file,
    /// started afresh with the work as it is given back.
    void continueIn(const std::string& path);
    /// Removes a journal whose work the operator let go.
    void discard(const std::string& path);

    /// The identity the connection's settings give now.
    JournalIdentity identity() const { return m_identity(); }

    void selectionOpened(const std::string& sql, const std::vector<QueryParam>& params) override;
    void workMoved(const WorkStep& step) override;

private:
    /// Starts the journal (in the file of work brought back, or in a file of its own) with the
    /// header and the first step.
    bool start(const std::string& path, const std::string& firstStep);
    void keep(const std::string& record);
    void fail(const std::string& reason);
    std::string header() const;
    std::string stepRecord(const WorkStep& step) const;
    std::string fileFor(const JournalIdentity& identity, int number) const;

    std::function<JournalIdentity()> m_identity;
    std::string m_folder;
    /// The selection the grid was last opened on: the work from then on is made in it.
    std::string m_sql;
    std::vector<QueryParam> m_params;
    std::unique_ptr<JournalFile> m_file;
    std::string m_continueIn; ///< a journal whose work was brought back, where this run's goes on
    bool m_failed = false;
    std::function<void(const std::string&)> m_onFailure;
};

} // namespace kalvet
