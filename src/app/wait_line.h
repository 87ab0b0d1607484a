#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace kalvet {

/// The line that says what the program waits for, with "Отменить": at the foot of the main
/// window, where it covers nothing (the grid above it gives up the line's height while it shows),
/// or on its own small window while the main window is not shown yet (the start).
class WaitLine final : public QFrame {
    Q_OBJECT

public:
    explicit WaitLine(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    /// The operator asked to stop waiting.
    void cancelRequested();

private:
    QLabel* m_text;
    QPushButton* m_cancel;
};

} // namespace kalvet
