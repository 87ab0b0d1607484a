#include "filter/check_list_box.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace kalvet {

/// The items of a CheckListBox: texts and ticks.
class CheckListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_texts.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto row = static_cast<std::size_t>(index.row());
        if (!index.isValid() || row >= m_texts.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_texts[row];
        if (role == Qt::CheckStateRole)
            return m_checked[row] ? Qt::Checked : Qt::Unchecked;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
    }

    // Only the view writes here, for a tick the operator changed.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid())
            return false;
        setTick(index.row(), value.toInt() == Qt::Checked);
        Q_EMIT userChangedTick();
        return true;
    }

    void setTick(int row, bool on)
    {
        m_checked[static_cast<std::size_t>(row)] = on;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
    }

    void reset(std::vector<QString> texts, int nullItem)
    {
        beginResetModel();
        m_texts = std::move(texts);
        m_checked.assign(m_texts.size(), 0);
        m_nullItem = nullItem >= 0 && static_cast<std::size_t>(nullItem) < m_texts.size() ? nullItem : -1;
        endResetModel();
    }

    std::vector<QString> m_texts;
    std::vector<char> m_checked;
    int m_nullItem = -1;

Q_SIGNALS:
    void userChangedTick();
};

namespace {

class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 17;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height);
        return size;
    }
};

} // namespace

CheckListBox::CheckListBox(QWidget* parent) : QListView(parent), m_model(new CheckListModel(this))
{
    setModel(m_model);
    setItemDelegate(new FixedHeightDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(SingleSelection);
    connect(m_model, &CheckListModel::userChangedTick, this, &CheckListBox::clickCheck);
}

void CheckListBox::setItems(std::vector<QString> texts, int nullItem)
{
    m_model->reset(std::move(texts), nullItem);
}

bool CheckListBox::isNullItem(int index) const
{
    return index == m_model->m_nullItem;
}

int CheckListBox::count() const
{
    return m_model->rowCount();
}

QString CheckListBox::itemText(int index) const
{
    return m_model->m_texts[static_cast<std::size_t>(index)];
}

bool CheckListBox::checked(int index) const
{
    return m_model->m_checked[static_cast<std::size_t>(index)] != 0;
}

void CheckListBox::setChecked(int index, bool checked)
{
    m_model->setTick(index, checked);
}

void CheckListBox::setItemHeight(int height)
{
    static_cast<FixedHeightDelegate*>(itemDelegate())->height = height;
    doItemsLayout();
}

} // namespace kalvet

#include "check_list_box.moc"
