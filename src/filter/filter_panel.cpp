#include "filter/filter_panel.h"

namespace kalvet {

FilterPanel::FilterPanel(QWidget* parent) : Panel(parent)
{
    setupUi(this);
    // The items the list is laid out with; a title click replaces them before the panel is seen.
    CheckListBox1->setItemHeight(17);
    CheckListBox1->setItems({"Первая", "Вторая", "Третья"});
}

void FilterPanel::openFor(const QString& column)
{
    setCaption(column);
    show();
    raise();
    Button6->setFocus();
}

void FilterPanel::setValues(CheckListItems values)
{
    CheckListBox1->setItems(std::move(values));
}

FilterPanel::Values FilterPanel::tickedValues() const
{
    Values ticked;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        if (!CheckListBox1->checked(i))
            continue;
        if (CheckListBox1->isNullItem(i))
            ticked.push_back(std::nullopt);
        else
            ticked.emplace_back(CheckListBox1->itemUtf8(i));
    }
    return ticked;
}

void FilterPanel::search()
{
    Q_EMIT filterRequested(column(), tickedValues());
}

void FilterPanel::showStatement(const QString& text)
{
    Memo1->setPlainText(text);
}

void FilterPanel::requestReset()
{
    Q_EMIT resetRequested();
}

void FilterPanel::clear()
{
    CheckListBox1->clearTicks();
    Memo1->clear();
}

void FilterPanel::grab(int x, int y)
{
    DragStartX = x;
    DragStartY = y;
}

void FilterPanel::drag(Qt::MouseButtons buttons, int x, int y)
{
    if (!(buttons & Qt::LeftButton))
        return;
    // Across, then down, as two moves.
    move(this->x() + x - DragStartX, this->y());
    move(this->x(), this->y() + y - DragStartY);
}

} // namespace kalvet
