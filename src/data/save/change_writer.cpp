#include "data/save/change_writer.h"

#include "base/text.h"
#include "data/session/error.h"

namespace kalvet {

ChangeWriter::ChangeWriter(Connection& connection, const ChangeCache& changes)
    : m_connection(connection), m_changes(changes)
{}

ChangeWriter::Writer& ChangeWriter::writerFor(CachedChange::Kind kind)
{
    Writer& writer = m_writers[static_cast<std::size_t>(kind)];
    if (writer.statement)
        return writer;
    const PlaceholderStatement& text = m_changes.statement(kind);
    if (text.sql.empty())
        throw DbError(ErrorCategory::Dataset,
                      m_changes.owner() + " : No statement is set to write this kind of change");
    for (const std::string& name : text.markerNames) {
        const bool old = name.size() > 4 && equalAsciiNoCase(std::string_view(name).substr(0, 4), "OLD_");
        const std::string_view field = old ? std::string_view(name).substr(4) : std::string_view(name);
        const std::optional<std::size_t> column = m_changes.findColumn(field);
        if (!column)
            throw DbError(ErrorCategory::Dataset,
                          m_changes.owner() + " : Parameter \"" + name + "\" has no field of that name");
        writer.sources.push_back({*column, old});
    }
    writer.statement = std::make_unique<PreparedStatement>(m_connection, text.sql);
    return writer;
}

ChangeWriter::Result ChangeWriter::run(const PlannedWrite& write)
{
    const CachedChange& change = *write.change;
    Writer& writer = writerFor(write.kind);
    const RecordValues& values = write.merged ? *write.merged : change.values();
    m_bound.clear();
    for (const MarkerSource& source : writer.sources) {
        if (source.original)
            m_bound.push_back(BindValue::of(change.referenceCell(source.column)));
        else
            m_bound.push_back(BindValue::of(cellOf(values, source.column)));
    }
    Result result;
    result.rows = writer.statement->execute(m_bound);
    if (write.kind == CachedChange::Kind::Insert)
        result.newKey = writer.statement->insertId();
    return result;
}

} // namespace kalvet
