/*
 * Wraps Qt's own accessibility interfaces for views, text fields, spin boxes, menus and
 * drop-downs, so that a screen reader's out-of-range or stale requests get empty answers instead
 * of reaching Qt. GuardedFactory is asked first for each of those classes. It lets Qt build its
 * interface for the object, then returns a TGuardedAccessible that owns it and forwards nearly
 * every call to it. Table cells and menu items handed out are wrapped in turn: cells as
 * TGuardedCell, which checks by id whether Qt still holds the cell and adds a Toggle action for
 * check boxes. Out-of-range cells become one shared TNowhereCell, and text queries by character,
 * word or sentence are answered with QTextBoundaryFinder.
 */
#include "platform/ui/GuardedAccessible.h"

#include "common/AccessibleLeaf.h"
#include "platform/ui/ScrollAreaAccessible.h"
#include "platform/ui/TabBarAccessible.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTreeView>

#include <algorithm>

namespace o4ui {

namespace {

// Qt's interface of a cell the cache still holds; null once Qt dropped it.
QAccessibleInterface* Live(QAccessibleInterface* iface, QAccessible::Id id) {
    // Comparing the cache's entry for the id with the kept pointer catches a cell Qt deleted even
    // when a new interface reuses its address under another id; an id of 0 counts as gone.
    return id && QAccessible::accessibleInterface(id) == iface ? iface : nullptr;
}

// The model index under a cell of a table, list or tree, by its row and column
// as Qt's interface counts them (a tree's rows are its shown rows, top down).
QModelIndex CellIndex(QAbstractItemView* view, int row, int column) {
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model || row < 0 || column < 0) return {};
    // A tree is walked row by row with indexBelow, so collapsed branches are skipped. Row 3 takes
    // three steps below the first top-level row, and running off the end gives an invalid index.
    // The cost grows with the row number.
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        QModelIndex i = model->index(0, 0, view->rootIndex());
        for (int r = 0; i.isValid() && r < row; ++r) i = tree->indexBelow(i);
        return i.isValid() ? i.siblingAtColumn(column) : QModelIndex();
    }
    // Lists and tables map row and column straight onto the model under the root index.
    return model->index(row, column, view->rootIndex());
}

} // namespace

// What a request for a cell outside the table gets: a cell that is nowhere,
// spans nothing and is not selected.
class TNowhereCell : public o4::TAccessibleLeaf, public QAccessibleTableCellInterface {
public:
    explicit TNowhereCell(QObject* view) : TAccessibleLeaf(view) {}
    // It stays valid only while Owner() gives an object, so the cell dies with its view.
    bool isValid() const override { return Owner() != nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Invisible and offscreen, so a reader that receives it has nothing to announce or show.
        s.invisible = true;
        s.offscreen = true;
        return s;
    }
    // Only the table-cell interface is answered; every other kind is null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    // Indexes of -1 and extents of 0 place the cell in no row or column.
    int columnIndex() const override { return -1; }
    int rowIndex() const override { return -1; }
    int columnExtent() const override { return 0; }
    int rowExtent() const override { return 0; }
    QAccessibleInterface* table() const override { return parent(); }
};

