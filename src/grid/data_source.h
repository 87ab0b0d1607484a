#pragma once

#include "data/dataset/query.h"

#include <QAbstractTableModel>

#include <exception>

#include <string>
#include <vector>

namespace kalvet {

/// Shows a dataset to views: one model column per grid column, bound to a field by name; the rows
/// of the dataset in its order. The vertical header is the row indicator (current row, edit and
/// insert marks). Writes from views go to the dataset's current row, which follows them. Views
/// reach the dataset only through here: its current record and the record operations below.
class DataSource final : public QAbstractTableModel, private DatasetListener {
    Q_OBJECT

public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    void setDataSet(Query* dataSet);
    Query* dataSet() const { return m_dataSet; }

    /// The field names the columns show, in model order; the titles start as the names.
    void setColumns(const std::vector<std::string>& fieldNames);
    const std::string& fieldName(int column) const { return m_columns[static_cast<std::size_t>(column)].fieldName; }
    QString title(int column) const { return m_columns[static_cast<std::size_t>(column)].title; }
    void setTitle(int column, const QString& title);
    /// The field a column shows; nullptr while the dataset has none of that name.
    Field* field(int column) const;
    /// The most characters a text column's field holds (its size in the register table); 0 when
    /// the column's field has no such limit.
    int maxTextLength(int column) const;

    /// Read-only: views show the records and move between them, but no cell takes a text and no
    /// record is added or deleted through here (an account that may only look).
    void setReadOnly(bool readOnly);
    bool readOnly() const { return m_readOnly; }

    // --- The dataset's records, for views -----------------------------------------------------
    /// The dataset is open (an open dataset may have no rows).
    bool isOpen() const;
    /// The row of the dataset's current record; -1 when the dataset is closed or has no rows.
    int currentRecord() const;
    /// Makes the record in row current; a row being edited is posted (or cancelled when
    /// untouched) first, and a refused post throws, staying where it was.
    void moveToRecord(int row);
    /// The field of a column in the current record; nullptr when the dataset is closed or has no
    /// rows, or has no field of that name.
    Field* currentField(int column) const;
    /// A new record before the current one (Insert) / after the last one (Down on the last row).
    void insertRecord();
    void appendRecord();
    /// Drops the changes of the record being edited; a new record goes away.
    void revertRecord();
    /// Deletes the current record (cached until saved).
    void deleteCurrentRecord();
    /// A record is being edited or inserted.
    bool isEditing() const;
    /// The record being inserted has not been changed yet (not even by the new-row defaults).
    bool isUntouchedNewRecord() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Starts editing the row (the dataset moves to it) and writes the text to the field; a text
    /// the field refuses is reported and changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
    /// The dataset's current row changed (or it was opened or closed).
    void currentRowChanged();
    /// An error caught at the toolkit's boundary (a text a field refused in setData), which must
    /// not unwind through the toolkit; the owner shows it.
    void errorCaught(std::exception_ptr error);

private:
    struct Column {
        std::string fieldName;
        QString title;
    };

    void datasetAboutToReset() override;
    void datasetReset() override;
    void rowAboutToBeInserted(std::size_t row) override;
    void rowInserted(std::size_t row) override;
    void rowAboutToBeRemoved(std::size_t row) override;
    void rowRemoved(std::size_t row) override;
    void rowChanged(std::size_t row) override;
    void allRowsChanged() override;
    void cursorMoved() override;
    void stateChanged() override;

    void indicatorChanged();

    Query* m_dataSet = nullptr;
    std::vector<Column> m_columns;
    int m_indicatorRow = -1;
    bool m_readOnly = false;
};

} // namespace kalvet
