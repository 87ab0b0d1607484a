#include "data/dataset/cached_change.h"

namespace kalvet {

void ChangeRecord::takeEdit(RecordValues edited)
{
    if (state == State::Applied) {
        if (!writtenValues)
            writtenValues = values;
        changedSinceApplied = true;
    }
    values = std::move(edited);
}

void ChangeRecord::takeDeletion()
{
    if (state == State::Applied) {
        if (!writtenValues)
            writtenValues = values;
        deletedSinceApplied = true;
    } else if (kind == Kind::Insert) {
        state = State::Dropped;
    } else {
        kind = Kind::Delete;
    }
}

CellView CachedChange::referenceCell(std::size_t column) const
{
    if (m_base)
        return cellOf(*m_base, column);
    return m_original ? m_store->cell(m_original, column) : CellView{};
}

std::optional<RecordValues> CachedChange::referenceValues() const
{
    if (m_base)
        return m_base;
    if (!m_original)
        return std::nullopt;
    RecordValues values(m_store->columnCount());
    for (std::size_t c = 0; c < values.size(); ++c) {
        const CellView cell = m_store->cell(m_original, c);
        if (!cell.null)
            values[c] = std::string(cell.text());
    }
    return values;
}

} // namespace kalvet
