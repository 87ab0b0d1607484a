#pragma once

#include "data/dataset/date_format.h"

#include <functional>
#include <string>

namespace kalvet {

class Query;

/// The release date of the newest version of the program, kept by the updater's publisher.
inline constexpr const char* kReleaseDateStatement = "select `DATA` from `kalvet_lasupdate`";

/// Compares the program's build date (a short date text) with the release date of the newest
/// version, the first `DATA` of `kalvet_lasupdate`, read on the look-up query; tells the operator
/// when the build is strictly earlier, then closes the query. A missing row or NULL reads as the
/// earliest date. Every failure propagates, leaving the query as it stands.
void checkProgramVersion(Query& lookUp, const std::string& buildDateText, const ShortDateFormat& format,
                         const std::function<void()>& tellOutdated);

} // namespace kalvet
