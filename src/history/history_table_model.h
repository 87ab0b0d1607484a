#pragma once

#include "base/date.h"
#include "data/history/history_reader.h"
#include "data/save/save_messages.h"

#include <QAbstractTableModel>

#include <vector>

namespace kalvet {

/// A row's history as a table: one line per column an entry holds (one line for an entry that
/// holds none), the entry's time, author and kind on its first line. Entries keep the order they
/// are given in (newest first).
class HistoryTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { When, Who, What, ColumnName, OldValue, NewValue, ColumnCount };

    HistoryTableModel(ColumnTitles titles, ShortDateFormat format, QObject* parent = nullptr);

    void setEntries(std::vector<HistoryEntry> entries);
    const std::vector<HistoryEntry>& entries() const { return m_entries; }

    /// The entry a line belongs to, and the column value it shows (nullptr for none).
    const HistoryEntry& entryAt(int line) const;
    const HistoryValue* valueAt(int line) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Line {
        std::size_t entry;
        int value; ///< -1: the entry holds no value
    };

    ColumnTitles m_titles;
    ShortDateFormat m_format;
    std::vector<HistoryEntry> m_entries;
    std::vector<Line> m_lines;
};

} // namespace kalvet
