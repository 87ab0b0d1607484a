#pragma once

#include <stdexcept>

namespace kalvet {

/// The file is not a workbook a spreadsheet program could read: not a zip archive, a part
/// missing, malformed XML. The message says what is wrong in the operator's words; the caller
/// adds the file name.
class WorkbookFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kalvet
