#pragma once

#include <exception>
#include <functional>

namespace kalvet {

/// Where errors go that a component catches at a toolkit boundary (a model write, a view's
/// current-row change) instead of letting them unwind through the toolkit; the grid emits them and
/// the main window hands them on here. The main window installs its error box as the handler.
using ErrorHandler = std::function<void(std::exception_ptr)>;

void setErrorHandler(ErrorHandler handler);

/// Hands the error to the installed handler now.
void reportError(std::exception_ptr error);

/// Hands the error to the installed handler once the current event has been handled, so that a
/// modal box does not open in the middle of the toolkit's own work.
void reportErrorLater(std::exception_ptr error);

} // namespace kalvet
