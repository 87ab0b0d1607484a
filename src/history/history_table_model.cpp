#include "history/history_table_model.h"

#include "history/history_text.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace kalvet {

HistoryTableModel::HistoryTableModel(ColumnTitles titles, ShortDateFormat format, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_format(std::move(format))
{}

void HistoryTableModel::setEntries(std::vector<HistoryEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_lines.clear();
    for (std::size_t e = 0; e < m_entries.size(); ++e) {
        if (m_entries[e].values.empty())
            m_lines.push_back({e, -1});
        for (std::size_t v = 0; v < m_entries[e].values.size(); ++v)
            m_lines.push_back({e, static_cast<int>(v)});
    }
    endResetModel();
}

const HistoryEntry& HistoryTableModel::entryAt(int line) const
{
    return m_entries[m_lines[static_cast<std::size_t>(line)].entry];
}

const HistoryValue* HistoryTableModel::valueAt(int line) const
{
    const Line& l = m_lines[static_cast<std::size_t>(line)];
    return l.value < 0 ? nullptr : &m_entries[l.entry].values[static_cast<std::size_t>(l.value)];
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Line& line = m_lines[static_cast<std::size_t>(index.row())];
    const HistoryEntry& entry = m_entries[line.entry];
    const HistoryValue* value = valueAt(index.row());
    // The entries take turns in background, so that each one's lines read as one.
    if (role == Qt::BackgroundRole)
        return line.entry % 2 ? QApplication::palette().alternateBase() : QApplication::palette().base();
    if (role == Qt::ToolTipRole && index.column() == Who)
        return entry.version.empty()
            ? QVariant()
            : QStringLiteral("Версия программы: %1").arg(QString::fromStdString(entry.version));
    // An empty text reads «(пусто)» in grey italics, set apart from a value and from NULL (empty).
    const bool emptyText = value
        && ((index.column() == OldValue && history_text::isEmptyText(value->oldValue))
            || (index.column() == NewValue && history_text::isEmptyText(value->newValue)));
    if (emptyText && role == Qt::FontRole) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    if (emptyText && role == Qt::ForegroundRole)
        return QApplication::palette().placeholderText();
    if (emptyText && role == Qt::ToolTipRole)
        return QStringLiteral(
            "Пустой текст: значение было записано, но без единого знака (пустая клетка — значения не было вовсе).");
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const bool firstLine = line.value <= 0;
    switch (index.column()) {
    case When: return firstLine ? history_text::when(entry.changedUtc, m_format) : QString();
    case Who: return firstLine ? history_text::who(entry) : QString();
    case What: return firstLine ? history_text::what(entry) : QString();
    case ColumnName: return value ? history_text::columnTitle(value->column, m_titles) : QString();
    case OldValue: return value ? history_text::value(value->column, value->oldValue, m_format) : QString();
    case NewValue: return value ? history_text::value(value->column, value->newValue, m_format) : QString();
    default: return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case When: return QStringLiteral("Когда");
    case Who: return QStringLiteral("Кто");
    case What: return QStringLiteral("Что");
    case ColumnName: return QStringLiteral("Столбец");
    case OldValue: return QStringLiteral("Было");
    case NewValue: return QStringLiteral("Стало");
    default: return {};
    }
}

} // namespace kalvet
