#pragma once

#include "base/date.h"

namespace kalvet {

/// Today's date in the local time zone of the system.
Date localToday();

} // namespace kalvet
