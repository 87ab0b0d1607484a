#include "window_fixture.h"

#include "app/error_box.h"
#include "data/dataset/field.h"

#include "data/dataset/register_table.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kalvet::test {

ModalWatcher::ModalWatcher(QMessageBox::StandardButton answer) : m_answer(answer)
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("kalvetTestAnswered").toBool())
            return;
        box->setProperty("kalvetTestAnswered", true);
        SeenBox seen{box->objectName(),     box->windowTitle(),   box->text(), box->icon(), {},
                     QMessageBox::NoButton, QMessageBox::NoButton};
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        if (box->defaultButton())
            seen.defaultButton = box->standardButton(box->defaultButton());
        if (box->escapeButton())
            seen.escapeButton = box->standardButton(box->escapeButton());
        m_seen.push_back(seen);
        const auto given = m_answers.find(box->objectName());
        QAbstractButton* button = box->button(given == m_answers.end() ? m_answer : given->second);
        if (!button)
            button = box->escapeButton();
        if (button)
            button->click();
        else
            box->reject();
    });
    m_timer.start();
}

ModalWatcher::~ModalWatcher() = default;

QStringList ModalWatcher::texts() const
{
    QStringList out;
    for (const SeenBox& s : m_seen)
        out << s.text;
    return out;
}

ShortDateFormat russianDates()
{
    return ShortDateFormat{DateOrder::DayMonthYear, ".", true, true};
}

WindowFixture::WindowFixture(const std::string& databaseName, bool withLayoutFile) : m_db(databaseName)
{
    // The user's data folder, where the window keeps its journal of unsaved work, is the test's
    // own (XDG_DATA_HOME on Linux, LOCALAPPDATA on Windows).
    std::filesystem::create_directory(m_dir.file("userdata"));
    for (const char* variable : {"XDG_DATA_HOME", "LOCALAPPDATA"}) {
        m_savedEnvironment.emplace_back(variable, qgetenv(variable));
        qputenv(variable, QByteArray::fromStdString(m_dir.file("userdata")));
    }
    m_db.writeSettingsFile(m_dir.path());
    if (withLayoutFile)
        std::filesystem::copy_file(std::string(KALVET_SOURCE_DIR) + "/samples/tablica.txt", m_dir.file("tablica.txt"));
}

WindowFixture::~WindowFixture()
{
    destroy();
    for (const auto& [variable, value] : m_savedEnvironment)
        value.isNull() ? qunsetenv(variable) : qputenv(variable, value);
}

std::string WindowFixture::journalFolder() const
{
    return m_dir.file("userdata") + "/kalvet";
}

TForm1& WindowFixture::create(const ShortDateFormat& format)
{
    m_form = std::make_unique<TForm1>();
    m_form->dateFormat = format;
    m_form->session.setDateFormat(format);
    return *m_form;
}

TForm1& WindowFixture::start(bool keepIdleTimer)
{
    if (!m_form)
        create();
    if (!keepIdleTimer)
        m_form->Timer2.stop();
    runGuarded([this] { m_form->FormCreate(); });
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        throw std::runtime_error("the window was not shown");
    return *m_form;
}

TForm1& WindowFixture::startAndOpen()
{
    TForm1& form = start();
    if (!activate(form))
        qFatal("the window did not become active");
    click(form.Button1);
    return form;
}

void WindowFixture::destroy()
{
    m_form.reset();
}

void WindowFixture::moveToName(const std::string& fio)
{
    if (!m_form->SQLQuery1.locate("FIO", fio))
        throw std::runtime_error("no row named " + fio);
}

/// The characters of a text one by one; a character beyond U+FFFF (two UTF-16 units) is one
/// character, as a keyboard sends it.
static QStringList characters(const QString& text)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out.append(text.mid(i, length));
        i += length - 1;
    }
    return out;
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QString& ch : characters(text)) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, ch, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

int columnOf(const char* field)
{
    const std::vector<std::string> names = register_table::dataColumnNames();
    const auto at = std::find(names.begin(), names.end(), field);
    if (at == names.end())
        qFatal("no grid column %s", field);
    return static_cast<int>(at - names.begin());
}

QModelIndex cellIndex(TForm1& form, int row, const char* field)
{
    return form.DBGrid1->model()->index(row, columnOf(field));
}

bool activate(TForm1& form)
{
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

void clickCell(TForm1& form, int row, const char* field)
{
    const QModelIndex index = cellIndex(form, row, field);
    static_cast<QAbstractItemView*>(form.DBGrid1)->scrollTo(index);
    QTest::mouseClick(form.DBGrid1->viewport(), Qt::LeftButton, {}, form.DBGrid1->visualRect(index).center());
}

void clickTitle(TForm1& form, const char* field)
{
    QHeaderView* titles = form.DBGrid1->horizontalHeader();
    const int column = columnOf(field);
    static_cast<QAbstractItemView*>(form.DBGrid1)->scrollTo(cellIndex(form, 0, field));
    const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
}

QWidget* focusTarget()
{
    if (!QApplication::focusWidget()) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<TForm1*>(window) && window->isVisible()) {
                window->activateWindow();
                if (!QTest::qWaitForWindowActive(window))
                    qFatal("the window did not become active again");
            }
        }
    }
    if (!QApplication::focusWidget())
        qFatal("no widget has the focus");
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(focusTarget(), key, modifiers);
    QCoreApplication::processEvents();
}

void type(const QString& text)
{
    for (const QString& ch : characters(text)) {
        typeText(focusTarget(), ch);
        QCoreApplication::processEvents();
    }
}

bool gridHasFocus(TForm1& form)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == form.DBGrid1 || form.DBGrid1->isAncestorOf(focus));
}

void makeHelpFail(const TempDir& dir)
{
    std::ofstream(dir.file("kalvet.cnf"), std::ios::app) << "\n[kalvet]\nmanual=missing-manual.docx\n";
}

QString errorText(const QString& message)
{
    return message
        + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

} // namespace kalvet::test
