#pragma once

#include "data/history/history_reader.h"
#include "data/save/save_messages.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace kalvet {

class HistoryTableModel;

/// "История изменений": the entries of one row, newest first, and "Вернуть это значение", which
/// closes the window with the chosen line's old value for the window to put into the row. Told
/// instead that no history is kept, it says so in place of the list.
class RowHistoryDialog final : public QDialog {
    Q_OBJECT

public:
    /// caption names the row ("Иванов Иван Иванович, запись 12"); titles are the grid's, and only
    /// their columns take a value back.
    RowHistoryDialog(const QString& caption, const ColumnTitles& titles, const ShortDateFormat& format,
                     QWidget* parent = nullptr);

    void setEntries(std::vector<HistoryEntry> entries);
    /// In place of the list: why there is none (the database keeps no history, or may not be read).
    void showUnavailable(const QString& message);
    /// For an account that may only look: no value can be put back.
    void lookOnly();

    /// The value chosen with "Вернуть это значение": its column and its old value.
    struct PutBack {
        std::string column;
        std::optional<std::string> value;
    };
    const std::optional<PutBack>& putBack() const { return m_putBack; }

    QTableView* table() const { return m_table; }
    QPushButton* putBackButton() const { return m_putBackButton; }

private:
    /// The value of the current line that can go back, or nullptr.
    const HistoryValue* chosenValue() const;
    void updateButton();
    void putBackChosen();

    ColumnTitles m_titles;
    HistoryTableModel* m_model;
    QTableView* m_table;
    QLabel* m_notice;
    QLabel* m_hint;
    QPushButton* m_putBackButton;
    std::optional<PutBack> m_putBack;
};

} // namespace kalvet
