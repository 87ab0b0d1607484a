#include "data/save/save.h"

#include "data/dataset/register_table.h"
#include "data/history/change_history.h"
#include "data/save/change_writer.h"
#include "data/save/conflict_check.h"
#include "data/save/save_conflict.h"
#include "data/session/connection.h"
#include "data/session/server_errors.h"
#include "data/session/transaction.h"

#include <mysqld_error.h>

#include <chrono>

namespace kalvet {

namespace {

bool heldByAnotherSave(const DbError& error)
{
    return server_errors::heldByAnotherSession(error.serverCode());
}

// The account may not do what the save needs: a right taken away while the program runs.
bool refusedForTheAccount(const DbError& error)
{
    return server_errors::refusedForRights(error.serverCode());
}

} // namespace

Save::Save(ChangeCache& changes, Transaction& transaction, Wording wording)
    : m_changes(changes), m_transaction(transaction), m_wording(std::move(wording)),
      m_marks(register_table::kCommitMarksTable)
{}

Save::~Save()
{
    if (m_state == State::Open)
        rollBack();
    // The session's stated lock wait again, for the saves to come.
    if (m_lockWaitChanged && m_transaction.connection().connected()) {
        try {
            m_transaction.connection().execute("SET SESSION innodb_lock_wait_timeout = "
                                               + std::to_string(Connection::kLockWaitSeconds));
        } catch (const DbError&) {
            // Lost: the next connection starts with the stated wait.
        }
    }
}

std::string Save::run()
{
    std::string notices;
    // A save whose COMMIT answer was lost is decided first, so that nothing is written twice.
    if (decideEarlierSave() == Decision::Written)
        save_messages::appendNotice(notices, save_messages::confirmed());
    if (m_changes.pendingCount() == 0)
        return notices;
    m_started = std::chrono::steady_clock::now();
    for (;;) {
        const bool wasConnected = m_transaction.connection().connected();
        try {
            // The transaction begins; the rows to change are locked and compared with what other
            // sessions saved meanwhile; with no conflict, every change is written, then the mark,
            // and the transaction ends in COMMIT.
            begin();
            SavePlan plan = check();
            if (!plan.conflicts.empty())
                refuseConflicts(std::move(plan.conflicts));
            write(plan.writes);
            if (beforeCommit)
                beforeCommit();
            if (commit())
                save_messages::appendNotice(notices, save_messages::confirmed());
            return notices;
        } catch (const DbError& error) {
            // Or it ends in the one rollback, and the save runs once more or is refused.
            rollBack();
            if (!mayRunAgain(error, wasConnected))
                refuse(error);
        }
    }
}

void Save::begin()
{
    m_state = State::Open;
    m_wrote = false;
    m_transaction.begin();
    if (m_lockWait) {
        // A rerun waits for locks only as long as the save had left of the stated time.
        m_transaction.connection().execute("SET SESSION innodb_lock_wait_timeout = " + std::to_string(*m_lockWait));
        m_lockWaitChanged = true;
    }
}

void Save::refuseConflicts(std::vector<RowConflict> conflicts)
{
    const std::string message
        = save_messages::conflict(m_changes.columns(), conflicts, m_wording.titles, m_wording.dateFormat);
    throw SaveConflictError(message, m_changes.columns(), std::move(conflicts));
}

SavePlan Save::check()
{
    const std::vector<CachedChange*> pending = m_changes.pending();
    const std::optional<ChangeCache::CheckedTable>& checked = m_changes.checkedTable();
    if (!checked) {
        SavePlan plan;
        for (CachedChange* change : pending)
            plan.writes.push_back({change, change->kind(), std::nullopt});
        return plan;
    }
    SavePlan plan = ConflictCheck(checked->table, checked->keyField)
                        .plan(m_transaction.connection(), pending, m_changes.columns(), m_changes.store(),
                              *m_changes.keyColumn());
    for (const SavePlan::Shown& shown : plan.seen)
        m_changes.markSeen(*shown.change, shown.serverRow ? &*shown.serverRow : nullptr);
    return plan;
}

void Save::write(std::vector<PlannedWrite>& writes)
{
    ChangeWriter writer(m_transaction.connection(), m_changes);
    for (PlannedWrite& planned : writes) {
        std::optional<std::uint64_t> newKey;
        if (!planned.skip) {
            const RecordValues& values = planned.merged ? *planned.merged : planned.change->values();
            writer.prepare(planned.kind);
            m_transaction.noteWrite();
            m_wrote = true;
            ChangeWriter::Result result;
            try {
                result = writeOne(writer, planned);
            } catch (const DbError& error) {
                if (error.category() != ErrorCategory::Statement || heldByAnotherSave(error)
                    || refusedForTheAccount(error))
                    throw;
                throw SaveRefusedError(
                    ErrorCategory::Statement,
                    save_messages::refusedRow(values, m_changes.columns(), m_wording.titles, error.what()),
                    error.serverCode(), error.sqlState());
            }
            // A change or deletion is by the row's key: reaching no row means it was not made.
            if (planned.kind != CachedChange::Kind::Insert && result.rows != 1)
                throw SaveRefusedError(ErrorCategory::Statement,
                                       save_messages::rowNotFound(values, m_changes.columns()));
            newKey = result.newKey;
        }
        m_changes.markApplied(*planned.change, std::move(planned.merged), newKey);
    }
}

ChangeWriter::Result Save::writeOne(ChangeWriter& writer, const PlannedWrite& planned)
{
    const CachedChange& change = *planned.change;
    if (planned.kind != CachedChange::Kind::Insert || !change.restoredFrom())
        return writer.run(planned);
    // A restored person: the history hears from which key, for this insert only.
    Connection& connection = m_transaction.connection();
    change_history::markRestoredFrom(connection, change.restoredFrom());
    try {
        const ChangeWriter::Result result = writer.run(planned);
        change_history::markRestoredFrom(connection, std::nullopt);
        return result;
    } catch (const DbError&) {
        // Refused: the next new row must not be taken for a restored one.
        if (connection.connected()) {
            try {
                change_history::markRestoredFrom(connection, std::nullopt);
            } catch (const DbError&) {}
        }
        throw;
    }
}

bool Save::commit()
{
    Connection& connection = m_transaction.connection();
    // Ended meanwhile (its connection lost and made again, or rolled back): nothing of it is written.
    if (m_wrote && !m_transaction.hasUncommittedWrites())
        throw DbError(ErrorCategory::Connection, "Транзакция записи завершилась до подтверждения записи.");
    // The mark tells later whether this commit was made, should its answer be lost.
    std::string mark;
    if (m_transaction.hasUncommittedWrites()) {
        mark = m_marks.write(connection, m_transaction.lastMark());
        // Kept with what the save applied before COMMIT goes out, so that a program that ends
        // meanwhile can still decide it.
        m_changes.markUndecided(mark);
    }
    try {
        m_transaction.commit();
    } catch (const DbError& error) {
        const bool cancelled = error.category() == ErrorCategory::Cancelled;
        const bool answerLost = (error.category() == ErrorCategory::Connection || cancelled) && !connection.connected();
        if (!answerLost)
            throw; // refused, or lost before COMMIT was sent: the server has not committed
        if (!mark.empty() && cancelled) {
            // The operator stopped waiting for the answer: the COMMIT may have been carried out.
            // The save stays undecided, to be decided by its mark when the server answers again.
            m_state = State::InDoubt;
            throw SaveRefusedError(ErrorCategory::Connection, save_messages::unconfirmed(error.what()),
                                   error.serverCode(), error.sqlState());
        }
        if (!mark.empty())
            return decideLostCommit(error);
        // Nothing was written: whatever became of the COMMIT, nothing is lost.
    }
    m_state = State::Idle;
    m_changes.commitApplied();
    if (!mark.empty())
        m_transaction.setLastMark(mark);
    return false;
}

bool Save::decideLostCommit(const DbError& error)
{
    // COMMIT may have reached the server and been carried out, with only the answer lost.
    m_state = State::InDoubt;
    if (decideEarlierSave() == Decision::NotWritten)
        throw SaveRefusedError(ErrorCategory::Connection, save_messages::notCommitted(), error.serverCode(),
                               error.sqlState());
    return true;
}

Save::Decision Save::decideEarlierSave()
{
    const std::string mark = m_changes.undecidedMark();
    if (mark.empty())
        return Decision::NoneInDoubt;
    m_state = State::InDoubt;
    bool written = false;
    try {
        written = findMark(mark);
    } catch (const DbError& error) {
        throw SaveRefusedError(ErrorCategory::Connection, save_messages::unconfirmed(error.what()), error.serverCode(),
                               error.sqlState());
    }
    m_state = State::Idle;
    if (written) {
        m_transaction.setLastMark(mark);
        m_changes.confirmApplied();
    } else {
        m_changes.forgetApplied();
    }
    return written ? Decision::Written : Decision::NotWritten;
}

bool Save::findMark(const std::string& mark)
{
    try {
        m_transaction.begin();
        const bool found = m_marks.find(m_transaction.connection(), mark);
        m_transaction.commit();
        return found;
    } catch (const DbError&) {
        rollBack();
        throw;
    }
}

void Save::abandonEarlierSave()
{
    m_changes.dropApplied();
}

void Save::rollBack()
{
    m_transaction.rollback();
    if (m_state == State::InDoubt)
        return; // what the save applied may be written: neither pending nor saved until decided
    m_state = State::Idle;
    m_changes.forgetApplied();
}

bool Save::mayRunAgain(const DbError& error, bool wasConnected)
{
    if (dynamic_cast<const SaveRefusedError*>(&error))
        return false;
    if (error.serverCode() == ER_LOCK_WAIT_TIMEOUT)
        return false; // it has waited the stated time already: once more would wait as long again
    if (error.serverCode() == ER_LOCK_DEADLOCK) {
        // Ended at once by the server (a cluster: at commit) to let the other save go on; run
        // once more, the save waits for it within what is left of the stated time.
        const auto waited = std::chrono::steady_clock::now() - m_started;
        const auto left = std::chrono::seconds(Connection::kLockWaitSeconds)
            - std::chrono::duration_cast<std::chrono::seconds>(waited);
        if (m_rerun || left < std::chrono::seconds(1))
            return false;
        m_rerun = true;
        m_lockWait = static_cast<unsigned>(left.count());
        return true;
    }
    // The connection was found lost (a server restarted, a cluster node left, an idle connection
    // timed out) before anything was written: the server ended the transaction, so connecting
    // again and running once more loses and doubles nothing. A connection that was not there to
    // begin with failed to connect: trying again would only double the wait.
    const bool lostBeforeWriting = error.category() == ErrorCategory::Connection && wasConnected && !m_wrote
        && !m_transaction.connection().connected();
    if (!lostBeforeWriting || m_reconnected)
        return false;
    m_reconnected = true;
    return true;
}

void Save::refuse(const DbError& error)
{
    if (dynamic_cast<const SaveRefusedError*>(&error))
        throw;
    if (heldByAnotherSave(error))
        throw SaveRefusedError(ErrorCategory::Conflict, save_messages::busy(m_rerun), error.serverCode(),
                               error.sqlState());
    if (refusedForTheAccount(error))
        throw SaveRefusedError(ErrorCategory::Statement, save_messages::noRight(error.what()), error.serverCode(),
                               error.sqlState());
    if (error.category() == ErrorCategory::Connection)
        throw SaveRefusedError(ErrorCategory::Connection, save_messages::lostWhileWriting(error.what()),
                               error.serverCode(), error.sqlState());
    throw;
}

} // namespace kalvet