// One of Qt's cells, whose Toggle turns the check of a checkable cell.
class TGuardedCell : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The inner pointer and its id are kept together so Inner() can later check, through Live,
    // that Qt has not dropped the cell. The view is held by QPointer, so it reads null once the
    // view is destroyed.
    TGuardedCell(QAccessibleInterface* inner, QAbstractItemView* view)
        : m_inner(inner), m_innerId(QAccessible::uniqueId(inner)), m_view(view) {}
    // Every forwarding method below asks this first and falls back on an empty or null answer when
    // Qt has dropped its cell.
    QAccessibleInterface* Inner() const { return Live(m_inner, m_innerId); }

    bool isValid() const override { return Inner() && Inner()->isValid(); }
    QObject* object() const override { return Inner() ? Inner()->object() : nullptr; }
    QWindow* window() const override { return Inner() ? Inner()->window() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation m) const override {
        return Inner() ? Inner()->relations(m) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    QAccessibleInterface* childAt(int x, int y) const override { return Inner() ? Inner()->childAt(x, y) : nullptr; }
    // The parent is whatever the cache gives for the view; for the listed view classes that is the
    // guarding wrapper, not Qt's interface.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int i) const override { return Inner() ? Inner()->child(i) : nullptr; }
    int childCount() const override { return Inner() ? Inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* c) const override { return Inner() ? Inner()->indexOfChild(c) : -1; }
    QString text(QAccessible::Text t) const override { return Inner() ? Inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& s) override {
        if (Inner()) Inner()->setText(t, s);
    }
    QRect rect() const override { return Inner() ? Inner()->rect() : QRect(); }
    QAccessible::Role role() const override { return Inner() ? Inner()->role() : QAccessible::NoRole; }
    QAccessible::State state() const override {
        if (Inner()) return Inner()->state();
        QAccessible::State s;
        // A dropped cell reports itself invalid, so a reader discards it.
        s.invalid = true;
        return s;
    }
    QColor foregroundColor() const override { return Inner() ? Inner()->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return Inner() ? Inner()->backgroundColor() : QColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The action interface is always this object's own, so Toggle can be offered even when
        // Qt's cell has no actions; every other interface comes from Qt's cell.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return Inner() ? Inner()->interface_cast(type) : nullptr;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (QAccessibleActionInterface* a = InnerActions()) names = a->actionNames();
        // Toggle goes first and only once. Inner names [press] on a checkable cell give [toggle,
        // press]; on a cell with no check they stay [press].
        if (Checkable().isValid() && !names.contains(toggleAction())) names.prepend(toggleAction());
        return names;
    }
    QString localizedActionDescription(const QString& name) const override {
        if (name == toggleAction() && Checkable().isValid()) return QStringLiteral("Turns the check on or off");
        QAccessibleActionInterface* a = InnerActions();
        return a ? a->localizedActionDescription(name) : QString();
    }
    void doAction(const QString& name) override {
        if (name == toggleAction()) {
            if (const QModelIndex i = Checkable(); i.isValid()) {
                // Only a full Checked reads as on, so both Unchecked and PartiallyChecked turn
                // into Checked. The change goes through the model's setData, as a click would.
                const bool on = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                m_view->model()->setData(i, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
                return;
            }
        }
        // Any other action, or Toggle on a cell without a usable check, is passed on to Qt's cell.
        if (QAccessibleActionInterface* a = InnerActions()) a->doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        QAccessibleActionInterface* a = InnerActions();
        return a ? a->keyBindingsForAction(name) : QStringList();
    }

private:
    QAccessibleActionInterface* InnerActions() const { return Inner() ? Inner()->actionInterface() : nullptr; }
    // The cell's model index when it shows a check a user may turn, else none.
    QModelIndex Checkable() const {
        QAccessibleInterface* in = Inner();
        QAccessibleTableCellInterface* cell = in ? in->tableCellInterface() : nullptr;
        if (!cell || !m_view) return {};
        // Qt's cell gives its position the way Qt counts it; CellIndex turns that into the model
        // index.
        const QModelIndex i = CellIndex(m_view, cell->rowIndex(), cell->columnIndex());
        // A cell without a check shows no box, whatever its flags.
        const Qt::ItemFlags f = i.flags();
        const bool box = i.data(Qt::CheckStateRole).isValid();
        // A check counts only when the cell shows one and it is both user-checkable and enabled;
        // otherwise the index is empty and Toggle is withheld.
        return box && (f & Qt::ItemIsUserCheckable) && (f & Qt::ItemIsEnabled) ? i : QModelIndex();
    }

    QAccessibleInterface* m_inner;
    // Kept so Live can tell whether the cache still maps this id to m_inner.
    QAccessible::Id m_innerId;
    QPointer<QAbstractItemView> m_view;
};

// The id is taken at once so the destructor can delete Qt's interface by id.
TGuardedAccessible::TGuardedAccessible(QAccessibleInterface* inner)
    : m_inner(inner), m_innerId(QAccessible::uniqueId(inner)) {}

TGuardedAccessible::~TGuardedAccessible() {
    // The cell wrappers and the nowhere cell are made and registered by this object, so they are
    // deleted with it.
    for (QAccessible::Id id : std::as_const(m_cells)) QAccessible::deleteAccessibleInterface(id);
    if (m_nowhereId) QAccessible::deleteAccessibleInterface(m_nowhereId);
    // By id: when the cache is torn down at the end Qt's may be gone already.
    QAccessible::deleteAccessibleInterface(m_innerId);
}

bool TGuardedAccessible::isValid() const { return m_inner->isValid(); }
QObject* TGuardedAccessible::object() const { return m_inner->object(); }
QWindow* TGuardedAccessible::window() const { return m_inner->window(); }
QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
TGuardedAccessible::relations(QAccessible::Relation match) const {
    return m_inner->relations(match);
}
QAccessibleInterface* TGuardedAccessible::focusChild() const {
    // Qt's widget interface asks the focus widget's interface on, unless that
    // is itself: here it is ours, which would ask Qt's again.
    if (m_inFocusChild) return nullptr;
    // m_inFocusChild is a mutable flag. It makes a re-entrant call return null instead of
    // recursing between the two interfaces; the answer is wrapped so a focused cell reaches the
    // reader as a TGuardedCell.
    m_inFocusChild = true;
    QAccessibleInterface* focus = m_inner->focusChild();
    m_inFocusChild = false;
    return Guarded(focus);
}
QAccessibleInterface* TGuardedAccessible::childAt(int x, int y) const { return Guarded(m_inner->childAt(x, y)); }
QAccessibleInterface* TGuardedAccessible::parent() const { return m_inner->parent(); }
QAccessibleInterface* TGuardedAccessible::child(int index) const {
    // The index is checked against Qt's count before asking Qt, so a stale index gets null.
    return index >= 0 && index < m_inner->childCount() ? Guarded(m_inner->child(index)) : nullptr;
}
int TGuardedAccessible::childCount() const { return m_inner->childCount(); }
int TGuardedAccessible::indexOfChild(const QAccessibleInterface* c) const {
    // The nowhere cell is not a child. Our cell wrappers are mapped back to Qt's cells, the only
    // ones Qt's interface knows.
    if (!c || (m_nowhereId && c == QAccessible::accessibleInterface(m_nowhereId))) return -1;
    const QAccessibleInterface* inner = Unguarded(c);
    return inner ? m_inner->indexOfChild(inner) : -1;
}
QString TGuardedAccessible::text(QAccessible::Text t) const {
    // On Linux Qt names a drop-down by the item it shows, whatever name it was
    // given (a reader finds its label by relation): one without a label keeps
    // the name given to it.
    if (t == QAccessible::Name)
        if (auto* combo = qobject_cast<QComboBox*>(object()); combo && !combo->accessibleName().isEmpty())
            return combo->accessibleName();
    return m_inner->text(t);
}
void TGuardedAccessible::setText(QAccessible::Text t, const QString& text) { m_inner->setText(t, text); }
QRect TGuardedAccessible::rect() const { return m_inner->rect(); }
QAccessible::Role TGuardedAccessible::role() const { return m_inner->role(); }
QAccessible::State TGuardedAccessible::state() const { return m_inner->state(); }
QColor TGuardedAccessible::foregroundColor() const { return m_inner->foregroundColor(); }
QColor TGuardedAccessible::backgroundColor() const { return m_inner->backgroundColor(); }

void* TGuardedAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Table, text and action interfaces are answered by this object, which checks arguments, but
    // only when Table(), Text() or Actions() finds one to forward to. This is what lets the text
    // and table methods below use them unchecked.
    if (type == QAccessible::TableInterface)
        return Table() ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
    if (type == QAccessible::TextInterface) return Text() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    if (type == QAccessible::ActionInterface)
        return Actions() ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    return m_inner->interface_cast(type);
}
void TGuardedAccessible::virtual_hook(int id, void* data) { m_inner->virtual_hook(id, data); }

