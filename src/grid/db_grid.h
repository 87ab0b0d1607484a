#pragma once

#include "grid/grid_layout_file.h"

#include <QTableView>

#include <exception>

namespace kalvet {

class DataSource;
class Field;
class FrozenColumnView;

/// The data-aware grid: a table view over a DataSource whose current row follows the dataset's
/// cursor both ways. In-place editing; Insert inserts a row, Down on the last row appends one,
/// Ctrl+Delete deletes the current row after "Delete record?", Escape cancels the row's changes; a
/// new row still unchanged is dropped when the focus leaves the grid. Columns are resizable and
/// movable; the first column in the current order can be pinned, and the columns can share the
/// grid's width. The vertical header is the row indicator. Over a read-only data source the grid
/// only shows and moves: no editing, inserting or deleting.
class DBGrid final : public QTableView {
    Q_OBJECT

public:
    /// The width of a column no layout has set.
    static constexpr int kDefaultColumnWidth = 64;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }

    using QTableView::edit;

    /// The columns addressed by position in the current order, as the layout file sets them; a
    /// negative width is the default width.
    GridColumnSink& columnsByPosition() { return m_columnsByPosition; }
    /// The model column standing at a position of the current order.
    int columnAtPosition(int position) const;
    QString columnTitle(int column) const;

    /// 1 shows the indicator column alone as fixed; 2 also pins the first data column.
    void setFixedCols(int count);
    int fixedCols() const { return m_fixedCols; }
    /// The columns share the grid's width while on.
    void setAutoFillColumns(bool on);

    /// The model column of the current cell, -1 when none.
    int currentColumn() const;
    /// The field of the current cell; nullptr when the grid has no current field (no open
    /// dataset, no rows, or no such field).
    Field* currentField() const;

    /// The view showing the pinned column, or nullptr when none is pinned.
    QTableView* pinnedView() const;

Q_SIGNALS:
    /// An error caught at the toolkit's boundary, which must not unwind through the toolkit: a
    /// row the dataset refuses to leave, a refused edit (the data source's errors too). The owner
    /// shows it.
    void errorCaught(std::exception_ptr error);
    /// A data cell was clicked (it is the current cell by then).
    void cellClick(int column);
    /// The current cell moved to another column.
    void colEnter();
    /// A key was released while the grid had the focus; the Windows virtual-key code.
    void keyUp(int virtualKey);
    /// A column title was clicked.
    void titleClick(int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void updateGeometries() override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    friend class FrozenColumnView;

    class ColumnsByPosition final : public GridColumnSink {
    public:
        explicit ColumnsByPosition(DBGrid& grid) : m_grid(grid) {}
        int columnCount() const override;
        void setColumnWidth(int position, int width) override;
        void setColumnTitle(int position, const std::string& title) override;

    private:
        DBGrid& m_grid;
    };

    void followDatasetCursor();
    void focusLeftGrid(QWidget* now);
    bool ownsWidget(const QWidget* widget) const;
    void deleteCurrentRow();
    void updatePinnedColumn();
    void updatePinnedGeometry();
    int pinnedColumn() const;

    ColumnsByPosition m_columnsByPosition{*this};
    DataSource* m_source = nullptr;
    FrozenColumnView* m_frozen = nullptr;
    int m_fixedCols = 1;
    bool m_following = false;
};

} // namespace kalvet
