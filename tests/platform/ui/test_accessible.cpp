/*
 * Tests the accessibility repairs that InstallAccessibleRepairs puts in place by asking Qt's
 * accessible interfaces what a screen reader would. It asks for item-view cells outside the rows
 * or columns, for text at and past the end of single-line fields, and for the toggle action on
 * checkable tree cells. Each test first builds a TRepaired, then shows real widgets and waits
 * until they are exposed. The AccessibleWalk helper must then report an empty list for each
 * window.
 */
#include "platform/ui/GuardedAccessible.h"
#include "platform/ui/NumberEdit.h"
#include "tests/support/AccessibleWalk.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Installs the repairs when built; nothing in these tests undoes them.
struct TRepaired {
    TRepaired() { o4ui::InstallAccessibleRepairs(); }
};

QAccessibleInterface* Of(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

// What Qt's bridge reads for GetRowExtentAt, GetColumnExtentAt and IsSelected.
QAccessibleTableCellInterface* CellRequest(QWidget* view, int row, int column) {
    // Gives null when the table interface has no cell there; the repaired answers below expect a
    // cell object even outside the range.
    QAccessibleInterface* cell = Of(view)->tableInterface()->cellAt(row, column);
    return cell ? cell->tableCellInterface() : nullptr;
}

} // namespace

// Lists, trees and tables, Qt's file chooser's "Files" list among them: every
// request for a cell, row or column outside answers with nothing, in range
// with the cell, also after rows went.
TEST(AccessibleRepairs, CellsOutsideEveryItemViewAnswerWithNothing) {
    TRepaired repaired;
    QTemporaryDir dir;
    // One empty file, so the chooser's file list ends up with exactly one row.
    QFile(dir.filePath("heights.txt")).open(QIODevice::WriteOnly);

    auto list = std::make_unique<QListWidget>();
    list->addItems({"Surface", "Ecology", "Models"});
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(2);
    for (const char* name : {"Land", "Trees"}) new QTreeWidgetItem(tree.get(), QStringList{name, ""});
    auto table = std::make_unique<QTableWidget>(2, 3);
    auto chooser = std::make_unique<QFileDialog>(nullptr, "Import", dir.path());
    // Qt's own dialog rather than the platform's, so its "treeView" child exists to be found.
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    // The detail view shows the file model's columns 0 to 3 (name, size, type, date), so column 4
    // lies past the end.
    chooser->setViewMode(QFileDialog::Detail);
    const std::vector<std::pair<const char*, QWidget*>> windows = {
        {"list", list.get()}, {"tree", tree.get()}, {"table", table.get()}, {"file chooser", chooser.get()}};
    for (const auto& [name, w] : windows) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << name;
    }
    auto* files = chooser->findChild<QTreeView*>("treeView");
    ASSERT_NE(files, nullptr);
    // The file system model fills in the background, so the test waits for the single row before
    // asking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 1; }));

    for (const auto& [name, w] : windows) {
        o4test::TAccessibleWalk walk;
        EXPECT_EQ(walk.Walk(w), QStringList()) << name;
    }
    struct TCase {
        const char* name;
        QWidget* view;
        int row, column;
    };
    // Each request lies just outside: column 4, row -1, row 1 of a one-row list, and column -1 of
    // a single-column list.
    for (const TCase& c : {TCase{"files past the columns", files, 0, 4}, TCase{"files row -1", files, -1, 0},
                           TCase{"files past the rows", files, 1, 0}, TCase{"list column -1", list.get(), 0, -1}}) {
        QAccessibleTableCellInterface* cell = CellRequest(c.view, c.row, c.column);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->rowExtent(), 0) << c.name;
        EXPECT_EQ(cell->columnExtent(), 0) << c.name;
        EXPECT_FALSE(cell->isSelected()) << c.name;
    }
    // The last real column still answers with its own index.
    ASSERT_NE(CellRequest(files, 0, 3), nullptr);
    EXPECT_EQ(CellRequest(files, 0, 3)->columnIndex(), 3);

    // A reader that counted three rows asks for the third after one went.
    list->setCurrentRow(2);
    // Row 2 is current and so selected; once item 0 is taken only rows 0 and 1 remain, and the old
    // row 2 must answer as an outside cell, unselected and with extent 0.
    ASSERT_NE(CellRequest(list.get(), 2, 0), nullptr);
    EXPECT_TRUE(CellRequest(list.get(), 2, 0)->isSelected());
    delete list->takeItem(0);
    ASSERT_NE(CellRequest(list.get(), 2, 0), nullptr);
    EXPECT_FALSE(CellRequest(list.get(), 2, 0)->isSelected());
    EXPECT_EQ(CellRequest(list.get(), 2, 0)->rowExtent(), 0);
    o4test::TAccessibleWalk walk;
    EXPECT_EQ(walk.Walk(list.get()), QStringList());
}

