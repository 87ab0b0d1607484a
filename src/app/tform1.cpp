#include "app/tform1.h"

#include "app/busy_cursor.h"
#include "app/caption_fit.h"
#include "app/close_policy.h"
#include "app/error_box.h"
#include "app/error_report.h"
#include "app/log_in.h"
#include "app/login_dialog.h"
#include "app/message_box.h"
#include "app/unsaved_work_offer.h"
#include "app/wait_line.h"
#include "app/window_server_wait.h"
#include "base/working_files.h"
#include "data/dataset/column_filter.h"
#include "data/dataset/field.h"
#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"
#include "data/dataset/version_check.h"
#include "data/history/history_reader.h"
#include "data/history/history_restore.h"
#include "data/save/save_changes.h"
#include "data/session/connection_settings.h"
#include "data/session/error.h"
#include "export/register_export.h"
#include "grid/grid_layout_file.h"
#include "history/deleted_persons_dialog.h"
#include "history/row_history_dialog.h"
#include "kalvet_version.h"
#include "platform/journal_file.h"
#include "platform/key_state.h"
#include "platform/manual_location.h"
#include "platform/os_identity.h"
#include "platform/regional_dates.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>

#include <optional>
#include <stdexcept>

// The window icon lives in the application library's resources.
static void initResources()
{
    Q_INIT_RESOURCE(kalvet);
}

namespace kalvet {

namespace {

/// What an operator does to open the register, for the messages of buttons that need it open.
const QString kHowToOpen = QStringLiteral("Нажмите «Открыть» или наберите начало ФИО в поле «Поиск по ФИО».");

/// How long the program stays open once the updater has been started.
constexpr int kUpdaterCloseDelayMilliseconds = 1000;

// Labels size themselves to their text.
void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), session([] { return loadConnectionSettings(working_files::kConnectionSettings); }),
      m_keys(new KeyStateTracker(this)),
      m_policy(new ClosePolicy(session,
                               {this, [this] { return saveGridChanges(); }, [this] { close(); },
                                [this] { Q_EMIT closeRequested(); },
                                [this] { return m_serverWait && m_serverWait->waiting(); }}))
{
    initResources();
    setupUi(this);
    // The build date the version check compares, made from the project's version by the build.
    Edit2->setText(QStringLiteral(KALVET_BUILD_DATE));
    move(166, 86); // where the layout puts the window; not centred
    Splitter1->setSizes({123, 555});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Panel3->raise();
    CheckListBox1 = Panel3->CheckListBox1;
    Button5 = Panel3->Button5;
    Button6 = Panel3->Button6;
    Memo1 = Panel3->Memo1;
    Button7 = Panel3->Button7;
    Panel5 = Panel3->Panel5;
    SpeedButton1 = Panel3->SpeedButton1;
    // Labels size themselves to their text in the window's font.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6})
        label->adjustSize();
    // Buttons and check boxes grow where the font is wider than the layout's, so that no
    // caption is cut short.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        growToCaption(button);
    growToCaption(Panel4);
    setWindowIcon(QIcon(QStringLiteral(":/kalvet/kalvet.png")));

    // Every wait for the server keeps the window answering; one over half a second shows the wait
    // line at the window's foot.
    m_waitLine = new WaitLine(this);
    layout()->addWidget(m_waitLine);
    m_serverWait = new WindowServerWait(this, m_waitLine);
    m_serverWait->setAnswerCheck([this] { return MySQL55Connection1.answerCheck(); });
    MySQL55Connection1.setServerWait(m_serverWait);
    connect(m_serverWait, &WindowServerWait::waitEnded, m_policy, &ClosePolicy::serverWaitEnded);

    dateFormat = systemShortDateFormat();
    session.setDateFormat(dateFormat);
    // The history of changes records who the program runs for beside the database account.
    session.setOperatorIdentity({osUserName(), computerName(), KALVET_VERSION_TEXT});
    // What is typed and not yet saved is kept on this computer, offered back at the next start;
    // when it cannot be, the first change says so.
    std::string journalProblem;
    if (const std::string folder = JournalFile::userFolder(journalProblem); !folder.empty())
        session.journal.keepIn(folder);
    else
        session.journal.cannotKeep(journalProblem);
    session.journal.setFailureHandler([this](const std::string& reason) {
        QTimer::singleShot(0, this, [this, reason] {
            showMessage(QStringLiteral("Несохранённые изменения не сохраняются на этом компьютере на случай сбоя "
                                       "(%1): если программа завершится аварийно, они будут потеряны. Запишите их "
                                       "кнопкой «Записать изменения». Программа продолжает работать.")
                            .arg(QString::fromStdString(reason)),
                        this);
        });
    });
    m_title = windowTitle();
    session.setAccessListener([this](RegisterAccess access) { showRegisterAccess(access); });
    DataSource1.setColumns(register_table::dataColumnNames());
    DataSource1.setDataSet(&SQLQuery1);
    DBGrid1->setDataSource(&DataSource1);
    // The grid's context menu: the current row's history (also Ctrl+H in the grid) and the
    // deleted persons.
    HistoryItem = new QAction(QStringLiteral("История изменений…"), this);
    HistoryItem->setObjectName(QStringLiteral("HistoryItem"));
    HistoryItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    HistoryItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DeletedItem = new QAction(QStringLiteral("Удалённые записи…"), this);
    DeletedItem->setObjectName(QStringLiteral("DeletedItem"));
    DBGrid1->addActions({HistoryItem, DeletedItem});
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);