QAccessibleInterface* TGuardedAccessible::Guarded(QAccessibleInterface* inner) const {
    // A menu item's interface is wrapped only once: the check for TGuardedAccessible keeps an item
    // that is already ours from being wrapped again. The wrapper is registered with the cache and
    // not remembered here.
    if (inner && qobject_cast<QAction*>(inner->object()) && !dynamic_cast<TGuardedAccessible*>(inner)) {
        // Registered for the item's action, ours is what Qt's menu gives from now on.
        auto* ours = new TGuardedAccessible(inner);
        QAccessible::registerAccessibleInterface(ours);
        return ours;
    }
    // Anything that is neither an action item nor a table cell is handed back as it is.
    if (!inner || !inner->tableCellInterface()) return inner;
    // A cell already wrapped is reused while its wrapper still wraps this same live cell. A stale
    // wrapper is deleted and its entry forgotten, so a new one is made below.
    if (QAccessible::Id id = m_cells.value(inner)) {
        auto* ours = dynamic_cast<TGuardedCell*>(QAccessible::accessibleInterface(id));
        if (ours && ours->Inner() == inner) return ours;
        if (ours) QAccessible::deleteAccessibleInterface(id);
        m_cells.remove(inner);
    }
    // The new wrapper gets the view this interface stands for, or null for other widgets. It is
    // remembered under Qt's cell pointer.
    auto* ours = new TGuardedCell(inner, qobject_cast<QAbstractItemView*>(object()));
    m_cells.insert(inner, QAccessible::registerAccessibleInterface(ours));
    return ours;
}

