// The grid's model over the register's grid query: QAbstractItemModelTester checks every signal
// and answer of the model while the record operations the grid uses run on a real database, and
// each operation is checked for what it does to the rows, the current record and the editing state.
#include "grid/data_source.h"

#include "data/dataset/field.h"
#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/session/error.h"

#include "test_database.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <memory>

using namespace kalvet;
using test::TestDatabase;

class DataSourceTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<RegisterSession> m_session;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    Query& grid() { return m_session->SQLQuery1; }
    int column(const char* name) const
    {
        for (int c = 0; c < m_source->columnCount(); ++c)
            if (m_source->fieldName(c) == name)
                return c;
        return -1;
    }
    QString fio(int row) const
    {
        return m_source->data(m_source->index(row, column("FIO")), Qt::DisplayRole).toString();
    }
    QString indicator(int row) const { return m_source->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(); }
    bool setFio(int row, const QString& text)
    {
        return m_source->setData(m_source->index(row, column("FIO")), text, Qt::EditRole);
    }

private Q_SLOTS:
    void initTestCase() { m_db = std::make_unique<TestDatabase>("data_source"); }
    void cleanupTestCase() { m_db.reset(); }

    void init()
    {
        m_db->clear();
        for (const char* name : {"Антонов", "Борисов", "Васильев"})
            m_db->exec(test::fullRowInsert(name));
        m_session = std::make_unique<RegisterSession>(m_db->settings());
        m_source = std::make_unique<DataSource>();
        m_source->setColumns(register_table::dataColumnNames());
        m_source->setDataSet(&grid());
        m_tester = std::make_unique<QAbstractItemModelTester>(m_source.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        m_tester.reset();
        m_source.reset();
        m_session.reset();
    }

    void closedDatasetHasNoRecords()
    {
        QVERIFY(!m_source->isOpen());
        QCOMPARE(m_source->rowCount(), 0);
        QCOMPARE(m_source->columnCount(), 43);
        QCOMPARE(m_source->currentRecord(), -1);
        QVERIFY(!m_source->currentField(0));
        QVERIFY(!m_source->isEditing());
        // Operations on a closed dataset do nothing; the grid offers none then.
        m_source->insertRecord();
        m_source->appendRecord();
        m_source->revertRecord();
        m_source->deleteCurrentRecord();
        QCOMPARE(m_source->rowCount(), 0);
        QVERIFY(!grid().active());
    }

    void recordOperationsFollowTheDataset()
    {
        selectBranches(grid(), BranchTicks{});
        QVERIFY(m_source->isOpen());
        QCOMPARE(m_source->rowCount(), 3);
        QCOMPARE(m_source->currentRecord(), 0);
        QCOMPARE(indicator(0), QStringLiteral("▶"));
        QCOMPARE(QString::fromStdString(m_source->currentField(column("FIO"))->asText()), QStringLiteral("Антонов"));

        m_source->moveToRecord(2);
        QCOMPARE(m_source->currentRecord(), 2);
        QCOMPARE(indicator(0), QString());
        QCOMPARE(indicator(2), QStringLiteral("▶"));

        // Insert: a new record before the current one, with the new-row defaults.
        m_source->insertRecord();
        QCOMPARE(m_source->rowCount(), 4);
        QCOMPARE(m_source->currentRecord(), 2);
        QVERIFY(m_source->isEditing());
        QVERIFY2(!m_source->isUntouchedNewRecord(), "the defaults count as a change");
        QCOMPARE(indicator(2), QStringLiteral("✱"));
        QCOMPARE(fio(2), QStringLiteral("?"));
        QCOMPARE(fio(3), QStringLiteral("Васильев"));

        // Revert: the new record goes away.
        m_source->revertRecord();
        QCOMPARE(m_source->rowCount(), 3);
        QVERIFY(!m_source->isEditing());
        QCOMPARE(fio(2), QStringLiteral("Васильев"));

        // Append: a new record after the last, edited through the model, posted by a move.
        m_source->appendRecord();
        QCOMPARE(m_source->rowCount(), 4);
        QCOMPARE(m_source->currentRecord(), 3);
        QVERIFY(setFio(3, QStringLiteral("Григорьев")));
        QCOMPARE(fio(3), QStringLiteral("Григорьев"));
        m_source->moveToRecord(0);
        QVERIFY(!m_source->isEditing());
        QCOMPARE(m_source->currentRecord(), 0);
        QCOMPARE(grid().pendingChangeCount(), 1u);

        // An edit of a stored record, reverted: the value as read comes back.
        QVERIFY(setFio(1, QStringLiteral("Борисова")));
        QCOMPARE(m_source->currentRecord(), 1);
        QVERIFY(m_source->isEditing());
        QCOMPARE(indicator(1), QStringLiteral("✎"));
        m_source->revertRecord();
        QVERIFY(!m_source->isEditing());
        QCOMPARE(fio(1), QStringLiteral("Борисов"));

        // Delete the current record: gone from the rows, cached as a deletion.
        m_source->deleteCurrentRecord();
        QCOMPARE(m_source->rowCount(), 3);
        QCOMPARE(fio(1), QStringLiteral("Васильев"));
        QCOMPARE(grid().pendingChangeCount(), 2u);

        grid().close();
        QCOMPARE(m_source->rowCount(), 0);
        QCOMPARE(m_source->currentRecord(), -1);
        QVERIFY(!m_source->currentField(column("FIO")));
    }

    void untouchedNewRecordAndARefusedMove()
    {
        grid().setAfterInsert({}); // no defaults: the new record starts untouched
        selectBranches(grid(), BranchTicks{});
        m_source->appendRecord();
        QVERIFY(m_source->isUntouchedNewRecord());
        QVERIFY(m_source->isEditing());

        // A new record with only a full name misses required columns: leaving it is refused and
        // the record stays current, still being inserted.
        QVERIFY(setFio(3, QStringLiteral("Дмитриев")));
        QVERIFY(!m_source->isUntouchedNewRecord());
        QVERIFY_THROWS_EXCEPTION(DbError, m_source->moveToRecord(0));
        QCOMPARE(m_source->currentRecord(), 3);
        QVERIFY(m_source->isEditing());
        QCOMPARE(m_source->rowCount(), 4);

        m_source->revertRecord();
        QCOMPARE(m_source->rowCount(), 3);
        QCOMPARE(grid().pendingChangeCount(), 0u);
    }

    void emptyResultHasNoCurrentRecord()
    {
        searchFullName(grid(), "Нет такого");
        QVERIFY(m_source->isOpen());
        QCOMPARE(m_source->rowCount(), 0);
        QCOMPARE(m_source->currentRecord(), -1);
        QVERIFY(!m_source->currentField(column("FIO")));
        // Append on an empty result is the first record.
        m_source->appendRecord();
        QCOMPARE(m_source->rowCount(), 1);
        QCOMPARE(m_source->currentRecord(), 0);
    }
};

QTEST_MAIN(DataSourceTest)
#include "test_data_source.moc"
