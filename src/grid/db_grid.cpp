#include "grid/db_grid.h"

#include "grid/data_source.h"
#include "platform/key_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

namespace kalvet {

/// The cell editor: a line edit that takes no more characters than the column's field holds, so
/// that an over-long value cannot be typed or pasted in the first place.
class CellDelegate final : public QStyledItemDelegate {
public:
    /// Each view needs a delegate of its own: a view acts on every editor its delegate closes.
    CellDelegate(DBGrid* grid, QObject* parent) : QStyledItemDelegate(parent), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        const int limit = m_grid->dataSource() ? m_grid->dataSource()->maxTextLength(index.column()) : 0;
        if (line && limit > 0)
            line->setMaxLength(limit);
        return editor;
    }

private:
    DBGrid* m_grid;
};

/// The pinned column: a second view laid over the grid's left edge, sharing its model and
/// selection, showing only the first column of the current order and following the grid's rows.
/// Keys go to the grid; cells of the pinned column are edited here.
class FrozenColumnView final : public QTableView {
public:
    explicit FrozenColumnView(DBGrid* grid) : QTableView(grid), m_grid(grid)
    {
        setModel(grid->model());
        setSelectionModel(grid->selectionModel());
        setItemDelegate(new CellDelegate(grid, this));
        setFocusPolicy(Qt::NoFocus);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(grid->verticalHeader()->defaultSectionSize());
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setFont(grid->horizontalHeader()->font());
        horizontalHeader()->setSectionsClickable(true);
        horizontalHeader()->setHighlightSections(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(grid->verticalScrollMode());
        setEditTriggers(grid->editTriggers());
        setSelectionMode(grid->selectionMode());
        setPalette(grid->palette());
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral("QTableView { border-right: 1px solid palette(mid); }"));

        connect(verticalScrollBar(), &QScrollBar::valueChanged, grid->verticalScrollBar(), &QScrollBar::setValue);
        connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        connect(this, &QTableView::clicked, grid,
                [grid](const QModelIndex& index) { Q_EMIT grid->cellClick(index.column()); });
        connect(horizontalHeader(), &QHeaderView::sectionClicked, grid, &DBGrid::titleClick);
    }

    bool editFor(const QModelIndex& index, EditTrigger trigger, QEvent* event)
    {
        return QTableView::edit(index, trigger, event);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { forward(event); }
    void keyReleaseEvent(QKeyEvent* event) override { forward(event); }
    void focusInEvent(QFocusEvent* event) override
    {
        QTableView::focusInEvent(event);
        // Back from an editor: the keyboard belongs to the grid.
        if (state() != EditingState)
            m_grid->setFocus(event->reason());
    }
    void scrollTo(const QModelIndex& index, ScrollHint hint) override { m_grid->scrollTo(index, hint); }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        // Tab and Shift+Tab in a pinned cell go on through the grid's columns, not down the
        // pinned one, which is all this view shows.
        if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
            QTableView::closeEditor(editor, hint);
            return;
        }
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        m_grid->setFocus();
        const QModelIndex next
            = m_grid->moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
        if (next.isValid()) {
            m_grid->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
            m_grid->edit(next);
        }
    }