const QAccessibleInterface* TGuardedAccessible::Unguarded(const QAccessibleInterface* iface) const {
    // Our cell wrappers map back to Qt's cells (null once dropped); any other interface passes
    // through unchanged.
    const auto* ours = dynamic_cast<const TGuardedCell*>(iface);
    return ours ? ours->Inner() : iface;
}

void TGuardedAccessible::DropStaleCells() const {
    // An entry survives only while its wrapper is registered and still wraps the same live cell of
    // Qt's. Otherwise the wrapper, if still registered, is deleted and the entry is erased.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        auto* ours = dynamic_cast<TGuardedCell*>(QAccessible::accessibleInterface(it.value()));
        if (ours && ours->Inner() == it.key()) {
            ++it;
            continue;
        }
        if (ours) QAccessible::deleteAccessibleInterface(it.value());
        it = m_cells.erase(it);
    }
}

// Action

QStringList TGuardedAccessible::actionNames() const { return Actions() ? Actions()->actionNames() : QStringList(); }
QString TGuardedAccessible::localizedActionDescription(const QString& name) const {
    return Actions() ? Actions()->localizedActionDescription(name) : QString();
}
void TGuardedAccessible::doAction(const QString& name) {
    if (!Actions()) return;
    // Actions other than press, or any action when there is no object to queue on, run at once.
    if (name != pressAction() || !object()) return Actions()->doAction(name);
    // The bridge replies once this returns; the press follows from the event
    // loop, as Qt's own buttons click.
    QMetaObject::invokeMethod(
        object(),
        [inner = m_innerId, name] {
            if (QAccessibleInterface* in = QAccessible::accessibleInterface(inner))
                if (QAccessibleActionInterface* a = in->actionInterface()) a->doAction(name);
        },
        Qt::QueuedConnection);
}
QStringList TGuardedAccessible::keyBindingsForAction(const QString& name) const {
    return Actions() ? Actions()->keyBindingsForAction(name) : QStringList();
}

// Table

bool TGuardedAccessible::InTable(int row, int column) const {
    // Each bound is read from Qt's table, so it reflects the current row and column counts.
    return Table() && row >= 0 && column >= 0 && row < Table()->rowCount() && column < Table()->columnCount();
}

