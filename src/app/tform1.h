#pragma once

#include "ui_tform1.h"

#include "app/message_box.h"

#include "data/dataset/date_format.h"
#include "data/register_session.h"
#include "data/save/save_messages.h"
#include "filter/filter_panel.h"
#include "grid/data_source.h"
#include "platform/desktop_open.h"
#include "platform/process_launcher.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QAction;
#include <optional>

class QMessageBox;

namespace kalvet {

class ClosePolicy;
class KeyStateTracker;
class WaitLine;
class WindowServerWait;

/// The main window: the register grid with its selection, search, saving, column filter, export,
/// help, updater and idle shutdown. Each handler reads its controls and calls the module that does
/// the work. Every component of the layout is a member under its own name.
class TForm1 final : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    /// The start-up steps; run once after construction, before the window is shown.
    void FormCreate();

    // Handlers, named after their component and event.
    /// "Открыть": the rows of the ticked branches, sorted by full name.
    void Button1Click();
    /// "Закрыть": the window is asked to close.
    void Button2Click();
    /// "Экспорт в EXCEL": the rows shown into REPORT.xlsx, opened in the spreadsheet program.
    void Button3Click();
    /// "Записать изменения": every change of the grid written at once.
    void Button4Click();
    /// "Искать" on the filter panel, and a tick the operator changed in its value list.
    void Button5Click();
    /// "Закрыть" on the filter panel, and "Х" on its title strip: the panel hides.
    void Button6Click();
    /// "Очистить фильтр": nothing ticked, the branch selection again.
    void Button7Click();
    /// "Обновить программу": the updater starts, the program closes a second later.
    void Button8Click();
    /// "Помощь": the user manual opens.
    void Button10Click();
    /// "Зафиксировать ФИО": the full-name column stays in view while scrolling sideways.
    void CheckBox1Change();
    /// "Уместить всю таблицу в окне": the columns fit the grid's width.
    void CheckBox2Change();
    /// A click on a cell of the grid: the viewer shows the cell's whole text.
    void DBGrid1CellClick();
    /// Another column of the grid became the current one.
    void DBGrid1ColEnter();
    /// A key released in the grid, by its virtual-key code.
    void DBGrid1KeyUp(int key);
    /// A click on a column's title: the filter panel lists the column's values.
    void DBGrid1TitleClick(int column);
    /// "Поиск по ФИО": the text of the search box changed.
    void Edit1Change();
    /// "История изменений…" (the grid's context menu, Ctrl+H): the current row's history, from
    /// which an old value can be put back into the row.
    void HistoryItemClick();
    /// "Удалённые записи…" (the grid's context menu): the deleted persons, one of whom can be
    /// restored as a new row.
    void DeletedItemClick();
    /// A mouse press on the filter panel or its title strip.
    void Panel3MouseDown(int x, int y);
    /// A mouse move over the filter panel or its title strip: the drag.
    void Panel3MouseMove(Qt::MouseButtons buttons, int x, int y);
    /// A second after "Обновить программу": the window closes.
    void Timer1Timer();
    /// The idle countdown's tick, ten times a second.
    void Timer2Timer();
    /// Column widths and titles from the layout file "tablica.txt" in the working directory.
    void gridColumns();

    /// The database session: connection, transaction and the two queries, with the settings
    /// read from the settings file at every connect.
    RegisterSession session;
    // Non-visual components; the database ones are the session's.
    Connection& MySQL55Connection1 = session.MySQL55Connection1;
    Transaction& SQLTransaction1 = session.SQLTransaction1;
    Query& SQLQuery1 = session.SQLQuery1;
    Query& SQLQuery2 = session.SQLQuery2;
    DataSource DataSource1;
    /// The grid's context menu items.
    QAction* HistoryItem;
    QAction* DeletedItem;
    DetachedProcess Process1;
    QTimer Timer1;
    QTimer Timer2;

    /// The filter panel's controls (Panel3's own), reachable under their names as every other
    /// component of the layout.
    CheckListBox* CheckListBox1;
    QPushButton* Button5;
    QPushButton* Button6;
    QPlainTextEdit* Memo1;
    QPushButton* Button7;
    Panel* Panel5;
    QToolButton* SpeedButton1;

    /// 100 ms ticks left before the idle shutdown.
    int IdleTicksLeft = 0;

    /// The operator's short date format, read at start.
    ShortDateFormat dateFormat;
    /// Opens files with the desktop's applications (the manual, the report).
    DesktopOpener desktop;
    /// How the window waits for the server (its wait line and "Отменить").
    WindowServerWait& serverWait() { return *m_serverWait; }

    /// Changes in the grid not yet written: cached edits, new rows, deletions, or a row being
    /// edited with changes.
    bool hasUnsavedChanges() const;
    /// True once a close request has been accepted; the window does not open after that.
    bool closeAccepted() const;

Q_SIGNALS:
    /// The window was asked to close (by any way); the application ends.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void showCurrentCell();
    /// After a re-query: Label2 and Memo2 show the current column and cell, empty without a row.
    void showCurrentColumnAndCell();
    QString manualPath() const;
    /// The status banner Panel4 with a text, shown at once (hidden again by the caller).
    void showBanner(const QString& text);
    /// Before a re-selection, a close made by the operator or the updater's start: see
    /// ClosePolicy::settleUnsavedChanges.
    bool settleUnsavedChanges();
    /// The close made by the idle countdown and the updater's timer: see
    /// ClosePolicy::closeWithoutQuestion.
    void closeWithoutQuestion();
    /// The start with the database, in this order: log in (the account and password asked when
    /// the settings hold none), what the account may do, the program's version, the work an
    /// earlier run left unsaved on this computer offered back.
    void startSession();
    /// Before an action that reaches the server: when the account given no longer logs in (or none
    /// was given), the operator is asked for it now; false when they declined.
    bool readyForServer();
    /// Connects, asking the account and password while the settings ask for them; false when the
    /// operator declined.
    bool logInNow();
    /// At start: the work an earlier run left unsaved on this computer is offered back.
    void offerUnsavedWork();
    /// Writes the grid's changes as "Записать изменения" does; false when the save did not go
    /// through (the reason shown, every change kept).
    bool saveGridChanges();
    /// "Открыть" once unsaved changes are settled: the branch selection, the focus to the grid.
    void openBranchSelection();
    /// What the filter panel asks for: the rows whose column holds one of the ticked values (the
    /// statement shown in the panel's memo), and the branch selection again with nothing ticked.
    void filterByColumnValues(const QString& column, const FilterPanel::Values& values);
    void clearColumnFilter();
    /// The grid's column titles (from tablica.txt), by field name.
    ColumnTitles columnTitles() const;
    /// The account and password the operator gives when the settings file holds none; nothing when
    /// declined, or when the window closes meanwhile.
    std::optional<Credentials> askCredentials(const CredentialsRequest& request);
    /// What the account may do, as the server said at the connect: an account that may only look
    /// gets a read-only grid, no "Записать изменения" and the words "Только просмотр".
    void showRegisterAccess(RegisterAccess access);

    KeyStateTracker* m_keys;
    /// What becomes of unsaved work, and when the window closes.
    ClosePolicy* m_policy;
    /// Waits for the server with the window answering, and says what for on the line at its foot.
    WaitLine* m_waitLine = nullptr;
    WindowServerWait* m_serverWait = nullptr;
    QString m_title;
};

} // namespace kalvet
