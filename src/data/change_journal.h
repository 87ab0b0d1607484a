#pragma once

#include "data/cached_change.h"
#include "data/change_cache.h"
#include "data/query.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalvet {

class Connection;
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
    std::vector<Query::Param> params;
    /// The changes not saved, the row that was being edited among them as if posted.
    std::vector<CachedChange> changes;
    /// The mark of a save whose COMMIT was sent and never answered, which applied the changes in
    /// state Applied; empty when none.
    std::string undecidedMark;
};

/// Keeps the grid query's unsaved work in a journal file of the operator's own (see JournalFile),
/// step by step as it is made: every change not yet saved, the row being edited, and the changes of
/// a save whose COMMIT answer is not in yet with its mark. A step is on the disk before the program
/// goes on, so that an idle close, the updater's close, a crash or a power cut loses nothing typed
/// but the cell being typed. The journal is started with the first step of work and removed as soon
/// as nothing is left unsaved (written, or let go). Nothing is kept until keepIn names a folder.
class ChangeJournal final : private WorkObserver {
public:
    ChangeJournal(Query& grid, Connection& connection);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    /// Keeps the journals in folder from now on.
    void keepIn(std::string folder);
    /// Told once when a step cannot be kept (the disk full, the folder gone): the journal stops,
    /// and the work goes on unkept.
    void setFailureHandler(std::function<void(const std::string& reason)> handler) { m_onFailure = std::move(handler); }

    /// The journals left by earlier runs for the register the connection reaches (it connects),
    /// that no running program holds, oldest name first.
    std::vector<std::string> leftBehind();
    /// The work a journal kept; nothing when it is unreadable, empty or another register's.
    std::optional<UnsavedWork> read(const std::string& path);
    /// Brings the work back: the grid is opened with the selection it was made in and the
    /// changes are put back on its rows (Query::restoreChanges), pending as they were; the journal
    /// goes on in that file. An undecided save stays to be decided by its mark.
    void restore(UnsavedWork work);
    /// Removes a journal whose work the operator let go.
    void discard(const std::string& path);

    /// The identity the connection's settings give now.
    JournalIdentity identity() const;

private:
    void workChanged(const Step& step) override;
    /// Starts the journal (afresh at path, or in a file of its own) with the whole work as it is.
    bool start(const std::string& path);
    void keep(const std::string& record);
    void fail(const std::string& reason);
    /// The whole work as it is now: the header and one record of every change and the edit.
    std::vector<std::string> wholeWork() const;
    std::string stepRecord(const Step& step) const;
    bool nothingLeft() const;
    std::string fileFor(const JournalIdentity& identity, int number) const;

    Query& m_grid;
    Connection& m_connection;
    std::string m_folder;
    std::unique_ptr<JournalFile> m_file;
    std::string m_adopted; ///< a journal restored from, where this run's journal goes on
    bool m_failed = false;
    std::function<void(const std::string&)> m_onFailure;
};

} // namespace kalvet