QAccessibleInterface* TGuardedAccessible::caption() const { return Table() ? Table()->caption() : nullptr; }
QAccessibleInterface* TGuardedAccessible::summary() const { return Table() ? Table()->summary() : nullptr; }

QAccessibleInterface* TGuardedAccessible::cellAt(int row, int column) const {
    // With 5 rows, row 5 or -1 never reaches Qt; it gets the nowhere cell instead. So does an
    // in-range cell that Qt cannot give.
    if (InTable(row, column))
        if (QAccessibleInterface* cell = Table()->cellAt(row, column)) return Guarded(cell);
    // One nowhere cell per table, made on first need and made again if the cache has dropped it.
    QAccessibleInterface* nowhere = m_nowhereId ? QAccessible::accessibleInterface(m_nowhereId) : nullptr;
    if (!nowhere) {
        nowhere = new TNowhereCell(object());
        m_nowhereId = QAccessible::registerAccessibleInterface(nowhere);
    }
    return nowhere;
}

int TGuardedAccessible::selectedCellCount() const { return Table() ? Table()->selectedCellCount() : 0; }
QList<QAccessibleInterface*> TGuardedAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    if (Table())
        for (QAccessibleInterface* c : Table()->selectedCells()) cells << Guarded(c);
    return cells;
}
QString TGuardedAccessible::columnDescription(int column) const {
    // Out-of-range columns and rows give empty text here and false or no change in the selection
    // methods below.
    return Table() && column >= 0 && column < Table()->columnCount() ? Table()->columnDescription(column) : QString();
}
QString TGuardedAccessible::rowDescription(int row) const {
    return Table() && row >= 0 && row < Table()->rowCount() ? Table()->rowDescription(row) : QString();
}
int TGuardedAccessible::selectedColumnCount() const { return Table() ? Table()->selectedColumnCount() : 0; }
int TGuardedAccessible::selectedRowCount() const { return Table() ? Table()->selectedRowCount() : 0; }
int TGuardedAccessible::columnCount() const { return Table() ? Table()->columnCount() : 0; }
int TGuardedAccessible::rowCount() const { return Table() ? Table()->rowCount() : 0; }
QList<int> TGuardedAccessible::selectedColumns() const { return Table() ? Table()->selectedColumns() : QList<int>(); }
QList<int> TGuardedAccessible::selectedRows() const { return Table() ? Table()->selectedRows() : QList<int>(); }
bool TGuardedAccessible::isColumnSelected(int column) const {
    return Table() && column >= 0 && column < Table()->columnCount() && Table()->isColumnSelected(column);
}
bool TGuardedAccessible::isRowSelected(int row) const {
    return Table() && row >= 0 && row < Table()->rowCount() && Table()->isRowSelected(row);
}
bool TGuardedAccessible::selectRow(int row) {
    return Table() && row >= 0 && row < Table()->rowCount() && Table()->selectRow(row);
}
bool TGuardedAccessible::selectColumn(int column) {
    return Table() && column >= 0 && column < Table()->columnCount() && Table()->selectColumn(column);
}
bool TGuardedAccessible::unselectRow(int row) {
    return Table() && row >= 0 && row < Table()->rowCount() && Table()->unselectRow(row);
}
bool TGuardedAccessible::unselectColumn(int column) {
    return Table() && column >= 0 && column < Table()->columnCount() && Table()->unselectColumn(column);
}
void TGuardedAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    if (Table()) Table()->modelChange(event);
    DropStaleCells(); // Qt has just dropped the cells of rows that went
}

// Text

int TGuardedAccessible::Resolve(int offset) const {
    // Offsets -2 and -1 stand for the caret and the end. With 10 characters, -1 becomes 10, 10 is
    // kept because the end is a valid offset, and 11 becomes -1 for out of range.
    const int count = Text()->characterCount();
    if (offset == -2) offset = Text()->cursorPosition();
    else if (offset == -1) offset = count;
    return offset >= 0 && offset <= count ? offset : -1;
}

