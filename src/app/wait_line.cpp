#include "app/wait_line.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kalvet {

WaitLine::WaitLine(QWidget* parent) : QFrame(parent), m_text(new QLabel(this)), m_cancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("WaitLine"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("kalvet--WaitLine#WaitLine { background-color: rgb(255, 255, 128); }"));
    m_text->setObjectName(QStringLiteral("WaitText"));
    m_text->setWordWrap(true);
    QFont bold = m_text->font();
    bold.setBold(true);
    m_text->setFont(bold);
    m_cancel->setObjectName(QStringLiteral("WaitCancelButton"));
    m_cancel->setText(QStringLiteral("Отменить"));
    // Never in the window's focus chain: it is clicked, or Escape is pressed, while it shows.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_cancel, 0);
    connect(m_cancel, &QPushButton::clicked, this, &WaitLine::cancelRequested);
    if (!parent) {
        // On its own: a small window of the program's, before the main window is shown.
        setWindowTitle(QCoreApplication::applicationName());
        setMinimumWidth(420);
    }
}

void WaitLine::setText(const QString& text)
{
    m_text->setText(text);
}

QString WaitLine::text() const
{
    return m_text->text();
}

} // namespace kalvet