private:
    void forward(QKeyEvent* event)
    {
        m_grid->setFocus();
        QCoreApplication::sendEvent(m_grid, event);
    }

    DBGrid* m_grid;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(SelectItems);
    setSelectionMode(SingleSelection);
    // No SelectedClicked: a click on the current cell would start a delayed edit, and keys typed
    // meanwhile would go to a search of the column that moves to another row.
    setEditTriggers(AnyKeyPressed | EditKeyPressed | DoubleClicked);
    setTabKeyNavigation(true);
    setHorizontalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setItemDelegate(new CellDelegate(this, this));

    QHeaderView* titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    titles->setDefaultSectionSize(kDefaultColumnWidth);
    titles->setMinimumSectionSize(0);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    // The title font names a face no system has; the system substitutes its own.
    QFont titleFont = titles->font();
    titleFont.setFamily(QStringLiteral("0"));
    titles->setFont(titleFont);

    QHeaderView* indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    indicator->setMinimumWidth(16);
    indicator->setMaximumWidth(16);
    indicator->setSectionsClickable(false);
    indicator->setHighlightSections(false);

    // The current cell stays marked while another control has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    connect(titles, &QHeaderView::sectionClicked, this, &DBGrid::titleClick);
    connect(titles, &QHeaderView::sectionMoved, this, [this] { updatePinnedColumn(); });
    connect(titles, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (m_frozen && column == pinnedColumn()) {
            m_frozen->setColumnWidth(column, size);
            updatePinnedGeometry();
        }
    });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) { Q_EMIT cellClick(index.column()); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (ownsWidget(old) && now && !ownsWidget(now))
            focusLeftGrid(now);
    });
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource* source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    setModel(source);
    if (source) {
        connect(source, &DataSource::currentRowChanged, this, &DBGrid::followDatasetCursor);
        connect(source, &DataSource::errorCaught, this, &DBGrid::errorCaught);
        connect(source, &QAbstractItemModel::modelReset, this, [this] { updatePinnedColumn(); });
    }
    if (m_frozen) {
        delete m_frozen;
        m_frozen = nullptr;
        setFixedCols(m_fixedCols);
    }
}

// --- Columns -----------------------------------------------------------------------------------

int DBGrid::ColumnsByPosition::columnCount() const
{
    return m_grid.horizontalHeader()->count();
}

void DBGrid::ColumnsByPosition::setColumnWidth(int position, int width)
{
    m_grid.QTableView::setColumnWidth(m_grid.columnAtPosition(position), width < 0 ? kDefaultColumnWidth : width);
}

void DBGrid::ColumnsByPosition::setColumnTitle(int position, const std::string& title)
{
    if (m_grid.m_source)
        m_grid.m_source->setTitle(m_grid.columnAtPosition(position), QString::fromStdString(title));
}

int DBGrid::columnAtPosition(int position) const
{
    return horizontalHeader()->logicalIndex(position);
}

QString DBGrid::columnTitle(int column) const
{
    return m_source ? m_source->title(column) : QString();
}

int DBGrid::currentColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

Field* DBGrid::currentField() const
{
    return m_source ? m_source->currentField(currentColumn()) : nullptr;
}

// --- Following the dataset's cursor --------------------------------------------------------------

void DBGrid::followDatasetCursor()
{
    const int row = m_source ? m_source->currentRecord() : -1;
    if (row < 0 || !model())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const int column = current.isValid() ? current.column() : columnAtPosition(0);
    m_following = true;
    selectionModel()->setCurrentIndex(model()->index(row, column), QItemSelectionModel::ClearAndSelect);
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (!m_following && current.isValid() && m_source && m_source->isOpen()
        && current.row() != m_source->currentRecord()) {
        try {
            m_source->moveToRecord(current.row());
        } catch (...) {
            // The row could not be left (a refused post): the grid goes back to it.
            const std::exception_ptr error = std::current_exception();
            QTimer::singleShot(0, this, [this] {
                m_following = true;
                const int row = m_source ? m_source->currentRecord() : -1;
                if (row >= 0)
                    selectionModel()->setCurrentIndex(model()->index(row, currentColumn()),
                                                      QItemSelectionModel::ClearAndSelect);
                m_following = false;
            });
            Q_EMIT errorCaught(error);
        }
    }
    if (current.isValid() && previous.isValid() && current.column() != previous.column())
        Q_EMIT colEnter();
}

void DBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The view moves its current index off a row that goes away before the row is gone; the
    // dataset must not follow that move, it puts its cursor where it belongs and the grid follows.
    const QScopedValueRollback following(m_following, true);
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

