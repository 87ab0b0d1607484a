#include "app/caption_fit.h"

#include "widgets/panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>

namespace kalvet {

namespace {

/// The room a button's style gives its text.
QRect buttonTextRoom(const QAbstractButton* button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return button->style()->subElementRect(element, &option, button);
}

} // namespace

int captionShortfall(const QWidget* control)
{
    QString text;
    QRect room;
    if (const auto* check = qobject_cast<const QCheckBox*>(control)) {
        // The box's own measure: the tick, the gap, the text and the focus frame around it.
        return check->text().isEmpty() ? 0 : std::max(0, check->sizeHint().width() - check->width());
    }
    if (const auto* push = qobject_cast<const QPushButton*>(control)) {
        text = push->text();
        room = buttonTextRoom(push, QStyle::SE_PushButtonContents);
    } else if (const auto* tool = qobject_cast<const QToolButton*>(control)) {
        text = tool->text();
        room = tool->rect();
    } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
        text = label->text();
        room = label->contentsRect();
    } else if (const auto* panel = qobject_cast<const Panel*>(control)) {
        text = panel->caption();
        room = panel->contentsRect();
    }
    if (text.isEmpty())
        return 0;
    return std::max(0, control->fontMetrics().horizontalAdvance(text) - room.width());
}

void growToCaption(QWidget* control)
{
    control->ensurePolished();
    if (const int shortfall = captionShortfall(control); shortfall > 0)
        control->resize(control->width() + shortfall, control->height());
}

} // namespace kalvet