    Timer1.setInterval(kUpdaterCloseDelayMilliseconds);
    Timer2.setInterval(ClosePolicy::kIdleTickMilliseconds);
    m_keys->install(QCoreApplication::instance());
    // Errors the grid catches at the toolkit's boundaries go to the error box.
    setErrorHandler(reportInErrorBox);
    connect(DBGrid1, &DBGrid::errorCaught, this, &reportErrorLater);
    connectHandlers();
    Timer2.start();
}

TForm1::~TForm1()
{
    // What is left to send as the window goes (the rollback) waits right here: no event loop runs
    // in a window being destroyed.
    MySQL55Connection1.setServerWait(nullptr);
    Timer2.stop();
    DBGrid1->setDataSource(nullptr);
}

void TForm1::connectHandlers()
{
    // Every handler runs guarded: an error ends it and is shown in the error box.
    const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { runGuarded([&] { (this->*handler)(); }); });
    };
    on(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    on(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    on(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    on(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    on(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    on(CheckListBox1, &CheckListBox::clickCheck, &TForm1::Button5Click);
    on(Button6, &QPushButton::clicked, &TForm1::Button6Click);
    on(SpeedButton1, &QToolButton::clicked, &TForm1::Button6Click);
    on(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    on(Button8, &QPushButton::clicked, &TForm1::Button8Click);
    on(Button10, &QPushButton::clicked, &TForm1::Button10Click);
    on(CheckBox1, &QCheckBox::toggled, &TForm1::CheckBox1Change);
    on(CheckBox2, &QCheckBox::toggled, &TForm1::CheckBox2Change);
    on(Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    on(HistoryItem, &QAction::triggered, &TForm1::HistoryItemClick);
    on(DeletedItem, &QAction::triggered, &TForm1::DeletedItemClick);
    on(DBGrid1, &DBGrid::cellClick, &TForm1::DBGrid1CellClick);
    on(DBGrid1, &DBGrid::colEnter, &TForm1::DBGrid1ColEnter);
    on(&Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    on(&Timer2, &QTimer::timeout, &TForm1::Timer2Timer);

    connect(DBGrid1, &DBGrid::keyUp, this, [this](int key) { runGuarded([&] { DBGrid1KeyUp(key); }); });
    connect(DBGrid1, &DBGrid::titleClick, this, [this](int column) { runGuarded([&] { DBGrid1TitleClick(column); }); });
    for (Panel* panel : {static_cast<Panel*>(Panel3), Panel5}) {
        connect(panel, &Panel::mouseDown, this, [this](Qt::MouseButton, int x, int y) { Panel3MouseDown(x, y); });
        connect(panel, &Panel::mouseMove, this,
                [this](Qt::MouseButtons buttons, int x, int y) { Panel3MouseMove(buttons, x, y); });
    }
    // What the filter panel asks for, answered here, where the statements run.
    connect(Panel3, &FilterPanel::filterRequested, this,
            [this](const QString& column, const FilterPanel::Values& values) {
                runGuarded([&] { filterByColumnValues(column, values); });
            });
    connect(Panel3, &FilterPanel::resetRequested, this, [this] { runGuarded([&] { clearColumnFilter(); }); });
}

// --- Start-up and closing ------------------------------------------------------------------------

void TForm1::FormCreate()
{
    IdleTicksLeft = ClosePolicy::kIdleTicks;
    setCaption(Label2, QString());
    gridColumns();
    setCaption(Label4, QStringLiteral("Версия от ") + Edit2->text());
    startSession();
}

void TForm1::startSession()
{
    // Logged in: the account and password are asked when the settings hold none; declined, the
    // program ends. While it connects, a small window says so, with "Отменить".
    if (!logInNow()) {
        closeWithoutQuestion();
        return;
    }
    {
        // What the account may do: an account that may only look gets a grid that changes nothing.
        const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Проверяем права учётной записи…"));
        session.readAccess();
    }
    // The key that seals this run's journal of unsaved work, derived while nothing is typed yet.
    session.journal.prepare();
    {
        const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Проверяем версию программы…"));
        checkProgramVersion(SQLQuery2, Edit2->text().toStdString(), dateFormat, [this] {
            showMessage(QStringLiteral("Версия программы устарела. Выполните обновление"), this);
        });
    }
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Возвращаем несохранённые изменения…"));
    offerUnsavedWork();
}

bool TForm1::logInNow()
{
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Подключаемся к серверу базы данных…"));
    return logIn(MySQL55Connection1, [this](const CredentialsRequest& request) { return askCredentials(request); });
}

bool TForm1::readyForServer()
{
    // The account given at the start no longer logs in (or none was given): asked now, before the
    // action, never in the middle of a statement. Declined, the action is given up.
    if (!MySQL55Connection1.needsCredentials())
        return true;
    if (!logInNow())
        return false;
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Проверяем права учётной записи…"));
    session.readAccess();
    return true;
}

void TForm1::offerUnsavedWork()
{
    UnsavedWorkOffer offer(session, dateFormat);
    offer.run([this](const QString& text, const QString& objectName,
                     Answer byDefault) { return m_policy->ask(text, objectName, byDefault); },
              [this](const QString& text) { showMessage(text, this); });
}

void TForm1::Button2Click()
{
    close();
}

bool TForm1::hasUnsavedChanges() const
{
    return m_policy->hasUnsavedChanges();
}

bool TForm1::closeAccepted() const
{
    return m_policy->closeAccepted();
}

bool TForm1::settleUnsavedChanges()
{
    return m_policy->settleUnsavedChanges();
}

void TForm1::closeWithoutQuestion()
{
    m_policy->closeWithoutQuestion();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A cell still being typed in is finished first, as leaving it would: its text counts.
    if (!m_policy->closing())
        if (QWidget* focus = QApplication::focusWidget(); focus && focus != DBGrid1 && DBGrid1->isAncestorOf(focus))
            DBGrid1->setFocus();
    if (!m_policy->mayClose()) {
        event->ignore();
        return;
    }
    SQLTransaction1.rollback();
    event->accept();
    Q_EMIT closeRequested();
}

std::optional<Credentials> TForm1::askCredentials(const CredentialsRequest& request)
{
    if (m_policy->closing())
        return std::nullopt;
    // The operator types: the ordinary cursor, whatever the handler that connects has set.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    LoginDialog dialog(request, this);
    m_policy->endWithClose(&dialog);
    const bool given = dialog.exec() == QDialog::Accepted;
    if (given && !m_policy->closing())
        return dialog.credentials();
    return std::nullopt;
}

void TForm1::showRegisterAccess(RegisterAccess access)
{
    const bool viewOnly = access == RegisterAccess::ViewOnly;
    DataSource1.setReadOnly(viewOnly);
    // Changes made before the rights were taken away stay savable: the save then says why it is
    // refused, and keeps them.
    Button4->setEnabled(!viewOnly || hasUnsavedChanges());
    Label6->setVisible(viewOnly);
    setWindowTitle(viewOnly ? m_title + QStringLiteral(" — Только просмотр") : m_title);
}

// --- Selection, search and saving ----------------------------------------------------------------

void TForm1::Button1Click()
{
    if (!readyForServer() || !settleUnsavedChanges())
        return;
    openBranchSelection();
}

void TForm1::openBranchSelection()
{
    const auto showCell = qScopeGuard([this] { showCurrentColumnAndCell(); });
    const BusyCursor busy;
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Открываем реестр…"));
    selectBranches(SQLQuery1, {CheckBox3->isChecked(), CheckBox4->isChecked(), CheckBox5->isChecked()});
    DBGrid1->setFocus();
}

void TForm1::Edit1Change()
{
    if (!readyForServer() || !settleUnsavedChanges())
        return;
    const auto showCell = qScopeGuard([this] { showCurrentColumnAndCell(); });
    const BusyCursor busy;
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Ищем по ФИО…"));
    searchFullName(SQLQuery1, Edit1->text().toStdString());
}

void TForm1::Button4Click()
{
    saveGridChanges();
}

bool TForm1::saveGridChanges()
{
    if (!SQLQuery1.active()) {
        showMessage(QStringLiteral("Нечего записывать: реестр не открыт. ") + kHowToOpen, this);
        return false;
    }
    if (!readyForServer())
        return false;
    const auto showCell = qScopeGuard([this] { showCurrentColumnAndCell(); });
    const BusyCursor busy;
    // The save may wait for rows another operator is saving: the wait line says so meanwhile.
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Записываем изменения…"),
                                           WindowServerWait::Purpose::Save);
    try {
        // The grid's titles name the columns when a save is refused.
        const std::string notice = saveChanges(SQLQuery1, SQLTransaction1, columnTitles());
        if (!notice.empty())
            showMessage(QString::fromStdString(notice), this);
        return true;
    } catch (const SaveRefusedError& refused) {
        showMessage(QString::fromStdString(refused.what()), this);
        return false;
    }
}

// --- History of changes --------------------------------------------------------------------------

void TForm1::HistoryItemClick()
{
    if (!readyForServer())
        return;
    // Only a row the register holds has a history.
    const std::string key = SQLQuery1.active() && !SQLQuery1.isEmpty()
        ? SQLQuery1.fieldByName(register_table::kKeyField).asText()
        : std::string();
    if (key.empty()) {
        showMessage(QStringLiteral("История изменений есть у записанных строк реестра: откройте реестр и выберите "
                                   "строку. У новой строки история появится, когда её запишут."),
                    this);
        return;
    }
    const QString caption
        = QStringLiteral("%1, запись %2")
              .arg(QString::fromStdString(SQLQuery1.fieldByName(register_table::kFullNameField).asText()),
                   QString::fromStdString(key));
    RowHistoryDialog dialog(caption, columnTitles(), dateFormat, this);
    if (DataSource1.readOnly())
        dialog.lookOnly();
    try {
        const BusyCursor busy;
        const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Читаем историю изменений…"));
        dialog.setEntries(readRowHistory(SQLQuery2, key));
    } catch (const HistoryUnavailableError& unavailable) {
        dialog.showUnavailable(QString::fromStdString(unavailable.what()));
    }
    if (dialog.exec() != QDialog::Accepted || !dialog.putBack())
        return;
    try {
        putBackValue(SQLQuery1, key, dialog.putBack()->column, dialog.putBack()->value);
    } catch (const RestoreRefusedError& refused) {
        showMessage(QString::fromStdString(refused.what()), this);
    }
    DBGrid1->setFocus();
    showCurrentCell();
}

void TForm1::DeletedItemClick()
{
    if (!readyForServer())
        return;
    DeletedPersonsDialog dialog(
        [this](const DeletedPersonsSearch& search) {
            const BusyCursor busy;
            const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Ищем удалённые записи…"));
            return findDeletedPersons(SQLQuery2, search);
        },
        dateFormat, QDate::currentDate(), this);
    if (DataSource1.readOnly())
        dialog.lookOnly();
    dialog.find();
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return;
    const auto showCell = qScopeGuard([this] { showCurrentColumnAndCell(); });
    try {
        const BusyCursor busy;
        const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Читаем удалённую запись…"));
        restoreDeletedPerson(SQLQuery1, *dialog.chosen(), readEntryValues(SQLQuery2, dialog.chosen()->id));
    } catch (const RestoreRefusedError& refused) {
        showMessage(QString::fromStdString(refused.what()), this);
        return;
    }
    DBGrid1->setFocus();
}

ColumnTitles TForm1::columnTitles() const
{
    ColumnTitles titles;
    for (int column = 0; column < DataSource1.columnCount(); ++column)
        titles[DataSource1.fieldName(column)] = DataSource1.title(column).toStdString();
    return titles;
}

// --- Grid layout and the current cell viewer ------------------------------------------------------

void TForm1::gridColumns()
{
    loadGridLayoutFile(working_files::kGridLayout, DBGrid1->columnsByPosition());
}

void TForm1::CheckBox1Change()
{
    DBGrid1->setFixedCols(CheckBox1->isChecked() ? 2 : 1);
    DBGrid1->setFocus();
}

void TForm1::CheckBox2Change()
{
    if (CheckBox2->isChecked()) {
        DBGrid1->setAutoFillColumns(true);
    } else {
        DBGrid1->setAutoFillColumns(false);
        gridColumns();
    }
}

void TForm1::showCurrentCell()
{
    // Before the register is opened the grid has no current field: nothing to show.
    if (const Field* field = DBGrid1->currentField())
        Memo2->setPlainText(QString::fromStdString(field->asText()));
}

void TForm1::showCurrentColumnAndCell()
{
    // A re-query puts the cursor on the first column without a column change: both follow here.
    const Field* field = DBGrid1->currentField();
    const int column = DBGrid1->currentColumn();
    if (!field || column < 0) {
        Memo2->clear();
        setCaption(Label2, QString());
        return;
    }
    Memo2->setPlainText(QString::fromStdString(field->asText()));
    setCaption(Label2, DBGrid1->columnTitle(column));
}

void TForm1::DBGrid1CellClick()
{
    showCurrentCell();
}

void TForm1::DBGrid1ColEnter()
{
    showCurrentCell();
    if (DBGrid1->currentColumn() >= 0)
        setCaption(Label2, DBGrid1->columnTitle(DBGrid1->currentColumn()));
}

void TForm1::DBGrid1KeyUp(int key)
{
    // The keys that move the current cell.
    switch (key) {
    case virtual_key::kPageUp:
    case virtual_key::kPageDown:
    case virtual_key::kLeft:
    case virtual_key::kUp:
    case virtual_key::kRight:
    case virtual_key::kDown: showCurrentCell(); break;
    default: break;
    }
}

// --- Column value filter ------------------------------------------------------------------------

void TForm1::DBGrid1TitleClick(int column)
{
    if (!readyForServer())
        return;
    const QString field = QString::fromStdString(DataSource1.fieldName(column));
    setCaption(Label2, QString::number(DBGrid1->columnWidth(column)));
    setCaption(Label3, field);
    Panel3->openFor(field);

    const BusyCursor busy;
    const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Составляем список значений столбца…"));
    CheckListItems values;
    distinctColumnValues(SQLQuery2, SQLQuery1, Label3->text().toStdString(),
                         [&](std::size_t count, std::string_view value, bool null) {
                             if (values.size() == 0)
                                 values.reserve(count);
                             values.append(value);
                             if (null)
                                 values.markLastAsNull();
                         });
    Panel3->setValues(std::move(values));
}

void TForm1::Button5Click()
{
    Panel3->search();
}

void TForm1::filterByColumnValues(const QString& column, const FilterPanel::Values& values)
{
    const ColumnFilter filter = buildColumnFilter(column.toStdString(), values, dateFormat);
    Panel3->showStatement(QString::fromStdString(filter.displayText));
    if (!values.empty() && readyForServer() && settleUnsavedChanges()) {
        const auto showCell = qScopeGuard([this] { showCurrentColumnAndCell(); });
        const BusyCursor busy;
        const WindowServerWait::Action waiting(*m_serverWait, QStringLiteral("Открываем реестр…"));
        applyColumnFilter(SQLQuery1, filter);
    }
}

void TForm1::Button6Click()
{
    Panel3->hide();
}

void TForm1::Button7Click()
{
    Panel3->requestReset();
}

void TForm1::clearColumnFilter()
{
    // Asked once, before anything of the filter is undone.
    if (!readyForServer() || !settleUnsavedChanges())
        return;
    Panel3->clear();
    openBranchSelection();
}

void TForm1::Panel3MouseDown(int x, int y)
{
    Panel3->grab(x, y);
}

void TForm1::Panel3MouseMove(Qt::MouseButtons buttons, int x, int y)
{
    Panel3->drag(buttons, x, y);
}

// --- Export and help ----------------------------------------------------------------------------

void TForm1::Button3Click()
{
    if (!SQLQuery1.active()) {
        showMessage(QStringLiteral("Нечего выгружать в EXCEL: реестр не открыт. ") + kHowToOpen, this);
        return;
    }
    // The window stays painted and shows how far the export has come; the idle countdown
    // pauses meanwhile, as time spent inside a handler does not count.
    Timer2.stop();
    auto resumeCountdown = qScopeGuard([this] { Timer2.start(); });
    std::optional<BusyCursor> busy(std::in_place);
    QProgressDialog progress(QStringLiteral("Экспорт в EXCEL..."), QString(), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const std::string report = exportRegister(SQLQuery1, QDir::toNativeSeparators(QDir::currentPath()).toStdString(),
                                              [&](std::size_t done, std::size_t total) {
                                                  progress.setMaximum(static_cast<int>(total));
                                                  progress.setValue(static_cast<int>(done));
                                                  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                                              });
    progress.reset();
    const QString path = QString::fromStdString(report);
    if (desktop.open(path) == OpenResult::NoApplication)
        throw std::runtime_error("Отчет сохранен в \"" + report
                                 + "\", но на компьютере нет программы для открытия таблиц .xlsx");
    // The countdown goes on while the reminder box is open, as in any modal box.
    busy.reset();
    resumeCountdown.dismiss();
    Timer2.start();
    showMessage(QStringLiteral("Не забудьте сохранить отчет!"), this);
}

void TForm1::showBanner(const QString& text)
{
    Panel4->show();
    Panel4->setCaption(text);
    growToCaption(Panel4);
    // Painted now: the step it announces holds the window until it ends.
    Panel4->repaint();
}

QString TForm1::manualPath() const
{
    const ProgramSettings settings = loadProgramSettings(working_files::kConnectionSettings);
    if (!settings.manualPath.empty())
        return QString::fromStdString(settings.manualPath);
    return defaultManualPath();
}

void TForm1::Button10Click()
{
    showBanner(QStringLiteral("Запускаем WORD..."));
    const auto hideBanner = qScopeGuard([this] { Panel4->hide(); });

    const QString path = manualPath();
    if (!QFileInfo(path).isFile())
        throw std::runtime_error("Не найден файл руководства пользователя \"" + path.toStdString() + "\"");
    // The manual exists: any failure of the desktop to start its word processor reads the same.
    bool started = false;
    try {
        started = desktop.open(path) == OpenResult::Opened;
    } catch (const std::runtime_error&) {}
    if (!started)
        showMessage(QStringLiteral("Не удалось запустить Word"), this);
}

// --- Updater and idle shutdown ------------------------------------------------------------------

void TForm1::Button8Click()
{
    // The program closes a second after the updater starts: unsaved changes are settled first.
    if (!settleUnsavedChanges())
        return;
    showBanner(QStringLiteral("Программа обновления запускается..."));
    if (!Process1.running())
        Process1.start(working_files::kUpdater);
    if (!Timer1.isActive())
        Timer1.start();
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    closeWithoutQuestion();
}

void TForm1::Timer2Timer()
{
    if (const std::optional<int> seconds = m_policy->idleTick(IdleTicksLeft, m_keys->anyDown()))
        setCaption(Label5, QStringLiteral("До конца простоя осталось %1 секунд").arg(*seconds));
}

} // namespace kalvet
