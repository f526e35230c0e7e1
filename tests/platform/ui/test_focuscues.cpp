// What shows the keyboard focus in lists, trees and tables, and the field
// Tab brings into a scroll area; the test main installs it as the program does.
#include "tests/support/FocusShown.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A field above a view of three rows; the window is shown active with the
// field's focus.
struct TViewWindow {
    QWidget Window;
    QLineEdit* Field = new QLineEdit(&Window);
    QAbstractItemView* View;
    explicit TViewWindow(QAbstractItemView* view) : View(view) {
        view->setParent(&Window);
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(Field);
        layout->addWidget(view);
        Window.resize(300, 240);
        Window.show();
        QApplication::setActiveWindow(&Window);
        Field->setFocus();
    }
    QRect Row(int row) const { return View->visualRect(View->model()->index(row, 0)); }
    QImage Viewport() const { return View->viewport()->grab().toImage(); }
};

QAbstractItemView* NewList() {
    auto* list = new QListWidget;
    list->addItems({"Meadow", "Forest", "Scree"});
    return list;
}
QAbstractItemView* NewTree() {
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    for (const char* name : {"Meadow", "Forest", "Scree"}) tree->addTopLevelItem(new QTreeWidgetItem({name}));
    return tree;
}
QAbstractItemView* NewTable() {
    auto* table = new QTableWidget(3, 1);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < 3; ++r) table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("Row %1").arg(r)));
    return table;
}

struct TKind {
    const char* Name;
    std::function<QAbstractItemView*()> Make;
};
const TKind Kinds[] = {{"list", NewList}, {"tree", NewTree}, {"table", NewTable}};

int ColourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

// With the focus, the view's frame and its selected row are in the highlight
// colour and the row is framed; without it the frame is plain and the selection pale.
TEST(FocusCues, AViewWithTheFocusShowsItAndItsSelectedRow) {
    for (const TKind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        TViewWindow w(kind.Make());
        w.View->setCurrentIndex(w.View->model()->index(1, 0)); // selects it too
        const QRgb highlight = o4test::ActiveColour(w.View, QPalette::Highlight);
        // The end of the selected row, where no text stands.
        const QRect row = w.Row(1);
        const QPoint fill(row.right() - 3, row.center().y());
        EXPECT_GT(ColourDistance(w.Viewport().pixel(fill), highlight), 60);
        EXPECT_FALSE(o4test::FrameShowsFocus(w.View));
        EXPECT_FALSE(o4test::CurrentRowMarked(w.View));

        QTest::keyClick(w.Field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.View);
        EXPECT_LT(ColourDistance(w.Viewport().pixel(fill), highlight), 12); // the style's gentle gradient
        EXPECT_TRUE(o4test::FrameShowsFocus(w.View));
        EXPECT_TRUE(o4test::CurrentRowMarked(w.View));
    }
}

// A view refilled after a clear has no current row; Tab into it makes the
// first one current, not selected, and marks it.
TEST(FocusCues, TabGivesAViewWithoutACurrentRowItsFirst) {
    for (const TKind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        TViewWindow w(kind.Make());
        w.View->setCurrentIndex(w.View->model()->index(1, 0));
        w.View->clearSelection();
        w.View->setCurrentIndex(QModelIndex());
        QTest::keyClick(w.Field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.View);
        EXPECT_EQ(w.View->currentIndex(), w.View->model()->index(0, 0));
        EXPECT_FALSE(w.View->selectionModel()->hasSelection());
        EXPECT_TRUE(o4test::CurrentRowMarked(w.View));
    }
}

// Tab from outside a scroll area into its first field shows that field, as
// Tab between its fields does; content larger than the box keeps its place.
TEST(FocusCues, TheFieldTabReachesIsScrolledIntoSight) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* area = new QScrollArea(&window);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    auto* fields = new QWidget;
    auto* column = new QVBoxLayout(fields);
    std::vector<QLineEdit*> edits;
    for (int i = 0; i < 20; ++i) column->addWidget(edits.emplace_back(new QLineEdit(fields)));
    area->setWidget(fields);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(area);
    window.resize(240, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    ASSERT_LT(edits[0]->mapTo(area->viewport(), QPoint(0, 0)).y(), 0);

    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), edits[0]);
    EXPECT_GE(edits[0]->mapTo(area->viewport(), QPoint(0, 0)).y(), 0);
    QTest::keyClick(edits[0], Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), before);

    // A map in its box: the whole content takes the focus and stays where it was scrolled.
    auto* map = new QWidget;
    map->setFocusPolicy(Qt::StrongFocus);
    map->setFixedSize(2000, 2000);
    area->setWidgetResizable(false);
    area->setWidget(map);
    area->verticalScrollBar()->setValue(700);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), map);
    EXPECT_EQ(area->verticalScrollBar()->value(), 700);
}
