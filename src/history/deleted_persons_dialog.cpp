#include "history/deleted_persons_dialog.h"

#include "history/history_text.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kalvet {

namespace {

enum Column { When, Name, Key, Who, RestoredAs, ColumnCount };

QDateEdit* dateEdit(const QString& name, const QDate& date, const ShortDateFormat& format, QWidget* parent)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(history_text::datePattern(format));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

DeletedPersonsDialog::DeletedPersonsDialog(Search search, const ShortDateFormat& format, QDate today, QWidget* parent)
    : QDialog(parent), m_search(std::move(search)), m_format(format),
      m_from(dateEdit(QStringLiteral("FromDate"), today.addMonths(-1), format, this)),
      m_to(dateEdit(QStringLiteral("ToDate"), today, format, this)), m_name(new QLineEdit(this)),
      m_table(new QTableWidget(0, ColumnCount, this)), m_notice(new QLabel(this)),
      m_restore(new QPushButton(QStringLiteral("Восстановить"), this))
{
    setObjectName(QStringLiteral("DeletedPersonsDialog"));
    setWindowTitle(QStringLiteral("Удалённые записи"));
    resize(900, 480);

    m_name->setObjectName(QStringLiteral("NameEdit"));
    auto* findButton = new QPushButton(QStringLiteral("Найти"), this);
    findButton->setObjectName(QStringLiteral("FindButton"));
    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Удалены с"), this));
    period->addWidget(m_from);
    period->addWidget(new QLabel(QStringLiteral("по"), this));
    period->addWidget(m_to);
    period->addSpacing(16);
    period->addWidget(new QLabel(QStringLiteral("ФИО начинается с"), this));
    period->addWidget(m_name, 1);
    period->addWidget(findButton);

    m_table->setObjectName(QStringLiteral("DeletedTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Когда удалена"), QStringLiteral("ФИО"), QStringLiteral("Ключ"),
                                        QStringLiteral("Кто удалил"), QStringLiteral("Восстановлена")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_notice->setObjectName(QStringLiteral("NoticeLabel"));
    m_notice->setWordWrap(true);
    m_restore->setObjectName(QStringLiteral("RestoreButton"));
    m_restore->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restore);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(period);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_notice);
    layout->addLayout(buttons);

    connect(findButton, &QPushButton::clicked, this, &DeletedPersonsDialog::find);
    connect(m_name, &QLineEdit::returnPressed, this, &DeletedPersonsDialog::find);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, &DeletedPersonsDialog::restoreChosen);
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(!m_table->selectedItems().isEmpty()); });
    // Enter in the name field searches; it must not press "Восстановить".
    findButton->setAutoDefault(false);
    m_restore->setAutoDefault(false);
    close->setAutoDefault(false);
}

void DeletedPersonsDialog::lookOnly()
{
    m_lookOnly = true;
    m_restore->hide();
}

void DeletedPersonsDialog::find()
{
    m_table->setRowCount(0);
    m_found.clear();
    m_restore->setEnabled(false);
    // The whole local days of the period, as the server's UTC times.
    const DeletedPersonsSearch search{history_text::utcStartOfLocalDay(m_from->date()),
                                      history_text::utcStartOfLocalDay(m_to->date().addDays(1)),
                                      m_name->text().toStdString()};
    try {
        m_found = m_search(search);
    } catch (const HistoryUnavailableError& error) {
        m_notice->setText(QString::fromStdString(error.what()));
        m_table->hide();
        m_restore->hide();
        return;
    }
    m_table->setRowCount(static_cast<int>(m_found.size()));
    for (int row = 0; row < static_cast<int>(m_found.size()); ++row) {
        const HistoryEntry& entry = m_found[static_cast<std::size_t>(row)];
        const QString cells[ColumnCount]
            = {history_text::when(entry.changedUtc, m_format), QString::fromStdString(entry.fullName),
               QString::fromStdString(entry.rowKey), history_text::who(entry),
               entry.restoredAs ? QStringLiteral("да, запись %1").arg(QString::fromStdString(*entry.restoredAs))
                                : QString()};
        for (int column = 0; column < ColumnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_table->resizeColumnsToContents();
    if (m_found.empty())
        m_notice->setText(QStringLiteral("За этот период удалённых записей не найдено."));
    else if (m_found.size() >= kDeletedPersonsLimit)
        m_notice->setText(QStringLiteral("Показаны последние %1 удалённых записей; сузьте период или уточните начало "
                                         "ФИО, чтобы увидеть остальные.")
                              .arg(m_found.size()));
    else if (m_lookOnly)
        m_notice->setText(QStringLiteral("Найдено удалённых записей: %1.").arg(m_found.size()));
    else
        m_notice->setText(QStringLiteral("Найдено удалённых записей: %1. Выберите запись и нажмите «Восстановить»: "
                                         "она вернётся в таблицу новой строкой, которую запишет кнопка "
                                         "«Записать изменения».")
                              .arg(m_found.size()));
}

void DeletedPersonsDialog::restoreChosen()
{
    const QList<QTableWidgetItem*> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return;
    const HistoryEntry& entry = m_found[static_cast<std::size_t>(selected.front()->row())];
    if (entry.restoredAs) {
        QMessageBox question(QMessageBox::Question, windowTitle(),
                             QStringLiteral("Эта запись уже восстановлена: запись %1. Восстановить её ещё раз?")
                                 .arg(QString::fromStdString(*entry.restoredAs)),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setObjectName(QStringLiteral("RestoreAgainBox"));
        question.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        question.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes)
            return;
    }
    m_chosen = entry;
    accept();
}

} // namespace kalvet
