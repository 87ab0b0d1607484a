#pragma once

#include <QListView>

#include <vector>

namespace kalvet {

class CheckListModel;

/// A list with a tick box per item. Ticks the operator changes raise clickCheck; ticks the program
/// sets do not. Items are held in a plain model, so a hundred thousand of them stay quick.
class CheckListBox final : public QListView {
    Q_OBJECT

public:
    explicit CheckListBox(QWidget* parent = nullptr);

    /// Replaces all items at once, every one unticked. nullItem is the index of the item that
    /// stands for no value (NULL), shown as the empty text; -1 when there is none.
    void setItems(std::vector<QString> texts, int nullItem = -1);
    /// Whether the item stands for no value rather than for its text.
    bool isNullItem(int index) const;
    int count() const;
    QString itemText(int index) const;
    bool checked(int index) const;
    void setChecked(int index, bool checked);
    void setItemHeight(int height);

Q_SIGNALS:
    /// The operator changed a tick (mouse or space bar).
    void clickCheck();

private:
    CheckListModel* m_model;
};

} // namespace kalvet
