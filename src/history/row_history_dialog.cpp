#include "history/row_history_dialog.h"

#include "data/dataset/register_table.h"
#include "history/history_table_model.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kalvet {

RowHistoryDialog::RowHistoryDialog(const QString& caption, const ColumnTitles& titles, const ShortDateFormat& format,
                                   QWidget* parent)
    : QDialog(parent), m_titles(titles), m_model(new HistoryTableModel(titles, format, this)),
      m_table(new QTableView(this)), m_notice(new QLabel(this)), m_hint(new QLabel(this)),
      m_putBackButton(new QPushButton(QStringLiteral("Вернуть это значение"), this))
{
    setObjectName(QStringLiteral("RowHistoryDialog"));
    setWindowTitle(QStringLiteral("История изменений"));
    resize(980, 520);

    auto* title = new QLabel(caption, this);
    title->setObjectName(QStringLiteral("CaptionLabel"));
    m_notice->setObjectName(QStringLiteral("NoticeLabel"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    m_table->setObjectName(QStringLiteral("HistoryTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_hint->setObjectName(QStringLiteral("HintLabel"));
    m_hint->setWordWrap(true);
    m_hint->setText(QStringLiteral("Выберите строку со столбцом и нажмите «Вернуть это значение»: значение из колонки "
                                   "«Было» встанет в эту ячейку текущей строки таблицы такое, каким было: «(пусто)» — "
                                   "пустой текст, пустая клетка — значения не было. Записывается оно, как любая "
                                   "правка, кнопкой «Записать изменения»."));
    m_putBackButton->setObjectName(QStringLiteral("PutBackButton"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_putBackButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_notice);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_hint);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_putBackButton, &QPushButton::clicked, this, &RowHistoryDialog::putBackChosen);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &RowHistoryDialog::updateButton);
    updateButton();
}

void RowHistoryDialog::setEntries(std::vector<HistoryEntry> entries)
{
    const bool none = entries.empty();
    m_model->setEntries(std::move(entries));
    m_table->resizeColumnsToContents();
    if (none) {
        m_notice->setText(QStringLiteral("У этой записи нет истории изменений: с тех пор, как история ведётся, её "
                                         "не добавляли, не меняли и не удаляли."));
        m_notice->show();
    }
    updateButton();
}

void RowHistoryDialog::lookOnly()
{
    m_putBackButton->hide();
    m_hint->setText(QStringLiteral("Только просмотр: вернуть прежнее значение может оператор, которому разрешено "
                                   "изменять реестр."));
}

void RowHistoryDialog::showUnavailable(const QString& message)
{
    m_notice->setText(message);
    m_notice->show();
    m_table->hide();
    m_hint->hide();
    m_putBackButton->hide();
}

const HistoryValue* RowHistoryDialog::chosenValue() const
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid() || m_table->isHidden())
        return nullptr;
    const HistoryValue* value = m_model->valueAt(current.row());
    // Only a column of the grid takes a value back; never the key.
    if (!value || value->column == register_table::kKeyField || !m_titles.contains(value->column))
        return nullptr;
    return value;
}

void RowHistoryDialog::updateButton()
{
    m_putBackButton->setEnabled(chosenValue() != nullptr);
}

void RowHistoryDialog::putBackChosen()
{
    const HistoryValue* value = chosenValue();
    if (!value)
        return;
    m_putBack = PutBack{value->column, value->oldValue};
    accept();
}

} // namespace kalvet
