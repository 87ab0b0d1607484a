#include "data/dataset/version_check.h"

#include "data/dataset/field.h"
#include "data/dataset/query.h"

namespace kalvet {

void checkProgramVersion(Query& lookUp, const std::string& buildDateText, const ShortDateFormat& format,
                         const std::function<void()>& tellOutdated)
{
    lookUp.setSql(kReleaseDateStatement);
    lookUp.open();
    const double built = toDateTimeNumber(DateTime{parseShortDate(buildDateText, format)});
    const double released = lookUp.fieldByName("DATA").asDateTime();
    if (built < released)
        tellOutdated();
    lookUp.close();
}

} // namespace kalvet
