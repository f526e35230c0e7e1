#pragma once
// Qt 6.4's own accessible interfaces of item views and text fields, with the
// requests a screen reader makes that Qt answers wrongly put right:
// - a table's cellAt gives nothing for a cell that is not there, and Qt's
//   AT-SPI bridge reads through that nothing (a crash on GetRowExtentAt,
//   IsSelected and the like for a row or column past the end, or -1); here
//   such a request gets a cell that is nowhere: no extent, not selected;
// - a single-line field asked for the word or sentence at its end (where the
//   caret stands after the program fills it) loops for ever; offsets outside
//   the text give nothing here, and the end gives the item the caret follows;
// - the Toggle action of a checkable cell selects it: here it turns its check;
// - a drop-down is named by the item it shows even when it was given a name:
//   here the name given comes first;
// - a menu item's Press runs its command before it returns, so a command that
//   opens a modal window holds the reader's request until the window closes:
//   here the request is answered first and the command runs next.
// Everything else is Qt's own interface, asked on our behalf.
#include <QAccessible>
#include <QAccessibleInterface>

#include <QHash>

namespace o4ui {

class TNowhereCell;

class TGuardedAccessible : public QAccessibleInterface,
                           public QAccessibleTableInterface,
                           public QAccessibleTextInterface,
                           public QAccessibleActionInterface {
public:
    // Takes Inner, Qt's interface for the same object, registered in the cache.
    explicit TGuardedAccessible(QAccessibleInterface* inner);
    ~TGuardedAccessible() override;

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    void virtual_hook(int id, void* data) override;

    // Table
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // Text
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Action
    QStringList actionNames() const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QAccessibleActionInterface* Actions() const { return m_inner->actionInterface(); }
    QAccessibleTableInterface* Table() const { return m_inner->tableInterface(); }
    QAccessibleTextInterface* Text() const { return m_inner->textInterface(); }
    bool InTable(int row, int column) const;
    // Offset as Qt's conventions give it (-2 the caret, -1 the end); -1 when
    // it lies outside the text.
    int Resolve(int offset) const;
    // Our interface for one of Qt's cells (made once per cell) or menu items
    // (which then stands for the item in the cache); others as they are.
    QAccessibleInterface* Guarded(QAccessibleInterface* inner) const;
    // Qt's cell behind one of ours, anything else as it is.
    const QAccessibleInterface* Unguarded(const QAccessibleInterface* iface) const;
    void DropStaleCells() const;

    QAccessibleInterface* m_inner;
    QAccessible::Id m_innerId;
    mutable QAccessible::Id m_nowhereId = 0;
    mutable bool m_inFocusChild = false;
    mutable QHash<QAccessibleInterface*, QAccessible::Id> m_cells; // Qt's cell -> ours
};

// Puts the interfaces above, the scroll area's of ScrollAreaAccessible.h and
// the tab bar's of TabBarAccessible.h in place of Qt's for every item view,
// field, drop-down, menu, scroll area and tab bar made from now on, Qt's own dialogs' among
// them (once per process).
void InstallAccessibleRepairs();

} // namespace o4ui
