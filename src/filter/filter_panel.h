#pragma once

#include "ui_filter_panel.h"

#include "filter/check_list_box.h"
#include "widgets/panel.h"

#include <optional>
#include <string>
#include <vector>

namespace kalvet {

/// The column value filter panel: the values of one column with a tick box each
/// (CheckListBox1), "Искать", "Закрыть" and "Очистить фильтр", the memo that shows the filter's
/// statement (Memo1) and the title strip (Panel5) it is dragged by. It knows no SQL: it lists the
/// values it is given and asks, by its signals, for the rows of the ticked values or for the
/// filter to be cleared. Every control of its layout is a member under its own name.
class FilterPanel final : public Panel, public Ui::FilterPanel {
    Q_OBJECT

public:
    /// Values in list order; std::nullopt is the item that stands for no value (NULL).
    using Values = std::vector<std::optional<std::string>>;

    explicit FilterPanel(QWidget* parent = nullptr);

    /// After a click on a column's title: the panel names the column, comes into view where it
    /// was last left, above its siblings, and gives the focus to "Закрыть". Its list stays as it
    /// is until setValues.
    void openFor(const QString& column);
    /// The filter column: the one the panel was last opened for.
    QString column() const { return caption(); }
    /// Replaces the list with a column's values, every one unticked.
    void setValues(CheckListItems values);
    /// The ticked values, in list order.
    Values tickedValues() const;

    /// "Искать", or a tick the operator changed: asks for the rows of the ticked values.
    void search();
    /// Shows the filter's statement in the memo, in place of its text.
    void showStatement(const QString& text);
    /// "Очистить фильтр": asks for the filter to be cleared.
    void requestReset();
    /// Unticks every value and empties the memo; the list keeps its values.
    void clear();

    /// A mouse button pressed on the panel or on its title strip, at x, y in the client
    /// coordinates of the one pressed: the panel is held by that point.
    void grab(int x, int y);
    /// The mouse moved over the panel or its title strip: with the left button held, the panel
    /// moves so that the point it is held by is under the pointer again.
    void drag(Qt::MouseButtons buttons, int x, int y);

    /// Where the last mouse press grabbed the panel.
    int DragStartX = 0;
    int DragStartY = 0;

Q_SIGNALS:
    /// The rows whose value in the column is one of these are asked for.
    void filterRequested(const QString& column, const kalvet::FilterPanel::Values& values);
    /// The filter is to be cleared: the branch selection again, nothing ticked.
    void resetRequested();
};

} // namespace kalvet
