#pragma once

class QWidget;

namespace kalvet {

/// How many pixels a control's caption (a button's, check box's, label's or panel's text) needs
/// beyond the room its control gives it in the control's font and style; 0 when it shows whole.
int captionShortfall(const QWidget* control);

/// Widens a control, keeping its left edge, until its caption shows whole: the pixel layout was
/// made for one font, and a wider font would cut the caption short. Never narrows it.
void growToCaption(QWidget* control);

} // namespace kalvet