bool DBGrid::ownsWidget(const QWidget* widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

void DBGrid::focusLeftGrid(QWidget*)
{
    if (m_source && m_source->isUntouchedNewRecord())
        m_source->revertRecord();
}

// --- Keys ----------------------------------------------------------------------------------------

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    // A read-only grid adds and deletes no rows: its keys only move.
    if (m_source && m_source->isOpen() && !m_source->readOnly()) {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        // Insert and Down come here from an open cell editor, which ignores them. End that edit
        // first (taking the focus back makes the delegate commit the text): a new row must not
        // start while the editor still holds text for the old one.
        if (state() == EditingState && (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Down))
            setFocus();
        try {
            if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
                m_source->insertRecord();
                return;
            }
            if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
                deleteCurrentRow();
                return;
            }
            if (event->key() == Qt::Key_Escape && m_source->isEditing()) {
                m_source->revertRecord();
                return;
            }
            if (event->key() == Qt::Key_Down && mods == Qt::NoModifier
                && currentIndex().row() == model()->rowCount() - 1 && !m_source->isUntouchedNewRecord()) {
                m_source->appendRecord();
                return;
            }
        } catch (...) {
            Q_EMIT errorCaught(std::current_exception());
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::keyReleaseEvent(QKeyEvent* event)
{
    QTableView::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        Q_EMIT keyUp(KeyStateTracker::virtualKeyFor(event->key(), event->modifiers() & Qt::KeypadModifier));
}

void DBGrid::deleteCurrentRow()
{
    if (m_source->rowCount() == 0)
        return;
    QMessageBox confirm(QMessageBox::Question, QCoreApplication::applicationName(), QStringLiteral("Delete record?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    // English buttons for the English question, whatever the toolkit's translation says.
    confirm.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    confirm.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    confirm.setDefaultButton(QMessageBox::Ok);
    if (confirm.exec() == QMessageBox::Ok)
        m_source->deleteCurrentRecord();
}

// --- Pinning and fitting ------------------------------------------------------------------------

QTableView* DBGrid::pinnedView() const
{
    return m_frozen && m_fixedCols >= 2 ? m_frozen : nullptr;
}

int DBGrid::pinnedColumn() const
{
    return columnAtPosition(0);
}

void DBGrid::setFixedCols(int count)
{
    m_fixedCols = count;
    if (count >= 2 && model()) {
        if (!m_frozen)
            m_frozen = new FrozenColumnView(this);
        updatePinnedColumn();
        m_frozen->show();
        m_frozen->raise();
    } else if (m_frozen) {
        m_frozen->hide();
    }
}

void DBGrid::updatePinnedColumn()
{
    if (!m_frozen || !model())
        return;
    const int pinned = pinnedColumn();
    for (int c = 0; c < model()->columnCount(); ++c)
        m_frozen->setColumnHidden(c, c != pinned);
    m_frozen->setColumnWidth(pinned, columnWidth(pinned));
    updatePinnedGeometry();
}

void DBGrid::updatePinnedGeometry()
{
    if (!m_frozen || m_fixedCols < 2)
        return;
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), columnWidth(pinnedColumn()),
                          viewport()->height() + horizontalHeader()->height());
}

void DBGrid::setAutoFillColumns(bool on)
{
    horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Stretch : QHeaderView::Interactive);
}

void DBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    updatePinnedGeometry();
}

void DBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    updatePinnedGeometry();
}

void DBGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!pinnedView() || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    const int pinned = pinnedColumn();
    const int pinnedWidth = columnWidth(pinned);
    if (index.column() == pinned) {
        // Only the row needs to come into view: scroll vertically by a column that is in view.
        const int visual = horizontalHeader()->visualIndexAt(pinnedWidth + 1);
        const int column = visual >= 0 ? horizontalHeader()->logicalIndex(visual) : pinned;
        if (column != pinned)
            QTableView::scrollTo(model()->index(index.row(), column), hint);
        return;
    }
    QTableView::scrollTo(index, hint);
    // A cell that would stand behind the pinned column comes out to its right.
    const int x = columnViewportPosition(index.column());
    if (x < pinnedWidth)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - pinnedWidth);
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (pinnedView() && index.isValid() && index.column() == pinnedColumn())
        return m_frozen->editFor(index, trigger, event);
    return QTableView::edit(index, trigger, event);
}

} // namespace kalvet
