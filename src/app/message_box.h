#pragma once

#include <QString>

class QWidget;

namespace kalvet {

/// The program's message box: the text, a single OK button, no icon, the application title.
/// Returns when the operator has closed it; timers keep running meanwhile.
void showMessage(const QString& text, QWidget* parent = nullptr);

/// The operator's answer to a question of "Да" and "Нет"; None when the question was ended
/// unanswered.
enum class Answer { Yes, No, None };

} // namespace kalvet
