#include "filter/check_list_box.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kalvet {

CheckListItems::CheckListItems(std::initializer_list<std::string_view> texts)
{
    for (std::string_view text : texts)
        append(text);
}

void CheckListItems::reserve(std::size_t count)
{
    constexpr std::size_t kTypicalBytes = 64; // a full name of three words in Cyrillic letters
    m_ends.reserve(count);
    m_bytes.reserve(count * kTypicalBytes);
}

void CheckListItems::append(std::string_view text)
{
    m_bytes.append(text);
    m_ends.push_back(m_bytes.size());
}

void CheckListItems::markLastAsNull()
{
    m_nullItem = static_cast<int>(m_ends.size()) - 1;
}

std::string_view CheckListItems::text(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
}

/// The items of a CheckListBox: texts and ticks.
class CheckListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto row = static_cast<std::size_t>(index.row());
        if (!index.isValid() || row >= m_items.size())
            return {};
        if (role == Qt::DisplayRole)
            return text(row);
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

    void clearTicks()
    {
        if (m_checked.empty())
            return;
        std::fill(m_checked.begin(), m_checked.end(), 0);
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_checked.size()) - 1), {Qt::CheckStateRole});
    }

    void reset(CheckListItems items)
    {
        beginResetModel();
        m_items = std::move(items);
        m_checked.assign(m_items.size(), 0);
        endResetModel();
    }

    QString text(std::size_t row) const
    {
        const std::string_view utf8 = m_items.text(row);
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }

    CheckListItems m_items;
    std::vector<char> m_checked;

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

void CheckListBox::setItems(CheckListItems items)
{
    m_model->reset(std::move(items));
}

bool CheckListBox::isNullItem(int index) const
{
    return index >= 0 && index == m_model->m_items.nullItem();
}

int CheckListBox::count() const
{
    return m_model->rowCount();
}

QString CheckListBox::itemText(int index) const
{
    return m_model->text(static_cast<std::size_t>(index));
}

std::string_view CheckListBox::itemUtf8(int index) const
{
    return m_model->m_items.text(static_cast<std::size_t>(index));
}

bool CheckListBox::checked(int index) const
{
    return m_model->m_checked[static_cast<std::size_t>(index)] != 0;
}

void CheckListBox::setChecked(int index, bool checked)
{
    m_model->setTick(index, checked);
}

void CheckListBox::clearTicks()
{
    m_model->clearTicks();
}

void CheckListBox::setItemHeight(int height)
{
    static_cast<FixedHeightDelegate*>(itemDelegate())->height = height;
    doItemsLayout();
}

} // namespace kalvet

#include "check_list_box.moc"