void TGuardedAccessible::selection(int i, int* start, int* end) const {
    *start = *end = 0;
    if (i >= 0 && i < Text()->selectionCount()) Text()->selection(i, start, end);
}
int TGuardedAccessible::selectionCount() const { return Text()->selectionCount(); }
void TGuardedAccessible::addSelection(int start, int end) { Text()->addSelection(start, end); }
void TGuardedAccessible::removeSelection(int i) {
    // An out-of-range index is ignored and never reaches Qt.
    if (i >= 0 && i < Text()->selectionCount()) Text()->removeSelection(i);
}
void TGuardedAccessible::setSelection(int i, int start, int end) { Text()->setSelection(i, start, end); }
int TGuardedAccessible::cursorPosition() const { return Text()->cursorPosition(); }
void TGuardedAccessible::setCursorPosition(int position) { Text()->setCursorPosition(position); }
QString TGuardedAccessible::text(int start, int end) const { return Text()->text(start, end); }

namespace {

bool ByFinder(QAccessible::TextBoundaryType type, QTextBoundaryFinder::BoundaryType* finder) {
    // Characters map to graphemes, so a letter with a combining mark stays whole. Lines and other
    // units return false and are left to the widget.
    switch (type) {
    case QAccessible::CharBoundary: *finder = QTextBoundaryFinder::Grapheme; return true;
    case QAccessible::WordBoundary: *finder = QTextBoundaryFinder::Word; return true;
    case QAccessible::SentenceBoundary: *finder = QTextBoundaryFinder::Sentence; return true;
    default: return false;
    }
}

// The character, word or sentence that holds Offset (0 <= Offset < length of
// Text): from the last boundary at or before it where an item starts or ends
// to the next one after it. Qt's own search walks off the text when no such
// boundary comes before the offset ("-1" at 0) or after it (at the end) and
// never returns.
void ItemAt(const QString& text, int offset, QTextBoundaryFinder::BoundaryType type, int* start, int* end) {
    const auto item = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    QTextBoundaryFinder f(type, text);
    f.setPosition(offset);
    int s = offset;
    while (s > 0 && !(f.isAtBoundary() && (f.boundaryReasons() & item))) s = std::max(int(f.toPreviousBoundary()), 0);
    f.setPosition(offset);
    int e = int(text.size());
    // Steps forward to the first item boundary short of the text's end; if there is none the end
    // stays at the text's length. For "ab cd", offset 4 gives 3..5, "cd", and offset 2 (the space)
    // gives 2..3.
    for (int p = f.toNextBoundary(); p > 0 && p < text.size(); p = f.toNextBoundary())
        if (f.boundaryReasons() & item) {
            e = p;
            break;
        }
    *start = s;
    *end = e;
}

} // namespace

QString TGuardedAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                         int* end) const {
    *start = *end = -1;
    // Start and end stay at -1 for every early return.
    offset = Resolve(offset);
    QTextBoundaryFinder::BoundaryType finder;
    if (offset < 0) return {};
    if (!ByFinder(type, &finder)) return Text()->textAtOffset(offset, type, start, end); // lines: the widget's own
    const QString text = Text()->text(0, Text()->characterCount());
    // At the end, where the caret stands after a field is filled, the word or
    // sentence is the one the caret follows; no character follows it.
    if (offset == text.size()) {
        if (type == QAccessible::CharBoundary || offset == 0) return {};
        --offset;
    }
    ItemAt(text, offset, finder, start, end);
    return text.mid(*start, *end - *start);
}

QString TGuardedAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                             int* end) const {
    *start = *end = -1;
    offset = Resolve(offset);
    QTextBoundaryFinder::BoundaryType finder;
    if (offset <= 0) return {}; // nothing lies before the start
    if (!ByFinder(type, &finder)) return Text()->textBeforeOffset(offset, type, start, end);
    const QString text = Text()->text(0, Text()->characterCount());
    int s = offset, e = offset;
    // At the end there is no item holding the offset, so the item before is the one ending at the
    // offset itself.
    if (offset < text.size()) ItemAt(text, offset, finder, &s, &e);
    if (s == 0) return {};
    // The item before is the one holding the character just before the current item's start. For
    // "ab cd", offset 4 sits in 3..5, so 2..3, the space, is returned; offset 5 gives "cd".
    ItemAt(text, s - 1, finder, start, end);
    return text.mid(*start, *end - *start);
}

