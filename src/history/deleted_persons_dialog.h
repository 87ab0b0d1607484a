#pragma once

#include "base/date.h"
#include "data/history/history_reader.h"

#include <QDate>
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kalvet {

/// "Удалённые записи": the persons deleted in a period (by default the last month up to today),
/// newest first, narrowed by the beginning of the full name; "Восстановить" closes the window
/// with the chosen deletion for the window to bring the person back. The search is handed in: it
/// reads the history, or throws HistoryUnavailableError, which the window shows in place of the
/// list.
class DeletedPersonsDialog final : public QDialog {
    Q_OBJECT

public:
    using Search = std::function<std::vector<HistoryEntry>(const DeletedPersonsSearch&)>;

    DeletedPersonsDialog(Search search, const ShortDateFormat& format, QDate today, QWidget* parent = nullptr);

    /// "Найти": runs the search for the period and the beginning of the name (also run at once
    /// when the window opens).
    void find();
    /// For an account that may only look: nobody can be restored.
    void lookOnly();

    /// The deletion chosen with "Восстановить".
    const std::optional<HistoryEntry>& chosen() const { return m_chosen; }

    QDateEdit* fromEdit() const { return m_from; }
    QDateEdit* toEdit() const { return m_to; }
    QLineEdit* nameEdit() const { return m_name; }
    QTableWidget* table() const { return m_table; }
    QPushButton* restoreButton() const { return m_restore; }
    QLabel* notice() const { return m_notice; }

private:
    bool m_lookOnly = false;
    void restoreChosen();

    Search m_search;
    ShortDateFormat m_format;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QLineEdit* m_name;
    QTableWidget* m_table;
    QLabel* m_notice;
    QPushButton* m_restore;
    std::vector<HistoryEntry> m_found;
    std::optional<HistoryEntry> m_chosen;
};

} // namespace kalvet
