#pragma once

#include <QListView>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

class CheckListModel;

/// The texts of a CheckListBox's items, in UTF-8, packed one after another: a hundred thousand
/// of them take two allocations rather than one each, and are turned into Qt's text only when
/// shown.
class CheckListItems {
public:
    CheckListItems() = default;
    CheckListItems(std::initializer_list<std::string_view> texts);

    /// Room for count items of a full name's length, so that filling them seldom moves them.
    void reserve(std::size_t count);
    void append(std::string_view text);
    /// Marks the last item appended as the one that stands for no value (NULL), shown as the
    /// empty text.
    void markLastAsNull();

    std::size_t size() const { return m_ends.size(); }
    std::string_view text(std::size_t index) const;
    /// The item that stands for no value; -1 when there is none.
    int nullItem() const { return m_nullItem; }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
    int m_nullItem = -1;
};

/// A list with a tick box per item. Ticks the operator changes raise clickCheck; ticks the program
/// sets do not. Items are held in a plain model, so a hundred thousand of them stay quick.
class CheckListBox final : public QListView {
    Q_OBJECT

public:
    explicit CheckListBox(QWidget* parent = nullptr);

    /// Replaces all items at once, every one unticked.
    void setItems(CheckListItems items);
    /// Whether the item stands for no value rather than for its text.
    bool isNullItem(int index) const;
    int count() const;
    QString itemText(int index) const;
    /// The item's text as it was given, in UTF-8.
    std::string_view itemUtf8(int index) const;
    bool checked(int index) const;
    void setChecked(int index, bool checked);
    /// Unticks every item, in one update of the view.
    void clearTicks();
    void setItemHeight(int height);

Q_SIGNALS:
    /// The operator changed a tick (mouse or space bar).
    void clickCheck();

private:
    CheckListModel* m_model;
};

} // namespace kalvet