QString TGuardedAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                            int* end) const {
    *start = *end = -1;
    offset = Resolve(offset);
    QTextBoundaryFinder::BoundaryType finder;
    // An offset at the end has nothing after it, unlike textAtOffset, which steps back.
    if (offset < 0 || offset >= Text()->characterCount()) return {}; // nothing lies after the end
    if (!ByFinder(type, &finder)) return Text()->textAfterOffset(offset, type, start, end);
    const QString text = Text()->text(0, Text()->characterCount());
    int s = 0, e = 0;
    ItemAt(text, offset, finder, &s, &e);
    // When the current item runs to the text's end, nothing follows. For "ab cd", offset 0 sits in
    // 0..2 and the next item is 2..3, the space.
    if (e >= text.size()) return {};
    ItemAt(text, e, finder, start, end);
    return text.mid(*start, *end - *start);
}

int TGuardedAccessible::characterCount() const { return Text()->characterCount(); }
QRect TGuardedAccessible::characterRect(int offset) const {
    // The end offset is allowed, where the caret's box after the last character is asked for.
    return offset >= 0 && offset <= Text()->characterCount() ? Text()->characterRect(offset) : QRect();
}
int TGuardedAccessible::offsetAtPoint(const QPoint& point) const { return Text()->offsetAtPoint(point); }
void TGuardedAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Text()->scrollToSubstring(startIndex, endIndex);
}
QString TGuardedAccessible::attributes(int offset, int* start, int* end) const {
    *start = *end = -1;
    offset = Resolve(offset);
    // Offsets are resolved as in the text queries, so -1 and -2 reach Qt as real positions.
    return offset < 0 ? QString() : Text()->attributes(offset, start, end);
}

namespace {

// While set, the factory declines this object, so the nested query below falls through to Qt's own
// factory.
QObject* g_asking = nullptr; // the object whose Qt interface is being made for wrapping

// Asked for each class of a widget's ancestry, most derived first, before Qt's
// own factory: the classes for which Qt makes the interfaces mended here.
QAccessibleInterface* GuardedFactory(const QString& className, QObject* object) {
    static const QStringList classes = {
        QStringLiteral("QTreeView"),        QStringLiteral("QTableView"),     QStringLiteral("QListView"),
        QStringLiteral("QLineEdit"),        QStringLiteral("QAbstractSpinBox"), QStringLiteral("QSpinBox"),
        QStringLiteral("QDoubleSpinBox"),   QStringLiteral("QTextEdit"),      QStringLiteral("QPlainTextEdit"),
        QStringLiteral("QTextBrowser"),     QStringLiteral("QMenuBar"),       QStringLiteral("QMenu"),
        QStringLiteral("QComboBox")};
    // Only the listed class names are wrapped. The check on g_asking stops the factory from
    // wrapping the interface it is itself asking Qt to make.
    if (!object || object == g_asking || !classes.contains(className)) return nullptr;
    // Qt's interface, made and cached by Qt while this factory stands aside.
    // Ours then takes the object's place in the cache (a second entry for the
    // same object replaces the first's mapping) and owns Qt's.
    QObject* const outer = g_asking;
    // The previous value is restored afterwards, so a query nested inside another keeps the outer
    // object declined.
    g_asking = object;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    g_asking = outer;
    return inner ? new TGuardedAccessible(inner) : nullptr;
}

} // namespace

// Installs the scroll-area and tab-bar interfaces and then this factory.
void InstallAccessibleRepairs() {
    InstallScrollAreaAccessible();
    InstallTabBarAccessible();
    QAccessible::installFactory(GuardedFactory);
}

} // namespace o4ui