// Single-line fields and spin boxes with the caret at the end, where the
// program leaves it after filling them: the word there is the last one, and
// every offset and boundary kind returns (a freeze ends the binary).
TEST(AccessibleRepairs, TextRequestsAtEveryOffsetReturn) {
    TRepaired repaired;
    QLineEdit name("Alpine valley");
    QDoubleSpinBox spacing;
    // The spin box shows two decimals by default, hence the last word "30.00".
    spacing.setValue(30.0);
    o4ui::TWholeNumberEdit angle;
    angle.setRange(22, 108);
    angle.setValue(60);
    QComboBox source;
    source.setEditable(true);
    // Tested through its line edit, where the dot splits "rock.bmp" so "bmp" is the last word.
    source.addItem("rock.bmp");
    QTextEdit report("First line\nsecond line");
    struct TCase {
        const char* name;
        QWidget* field;
        QString lastWord;
    };
    for (const TCase& c : {TCase{"line edit", &name, "valley"}, TCase{"double spin box", &spacing, "30.00"},
                           TCase{"number edit", &angle, "60"}, TCase{"combo box", source.lineEdit(), "bmp"},
                           TCase{"text edit", &report, "line"}}) {
        c.field->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.field->window())) << c.name;
        QAccessibleTextInterface* text = Of(c.field)->textInterface();
        ASSERT_NE(text, nullptr) << c.name;
        const int count = text->characterCount();
        // The caret goes to the end, and the word asked for at that offset must end there.
        text->setCursorPosition(count);
        int start = -1, end = -1;
        EXPECT_EQ(text->textAtOffset(count, QAccessible::WordBoundary, &start, &end), c.lastWord) << c.name;
        EXPECT_EQ(end, count) << c.name;
        // A negative offset must give the same last word; one past the end with a character
        // boundary gives nothing and sets start to -1.
        EXPECT_EQ(text->textAtOffset(-2, QAccessible::WordBoundary, &start, &end), c.lastWord) << c.name;
        EXPECT_EQ(text->textAtOffset(count + 1, QAccessible::CharBoundary, &start, &end), QString()) << c.name;
        EXPECT_EQ(start, -1) << c.name;
        o4test::TAccessibleWalk walk;
        EXPECT_EQ(walk.Walk(c.field), QStringList()) << c.name;
    }
}

// A check a user may turn, in either column of a list of layers: Toggle turns it.
TEST(AccessibleRepairs, ToggleTurnsTheCheckOfACheckableCell) {
    TRepaired repaired;
    QTreeWidget layers;
    layers.setColumnCount(2);
    auto* item = new QTreeWidgetItem(&layers, QStringList{"Trees", ""});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Column 0 starts checked and column 1 unchecked, so the toggle is tried in both directions.
    item->setCheckState(0, Qt::Checked);
    item->setCheckState(1, Qt::Unchecked);
    auto* plain = new QTreeWidgetItem(&layers, QStringList{"Notes", ""}); // checkable flags, no box
    layers.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layers));
    int changes = 0;
    // Counts itemChanged signals; two toggles in each of two columns make the expected 4.
    QObject::connect(&layers, &QTreeWidget::itemChanged, [&](QTreeWidgetItem*, int) { ++changes; });
    QAccessibleTableInterface* table = Of(&layers)->tableInterface();
    ASSERT_NE(table, nullptr);
    for (int column : {0, 1}) {
        QAccessibleInterface* cell = table->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        QAccessibleActionInterface* actions = cell->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        const Qt::CheckState before = item->checkState(column);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_NE(item->checkState(column), before) << column;
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(item->checkState(column), before) << column;
    }
    EXPECT_EQ(changes, 4);
    for (int column : {0, 1}) {
        QAccessibleInterface* notes = table->cellAt(1, column);
        ASSERT_NE(notes, nullptr);
        // The Notes item has no check state in any column, so toggling must not add one.
        notes->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(plain->data(column, Qt::CheckStateRole), QVariant()) << "no check where none shows";
    }
}
