#pragma once

#include <QString>

class QWidget;

namespace kalvet {

/// The program's message box: the text, a single OK button, no icon, the application title.
/// Returns when the operator has closed it; timers keep running meanwhile.
void showMessage(const QString& text, QWidget* parent = nullptr);

} // namespace kalvet
