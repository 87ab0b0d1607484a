#include "grid/data_source.h"

#include "data/dataset/field.h"

namespace kalvet {

DataSource::DataSource(QObject* parent) : QAbstractTableModel(parent) {}

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->removeListener(this);
}

void DataSource::setDataSet(Query* dataSet)
{
    beginResetModel();
    if (m_dataSet)
        m_dataSet->removeListener(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addListener(this);
    endResetModel();
}

void DataSource::setColumns(const std::vector<std::string>& fieldNames)
{
    beginResetModel();
    m_columns.clear();
    for (const std::string& name : fieldNames)
        m_columns.push_back({name, QString::fromStdString(name)});
    endResetModel();
}

void DataSource::setTitle(int column, const QString& title)
{
    m_columns[static_cast<std::size_t>(column)].title = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

Field* DataSource::field(int column) const
{
    if (!m_dataSet || column < 0 || column >= static_cast<int>(m_columns.size()))
        return nullptr;
    return m_dataSet->findField(m_columns[static_cast<std::size_t>(column)].fieldName);
}

int DataSource::maxTextLength(int column) const
{
    const Field* f = field(column);
    return f && f->kind() == FieldKind::Text && f->def().size > 0 ? f->def().size : 0;
}

// --- Records ---------------------------------------------------------------------------------

bool DataSource::isOpen() const
{
    return m_dataSet && m_dataSet->active();
}

int DataSource::currentRecord() const
{
    if (!isOpen() || m_dataSet->isEmpty())
        return -1;
    return static_cast<int>(m_dataSet->recNo());
}

void DataSource::moveToRecord(int row)
{
    if (isOpen() && row >= 0)
        m_dataSet->moveTo(static_cast<std::size_t>(row));
}

Field* DataSource::currentField(int column) const
{
    return currentRecord() < 0 ? nullptr : field(column);
}

void DataSource::setReadOnly(bool readOnly)
{
    // Views ask for the flags each time an edit would start: nothing to tell them. (It may be
    // set while the dataset connects, in the middle of its own notifications.)
    m_readOnly = readOnly;
}

void DataSource::insertRecord()
{
    if (isOpen() && !m_readOnly)
        m_dataSet->insert();
}

void DataSource::appendRecord()
{
    if (isOpen() && !m_readOnly)
        m_dataSet->append();
}

void DataSource::revertRecord()
{
    if (isOpen())
        m_dataSet->cancel();
}

void DataSource::deleteCurrentRecord()
{
    if (isOpen() && !m_readOnly)
        m_dataSet->deleteCurrent();
}

bool DataSource::isEditing() const
{
    return isOpen() && m_dataSet->isEditing();
}

bool DataSource::isUntouchedNewRecord() const
{
    return isOpen() && m_dataSet->state() == DatasetState::Insert && !m_dataSet->modified();
}

int DataSource::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataSet || !m_dataSet->active())
        return 0;
    return static_cast<int>(m_dataSet->recordCount());
}

int DataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSource::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const Field* f = field(index.column());
    if (!f || !m_dataSet->active())
        return {};
    std::string scratch;
    const std::string_view text = m_dataSet->textViewAt(static_cast<std::size_t>(index.row()), *f, scratch);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant DataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < static_cast<int>(m_columns.size()))
            return m_columns[static_cast<std::size_t>(section)].title;
        // Left-aligned: a title longer than its column keeps its beginning in view.
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    // Nothing for other roles: the header would read a text there as a font, a colour or a size.
    if (role != Qt::DisplayRole)
        return {};
    if (!m_dataSet || !m_dataSet->active() || section != static_cast<int>(m_dataSet->recNo()))
        return QString();
    switch (m_dataSet->state()) {
    case DatasetState::Insert: return QStringLiteral("✱");
    case DatasetState::Edit: return QStringLiteral("✎");
    default: return QStringLiteral("▶");
    }
}

Qt::ItemFlags DataSource::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_readOnly)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool DataSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_dataSet || m_readOnly)
        return false;
    try {
        const auto row = static_cast<std::size_t>(index.row());
        if (m_dataSet->recNo() != row)
            m_dataSet->moveTo(row);
        Field* f = field(index.column());
        if (!f)
            return false;
        if (m_dataSet->state() == DatasetState::Browse)
            m_dataSet->edit();
        const std::string text = value.toString().toStdString();
        if (f->asText() != text)
            f->setAsText(text);
        return true;
    } catch (...) {
        Q_EMIT errorCaught(std::current_exception());
        return false;
    }
}

// --- Following the dataset ---------------------------------------------------------------------

void DataSource::datasetAboutToReset()
{
    beginResetModel();
}

void DataSource::datasetReset()
{
    endResetModel();
    m_indicatorRow = m_dataSet && m_dataSet->active() ? static_cast<int>(m_dataSet->recNo()) : -1;
    Q_EMIT currentRowChanged();
}

void DataSource::rowAboutToBeInserted(std::size_t row)
{
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
}

void DataSource::rowInserted(std::size_t)
{
    endInsertRows();
}

void DataSource::rowAboutToBeRemoved(std::size_t row)
{
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
}

void DataSource::rowRemoved(std::size_t)
{
    endRemoveRows();
}

void DataSource::rowChanged(std::size_t row)
{
    const int r = static_cast<int>(row);
    Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void DataSource::allRowsChanged()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void DataSource::cursorMoved()
{
    indicatorChanged();
    Q_EMIT currentRowChanged();
}

void DataSource::stateChanged()
{
    // The indicator shows the state (browse, edit, insert) of its row.
    indicatorChanged();
}

void DataSource::indicatorChanged()
{
    const int now = m_dataSet && m_dataSet->active() ? static_cast<int>(m_dataSet->recNo()) : -1;
    const int rows = rowCount();
    if (m_indicatorRow >= 0 && m_indicatorRow < rows)
        Q_EMIT headerDataChanged(Qt::Vertical, m_indicatorRow, m_indicatorRow);
    if (now >= 0 && now < rows && now != m_indicatorRow)
        Q_EMIT headerDataChanged(Qt::Vertical, now, now);
    m_indicatorRow = now;
}

} // namespace kalvet
