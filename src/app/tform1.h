#pragma once

#include "ui_tform1.h"

#include "data/date_format.h"
#include "data/register_session.h"
#include "filter/filter_panel.h"
#include "grid/data_source.h"
#include "platform/desktop_open.h"
#include "platform/process_launcher.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QMessageBox;

namespace kalvet {

class KeyStateTracker;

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
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button10Click();
    void CheckBox1Change();
    void CheckBox2Change();
    void DBGrid1CellClick();
    void DBGrid1ColEnter();
    void DBGrid1KeyUp(int key);
    void DBGrid1TitleClick(int column);
    void Edit1Change();
    void Panel3MouseDown(int x, int y);
    void Panel3MouseMove(Qt::MouseButtons buttons, int x, int y);
    void Timer1Timer();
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

    /// Changes in the grid not yet written: cached edits, new rows, deletions, or a row being
    /// edited with changes.
    bool hasUnsavedChanges() const;
    /// True once a close request has been accepted; the window does not open after that.
    bool closeAccepted() const { return m_closeAccepted; }

Q_SIGNALS:
    /// The window was asked to close (by any way); the application ends.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    void showCurrentCell();
    /// After a re-query: Label2 and Memo2 show the current column and cell, empty without a row.
    void showCurrentColumnAndCell();
    QString manualPath() const;
    /// Before a re-selection or a close made by the operator: when changes are pending, asks
    /// whether to write them. "Да" saves (a failed save throws, keeping everything); "Нет" goes on
    /// and lets them be dropped. Returns false when the handler must not go on: the window is
    /// being closed meanwhile (the idle countdown or the updater's timer).
    bool settleUnsavedChanges();
    /// The close made by the idle countdown and the updater's timer: nothing is asked; an open
    /// question about unsaved changes is ended unanswered.
    void closeWithoutQuestion();
    /// Writes the grid's changes as "Записать изменения" does.
    /// Writes the cached changes; false when other operators' changes stopped the save (shown).
    bool saveGridChanges();
    /// "Открыть" once unsaved changes are settled: the branch selection, the focus to the grid.
    void openBranchSelection();
    /// What the filter panel asks for: the rows whose column holds one of the ticked values (the
    /// statement shown in the panel's memo), and the branch selection again with nothing ticked.
    void filterByColumnValues(const QString& column, const FilterPanel::Values& values);
    void clearColumnFilter();

    KeyStateTracker* m_keys;
    QPointer<QMessageBox> m_unsavedQuestion;
    bool m_closeWithoutQuestion = false;
    bool m_closeAccepted = false;
};

} // namespace kalvet
