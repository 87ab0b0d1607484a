#include "widgets/panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace kalvet {

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    setMouseTracking(true);
}

void Panel::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}

void Panel::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Q_EMIT mouseDown(event->button(), at.x(), at.y());
    // Handled here: passed on, the press would reach an enclosing panel too (the title strip lies
    // inside the filter panel) and reset the grab point in that panel's coordinates.
    event->accept();
}

void Panel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Q_EMIT mouseMove(event->buttons(), at.x(), at.y());
    // Handled here, so that a drag by the title strip moves the filter panel once, not twice.
    event->accept();
}

} // namespace kalvet
