// Terrain layers editor, its type dialog and the vegetation editor, driven
// through their handlers against the main window's tables.
#include "app/editors/o3dbcontrols.h"
#include "app/editors/o3layersmain.h"
#include "app/editors/o3vegetationmain.h"
#include "app/editors/terrainlayerdlg.h"
#include "app/mainwindow/o4main.h"
#include "common/GridBlob.h"
#include "common/Hemibtn.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/BareTemplate.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DbFaults.h"
#include "tests/support/DbRows.h"
#include "tests/support/DesktopLocale.h"
#include "tests/support/FocusShown.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnv.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using o4db::TffQuery;
using o4db::TffTable;
using o4ui::TScriptedUi;

namespace {

using o4test::Value;

// Reads the single value of a count query as an int. Used throughout for row counts.
int Count(const QString& sql) { return Value(sql).toInt(); }

using o4test::Insert;

// A one-colour picture of the given size in the project's vegetation folder.
bool SavePlantPicture(const QString& name, int width, int height) {
    // The vegetation folder comes from the template project's tblMain row and is normalized, so a
    // file name can be appended to it directly. mkpath creates the folder if it does not exist
    // yet.
    const QString folder = o4::NormalizeFolder(
        Value(QStringLiteral("select strVegetationDir from tblMain where TID = 0")).toString());
    QDir().mkpath(folder);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    // Returns whether QImage could write the file. The image format follows from the name's
    // extension, such as .bmp.
    return image.save(folder + name);
}

// The same lookup for any folder column of the template row. The tests build file paths by
// appending names to its result.
QString Folder(const char* column) {
    return o4::NormalizeFolder(Value(QStringLiteral("select %1 from tblMain where TID = 0").arg(column)).toString());
}

class Editors : public ::testing::Test {
protected:
    void SetUp() override {
        o4test::UseBareTemplate(); // project 0 starts without layers
        // Built before the editors, which work on the main window's tables. The assert stops the
        // test at once if the main window reports a database failure.
        Main = std::make_unique<TFO4Main>(QStringList{});
        ASSERT_FALSE(Main->DatabaseFailed);
        // The project's scene tables as loading project 0 leaves them.
        ASSERT_TRUE(Main->ffTblMain->Locate("TID", 0));
        // CurrentTID 0 matches the filter set below, so ffTblTerrain and ffTblVegetation hold
        // exactly project 0's layers and plants.
        Main->CurrentTID = 0;
        for (TffTable* t : {Main->ffTblTerrain.get(), Main->ffTblVegetation.get()}) {
            t->SetFilter("TID = 0");
            t->SetFiltered(true);
            t->Open();
        }
        // The type dialog is never shown. NewLayer only checks one of its radio buttons before
        // NewButtonClick reads the choice.
        TypeDlg = std::make_unique<TTerrainTypeDlg>();
        Layers = std::make_unique<TFo3Layers>();
        Vegetation = std::make_unique<TF3oVegetation>();
        // FormShow fills each editor's list from the tables without showing the window. Several
        // tests count on the lists being filled from the start.
        Layers->FormShow();
        Vegetation->FormShow();
    }
    // Editors are destroyed before the main window whose tables they use, in the reverse order of
    // creation.
    void TearDown() override {
        Vegetation.reset();
        Layers.reset();
        TypeDlg.reset();
        Main.reset();
    }
    // A new layer through the type dialog; returns its id.
    int NewLayer(QRadioButton* choice) {
        choice->setChecked(true);
        TScriptedUi ui;
        ui.Answer(o4ui::mrOk);
        Layers->NewButtonClick();
        return Main->ffTblTerrain->FieldByName("intLayerID").AsInteger();
    }
    // Reads one column straight from the database, not from the dataset, so it shows only what was
    // posted. A row that does not exist gives a null QVariant, which the delete tests check with
    // isNull.
    QVariant Layer(int id, const char* column) {
        return Value(QStringLiteral("select %1 from tblTerrainLayer where TID = 0 and intLayerID = %2").arg(column).arg(id));
    }
    // The indexes of the tabs that isTabVisible reports as shown, in ascending order. Tests
    // compare these with the pages each layer type should show.
    std::vector<int> VisiblePages() const {
        std::vector<int> pages;
        for (int i = 0; i < Layers->LayerPageControl->count(); ++i)
            if (Layers->LayerPageControl->isTabVisible(i)) pages.push_back(i);
        return pages;
    }

    // Owned by the fixture so TearDown can destroy them in a set order. The roughness test
    // replaces Layers with a fresh editor for each case.
    std::unique_ptr<TFO4Main> Main;
    std::unique_ptr<TTerrainTypeDlg> TypeDlg;
    std::unique_ptr<TFo3Layers> Layers;
    std::unique_ptr<TF3oVegetation> Vegetation;
};

// ---------------------------------------------------------------------------

TEST_F(Editors, EmptyProjectShowsNoLayerAndNoPage) {
    // The bare template has no layers, so HighestLayerID is -1 and the first new layer gets id 0.
    // Urban starts disabled. setChecked still works on it from code, which the type test below
    // relies on.
    EXPECT_EQ(Layers->TerrainList->count(), 0);
    EXPECT_EQ(Layers->HighestLayerID, -1);
    EXPECT_TRUE(VisiblePages().empty());
    EXPECT_TRUE(TypeDlg->BasicRadioButton->isChecked());
    EXPECT_FALSE(TypeDlg->UrbanRadioButton->isEnabled());
    EXPECT_EQ(Layers->windowTitle(), "Terrain Layers Editor");
    EXPECT_EQ(TypeDlg->windowTitle(), "Select Terrain Layer Type");
}

// A number typed with real keys into a layer's Roughness on each desktop,
// left by Tab and closed: "." and the desktop's mark are the decimal point,
// the text is not rewritten while it is typed, and text that is no number is
// marked and leaves the stored value as it was.
TEST_F(Editors, RoughnessTypedOnEveryDesktopIsStoredAsTyped) {
    struct TCase {
        const char* Locale;
        const char* Text;
        double Value; // -1: refused
    };
    // Value -1 marks a refused text. "." is a decimal point on every desktop, but "," only where
    // it is the desktop's mark (de_DE, fr_FR), so "30,5" is refused under C. Group marks are never
    // accepted: "1.234,5" is refused on all three desktops.
    const TCase cases[] = {
        {"C", "30.5", 30.5},     {"C", "30,5", -1},       {"C", "2.75", 2.75},       {"C", "1.234,5", -1},
        {"C", "12", 12},         {"de_DE", "30.5", 30.5}, {"de_DE", "30,5", 30.5},   {"de_DE", "2.75", 2.75},
        {"de_DE", "1.234,5", -1}, {"de_DE", "12", 12},    {"fr_FR", "30.5", 30.5},   {"fr_FR", "30,5", 30.5},
        {"fr_FR", "2,75", 2.75}, {"fr_FR", "1.234,5", -1}, {"fr_FR", "12", 12},
    };
    // A fresh editor is made for each case, so it is built under that case's locale.
    for (const TCase& c : cases) {
        const std::string where = std::string(c.Locale) + " '" + c.Text + "'";
        o4test::TDesktopLocale desktop(c.Locale);
        Layers = std::make_unique<TFo3Layers>();
        Layers->show(); // showing selects the first layer
        QApplication::setActiveWindow(Layers.get());
        const int id = NewLayer(TypeDlg->BasicRadioButton);
        // The stored roughness before typing. A refused text must leave both the row and the field
        // at this value.
        const double before = Layer(id, "dblRoughness").toDouble();
        TScriptedUi ui;
        QWidget* field = Layers->DBSpinEditRoughness;
        field->setFocus();
        // Ctrl+A selects the current text, so the typed keys replace it instead of adding to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromLatin1(c.Text));
        const QLineEdit* line = field->findChild<QLineEdit*>();
        if (c.Value >= 0) {
            EXPECT_EQ(line->text(), QString::fromLatin1(c.Text)) << where;
        } else { // marked, as typed but for a third decimal
            EXPECT_EQ(line->palette().color(QPalette::Text), QColor(Qt::red)) << where;
            EXPECT_FALSE(field->toolTip().isEmpty()) << where;
        }
        // Tab leaves the field, which is when the typed text is taken. The focus must really move
        // on, even from a refused text.
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), field) << where;
        Layers->ButtonCloseClick();
        // Close posts the row. For a refused text, both the database and the spin box must still
        // hold the value read before typing.
        EXPECT_DOUBLE_EQ(Layer(id, "dblRoughness").toDouble(), c.Value < 0 ? before : c.Value) << where;
        EXPECT_DOUBLE_EQ(Layers->DBSpinEditRoughness->value(), c.Value < 0 ? before : c.Value) << where;
        Layers->hide();
    }
}

TEST_F(Editors, NewLayerOfEachTypeGetsItsDefaultsAndPages) {
    struct Case {
        QRadioButton* Choice;
        int Type;
        std::vector<int> Pages;
    };
    // Type codes and pages do not follow the buttons' order: Overlay is type 2 on page 2, Chloro
    // is type 9 on page 7. Vegetation and Urban add their own page to surface page 0, and Photo
    // and Video share page 6.
    const Case cases[] = {
        {TypeDlg->BasicRadioButton, 0, {0}},       {TypeDlg->EcologyRadioButton, 1, {1}},
        {TypeDlg->ModelRadioButton, 3, {3}},       {TypeDlg->OverlayRadioButton, 2, {2}},
        {TypeDlg->ChloroRadioButton, 9, {7}},      {TypeDlg->VegetationRadioButton, 4, {0, 5}},
        {TypeDlg->UrbanRadioButton, 5, {0, 4}},    {TypeDlg->PhotoRadioButton, 7, {6}},
        {TypeDlg->VideoRadioButton, 8, {6}},
    };
    // A gap in the ids: the next id follows the highest, not the count.
    Insert("tblTerrainLayer", {{"TID", 0}, {"intLayerID", 4}, {"intLayerType", 6}, {"strLayerName", "Old"}});
    // The row with id 4 was inserted behind the editor's back, so RefreshControls is needed to
    // list it. Its type 6 has no page of its own.
    Layers->RefreshControls();
    EXPECT_EQ(VisiblePages(), std::vector<int>{0}) << "an unknown type shows the surface page";
    // The next id is the highest plus one: 4 + 1 = 5 for the first case, then 6, 7 and so on for
    // all nine, whatever the number of rows.
    int expected = 5;
    for (const Case& c : cases) {
        const int id = NewLayer(c.Choice);
        SCOPED_TRACE(c.Type);
        EXPECT_EQ(id, expected++);
        EXPECT_EQ(Layer(id, "intLayerType").toInt(), c.Type);
        EXPECT_EQ(Layer(id, "strLayerName").toString(), QStringLiteral("New Layer %1").arg(id));
        EXPECT_EQ(Layer(id, "boolShowLayer").toInt(), 1);
        EXPECT_EQ(Layer(id, "boolDrawLayer").toInt(), 1);
        // Only a model layer (type 3) gets a width ratio of 0.25, only an overlay (type 2)
        // textures all terrain, and only a chloropleth (type 9) gets its eight class rows.
        EXPECT_DOUBLE_EQ(Layer(id, "dblModelWidthRatio").toDouble(), c.Type == 3 ? 0.25 : 0.0);
        EXPECT_EQ(Layer(id, "boolTextureAllTerrain").toInt(), c.Type == 2 ? 1 : 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from tblTerrainLayerChloro where TID = 0 and intLayerID = %1").arg(id)),
                  c.Type == 9 ? 8 : 0);
        // The new layer is selected and shown.
        EXPECT_EQ(Layers->TerrainList->currentRow(), Layers->TerrainList->count() - 1);
        EXPECT_EQ(Layers->TerrainList->currentItem()->text(), QStringLiteral("New Layer %1").arg(id));
        EXPECT_EQ(VisiblePages(), c.Pages);
        // Every number field shows what the row holds: none clamps a stored value into its range.
        for (o4::TDBSpinEdit* spin : Layers->findChildren<o4::TDBSpinEdit*>()) {
            // The spin's data link names its column, which is then read back from the database to
            // compare with what the spin shows.
            const QString column = spin->DataLink.DataField();
            EXPECT_DOUBLE_EQ(spin->value(), Layer(id, column.toLatin1().constData()).toDouble()) << column.toStdString();
        }
        EXPECT_GE(Layer(id, "intHitSize").toInt(), 1) << "its objects can be seen and hit";
    }
    // Choosing a line shows that layer's pages.
    Layers->TerrainList->setCurrentRow(0);
    EXPECT_EQ(Main->ffTblTerrain->FieldByName("intLayerID").AsInteger(), 4);
    EXPECT_EQ(VisiblePages(), std::vector<int>{0});
}

// Cancel in the type dialog must insert no row. Nothing was used up, so the next layer made with
// OK still gets id 0.
TEST_F(Editors, FirstLayerIsZeroAndCancelCreatesNothing) {
    TypeDlg->EcologyRadioButton->setChecked(true);
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrCancel);
        Layers->NewButtonClick();
    }
    EXPECT_EQ(Count("select count(*) from tblTerrainLayer where TID = 0"), 0);
    EXPECT_EQ(NewLayer(TypeDlg->BasicRadioButton), 0);
    EXPECT_EQ(Layers->TerrainList->item(0)->text(), "New Layer 0");
}

TEST_F(Editors, ChloroplethClassesAreBlackUntilColouredAndNamed) {
    const int id = NewLayer(TypeDlg->ChloroRadioButton);
    // New classes start black (colour 0) with empty text. Each slot's ESBPosEditChloro holds a
    // real class id, never the -1 an empty slot shows.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(Layers->HemisphereChloro[size_t(k)]->FaceColor(), 0u) << k;
        EXPECT_TRUE(Layers->EditChloro[size_t(k)]->text().isEmpty());
        EXPECT_NE(Layers->ESBPosEditChloro[size_t(k)]->text(), "-1");
    }
    EXPECT_EQ(Count(QStringLiteral("select count(*) from tblTerrainLayerChloro where intLayerID = %1 "
                                   "and lngChloroColor = 0 and strChloroText = ''").arg(id)), 8);
    // The id shown in slot 0 is kept so the row can be found again later, because the slots are
    // reordered once the colours differ.
    const int chloroID = Layers->ESBPosEditChloro[0]->text().toInt();
    {
        TScriptedUi ui;
        // The scripted colour answers the colour dialog that HemisphereChloroClick opens for slot
        // 0.
        ui.AnswerColor(0x00FF00);
        Layers->HemisphereChloroClick(0);
    }
    // The single quotes check that the text is stored as typed, without breaking the SQL around
    // it.
    Layers->EditChloro[0]->setText("Forest 'old' growth");
    // The text is stored by calling the field's exit handler after setText, the way leaving the
    // field would.
    Layers->EditChloroExit(0);
    EXPECT_EQ(Value(QStringLiteral("select lngChloroColor from tblTerrainLayerChloro where intChloroID = %1").arg(chloroID)).toInt(), 0x00FF00);
    EXPECT_EQ(Value(QStringLiteral("select strChloroText from tblTerrainLayerChloro where intChloroID = %1").arg(chloroID)).toString(),
              "Forest 'old' growth");
    // Shown again, the classes are ordered by colour: the green one comes last.
    Layers->ForceLimitedRedraw();
    // Slot 7 is the last of eight: the seven black classes (colour 0) sort before 0x00FF00.
    EXPECT_EQ(Layers->HemisphereChloro[7]->FaceColor(), 0x00FF00u);
    EXPECT_EQ(Layers->EditChloro[7]->text(), "Forest 'old' growth");
    EXPECT_EQ(Layers->ESBPosEditChloro[7]->text().toInt(), chloroID);
    // A layer of another type shows eight empty slots.
    NewLayer(TypeDlg->BasicRadioButton);
    for (int k = 0; k < 8; ++k) {
        // -1 in the id field and a white face mark a slot with no class row behind it.
        EXPECT_EQ(Layers->ESBPosEditChloro[size_t(k)]->text(), "-1");
        EXPECT_EQ(Layers->HemisphereChloro[size_t(k)]->FaceColor(), 0xFFFFFFu);
    }
    {
        TScriptedUi ui;
        ui.AnswerColor(0x123456);
        Layers->HemisphereChloroClick(3); // an empty slot changes no row
    }
    // 1193046 is 0x123456 in decimal. No class row may have taken the colour.
    EXPECT_EQ(Count("select count(*) from tblTerrainLayerChloro where lngChloroColor = 1193046"), 0);
}

TEST_F(Editors, DeleteRemovesTheLayerWithItsObjectsAndClearVectorsKeepsClasses) {
    const int a = NewLayer(TypeDlg->ChloroRadioButton);
    const int b = NewLayer(TypeDlg->ChloroRadioButton);
    // Each layer gets one polygon with one vertex, so objects() counts 2 rows per layer, polygon
    // plus vertex.
    for (int id : {a, b}) {
        Insert("tblTerrainLayerPolygon", {{"TID", 0}, {"intLayerID", id}, {"intPolygonID", 10 + id}});
        Insert("tblTerrainLayerPolygonVertex", {{"TID", 0}, {"intLayerID", id}, {"intPolygonID", 10 + id}, {"intVertex", 0}});
    }
    auto objects = [](int id) {
        return Count(QStringLiteral("select count(*) from tblTerrainLayerPolygon where intLayerID = %1").arg(id)) +
               Count(QStringLiteral("select count(*) from tblTerrainLayerPolygonVertex where intLayerID = %1").arg(id));
    };
    auto classes = [](int id) {
        return Count(QStringLiteral("select count(*) from tblTerrainLayerChloro where intLayerID = %1").arg(id));
    };
    // Clear Vectors: No keeps everything, Yes drops the objects, not the classes.
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrNo);
        // The current layer is b, the last one created, so Clear Vectors acts on b. The count
        // checks use b for that reason.
        Layers->ButtonClearVectorsClick();
        EXPECT_EQ(ui.Texts(), QStringList{"This action will delete all vector objects in this layer.  Proceed?"});
    }
    EXPECT_EQ(objects(b), 2);
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Layers->ButtonClearVectorsClick();
    }
    EXPECT_EQ(objects(b), 0);
    EXPECT_EQ(classes(b), 8);

    // Delete the first layer: its objects and classes go, the other's stay.
    Layers->TerrainList->setCurrentRow(0);
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Layers->DeleteButtonClick();
        // The question counts vector objects by polygon: 1, not the 2 rows. It names the 8 classes
        // separately.
        EXPECT_EQ(ui.Texts(), QStringList{QStringLiteral("Delete the layer \"New Layer %1\" with its 1 vector object and "
                                                         "8 chloropleth classes?").arg(a)});
    }
    EXPECT_TRUE(Layer(a, "intLayerID").isNull());
    EXPECT_EQ(objects(a), 0);
    EXPECT_EQ(classes(a), 0);
    EXPECT_EQ(classes(b), 8);
    ASSERT_EQ(Layers->TerrainList->count(), 1);
    EXPECT_EQ(Layers->TerrainList->item(0)->text(), QStringLiteral("New Layer %1").arg(b));
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        // With layer a gone, b's line is the only one and is current, so this deletes b.
        Layers->DeleteButtonClick();
    }
    EXPECT_EQ(Layers->TerrainList->count(), 0);
    EXPECT_EQ(classes(b), 0);
    EXPECT_TRUE(VisiblePages().empty());
    // The next layer takes id 0 again and inherits nothing.
    const int c = NewLayer(TypeDlg->BasicRadioButton);
    // With no layers left, ids start again from 0 as in an empty project. The zero count shows no
    // rows under id 0 were left behind for the new layer.
    EXPECT_EQ(c, 0);
    EXPECT_EQ(classes(c) + objects(c), 0);
}

TEST_F(Editors, ClearVectorsThatFailsReportsItAndKeepsEveryObject) {
    const int id = NewLayer(TypeDlg->BasicRadioButton);
    Insert("tblTerrainLayerPolygon", {{"TID", 0}, {"intLayerID", id}, {"intPolygonID", 10}});
    for (int v = 0; v < 2; ++v)
        Insert("tblTerrainLayerPolygonVertex", {{"TID", 0}, {"intLayerID", id}, {"intPolygonID", 10}, {"intVertex", v}});
    auto count = [](const char* table) { return Count(QStringLiteral("select count(*) from %1 where TID = 0").arg(table)); };
    // Deletes from tblTerrainLayerPolygon are refused under the name keep_polygons, with the cause
    // "polygons stay", until DropRefusal below.
    o4test::RefuseStatements("keep_polygons", "before", "delete", "tblTerrainLayerPolygon", "polygons stay");
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Layers->ButtonClearVectorsClick();
        // Two texts: the question, then the error. The vertex table keeps both its rows as well,
        // so the clearing was undone as a whole, not only its refused part.
        ASSERT_EQ(ui.Texts().size(), 2);
        EXPECT_TRUE(ui.Texts()[1].startsWith("The vector objects of this layer could not be deleted; nothing was changed."))
            << ui.Texts()[1].toStdString();
    }
    EXPECT_EQ(count("tblTerrainLayerPolygon"), 1);
    EXPECT_EQ(count("tblTerrainLayerPolygonVertex"), 2);
    o4test::DropRefusal("keep_polygons", "tblTerrainLayerPolygon");
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Layers->ButtonClearVectorsClick();
        // With the refusal dropped, only the question appears and both tables empty.
        EXPECT_EQ(ui.Texts().size(), 1);
    }
    EXPECT_EQ(count("tblTerrainLayerPolygon") + count("tblTerrainLayerPolygonVertex"), 0);
}

TEST_F(Editors, NewLayerThatCannotBeWrittenAddsNothing) {
    // The layer row refused, or one of the chloropleth classes after it.
    for (const char* table : {"tblTerrainLayer", "tblTerrainLayerChloro"}) {
        SCOPED_TRACE(table);
        // Inserts into the current table are refused. For tblTerrainLayerChloro, the layer row
        // itself was already written before the refusal.
        o4test::RefuseStatements("no_insert", "before", "insert", table, "refused");
        TypeDlg->ChloroRadioButton->setChecked(true);
        {
            TScriptedUi ui;
            ui.Answer(o4ui::mrOk);
            Layers->NewButtonClick();
            ASSERT_FALSE(ui.Texts().isEmpty());
            EXPECT_TRUE(ui.Texts().last().startsWith("The new layer could not be created; nothing was added."))
                << ui.Texts().join('|').toStdString();
        }
        o4test::DropRefusal("no_insert", table);
        // Both counts are zero after either refusal, so a layer row written before a refused class
        // is undone too. ffTblTerrain is back in browse state with no row.
        EXPECT_EQ(Count("select count(*) from tblTerrainLayer where TID = 0"), 0);
        EXPECT_EQ(Count("select count(*) from tblTerrainLayerChloro where TID = 0"), 0);
        EXPECT_EQ(Main->ffTblTerrain->State(), o4db::TDataSetState::dsBrowse);
        EXPECT_TRUE(Main->ffTblTerrain->IsEmpty());
        EXPECT_EQ(Layers->TerrainList->count(), 0);
    }
    // Once the database takes it, the same layer is made whole.
    EXPECT_EQ(NewLayer(TypeDlg->ChloroRadioButton), 0);
    EXPECT_EQ(Count("select count(*) from tblTerrainLayerChloro where TID = 0 and intLayerID = 0"), 8);
}

// A class's colour or text the database refuses is said with the cause: the
// colour goes back, the typed text stays in its field to try again.
TEST_F(Editors, RefusedChangesOfAClassAreSaid) {
    NewLayer(TypeDlg->ChloroRadioButton);
    o4test::RefuseStatements("no_class_update", "before", "update", "tblTerrainLayerChloro", "classes refused");
    // The face colour before the click, to check that it is put back after the refusal.
    const uint32_t colour = Layers->HemisphereChloro[0]->FaceColor();
    {
        TScriptedUi ui;
        ui.AnswerColor(0x00FF00);
        Layers->HemisphereChloroClick(0);
        const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith("The colour of the class could not be stored.")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("classes refused")) << boxes[0].toStdString();
    }
    EXPECT_EQ(Layers->HemisphereChloro[0]->FaceColor(), colour);
    QLineEdit* text = Layers->EditChloro[0];
    {
        TScriptedUi ui;
        // Real keys and Return store the text the way a user would.
        QTest::keyClicks(text, "Forest");
        QTest::keyClick(text, Qt::Key_Return);
        const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith("The text of the class could not be saved.")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("classes refused")) << boxes[0].toStdString();
    }
    EXPECT_EQ(text->text(), "Forest");
    o4test::DropRefusal("no_class_update", "tblTerrainLayerChloro");
}

// A colour or file name the database refuses is said and kept in the row, to
// be stored by "Close" once the database takes it.
TEST_F(Editors, ColourAndFileChangesThatFailAreKeptAndReported) {
    const int id = NewLayer(TypeDlg->BasicRadioButton);
    const QString models = Folder("strModelDir");
    QDir().mkpath(models);
    // The button's colour before the refused change. The row in the database must still hold it
    // after both refusals.
    const uint32_t colour = Layers->PrimaryColorButton->FaceColor();
    o4test::RefuseStatements("no_update", "before", "update", "tblTerrainLayer", "refused");
    struct TCase {
        std::function<void(TScriptedUi&)> Run;
        QString Message;
    };
    // Both cases run under the same refusal. After each one, the dataset must stay in edit state
    // holding the change that could not be stored.
    const TCase cases[] = {
        {[this](TScriptedUi& ui) { ui.AnswerColor(0x102030); Layers->PrimaryColorButtonClick(); },
         "The colour could not be stored."},
        {[this, models](TScriptedUi& ui) { ui.AnswerPath(models + "house.3ds"); Layers->ModelFileButtonClick(); },
         "The file name could not be stored."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        TScriptedUi ui;
        c.Run(ui);
        const QStringList texts = ui.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const QString& t) { return t.startsWith(c.Message + ' ' + o4::KeptChangeText()); }))
            << texts.join('|').toStdString();
        EXPECT_EQ(Main->ffTblTerrain->State(), o4db::TDataSetState::dsEdit);
    }
    o4test::DropRefusal("no_update", "tblTerrainLayer");
    // With the refusal dropped, the database still holds the old colour and an empty file name
    // while the dataset holds the new ones. Only Close posts them.
    EXPECT_EQ(uint32_t(Layer(id, "lngPrimaryColor").toInt()), colour);
    EXPECT_EQ(Layers->PrimaryColorButton->FaceColor(), 0x102030u);
    EXPECT_EQ(Main->ffTblTerrain->FieldByName("lngPrimaryColor").AsInteger(), 0x102030);
    EXPECT_EQ(Layer(id, "strModelSourceFile").toString(), "");
    EXPECT_EQ(Main->ffTblTerrain->FieldByName("strModelSourceFile").AsString(), "house.3ds");
    Layers->ButtonCloseClick();
    EXPECT_EQ(Layer(id, "lngPrimaryColor").toInt(), 0x102030);
    EXPECT_EQ(Layer(id, "strModelSourceFile").toString(), "house.3ds");
}

// Delete by keys asks first when objects or classes would go with the layer,
// naming the layer and how many; No (also the default) keeps every row, and a
// layer that holds nothing goes at once.
TEST_F(Editors, DeletingALayerWithObjectsAsksFirstAndNoKeepsEveryRow) {
    struct TCase {
        const char* Name;
        // A pointer to member, so each case can name which radio button of the fixture's dialog
        // makes its layer.
        QRadioButton* TTerrainTypeDlg::*Type;
        int Objects;                 // each with its vertices, as an import adds them
        std::optional<int> Answer;   // none: the box is left to its default
        const char* Question;        // empty: none
        bool Deleted;
    };
    // Each first polygon gets 4 vertices and each later one 2, so Roads' 4 objects make 4 + 2 + 2
    // + 2 = 10 vertex rows. The question still counts 4 objects.
    const TCase cases[] = {
        {"Roads", &TTerrainTypeDlg::BasicRadioButton, 4, o4ui::mrNo,
         "Delete the layer \"Roads\" with its 4 vector objects?", false},
        {"Roads", &TTerrainTypeDlg::BasicRadioButton, 4, std::nullopt,
         "Delete the layer \"Roads\" with its 4 vector objects?", false},
        {"Roads", &TTerrainTypeDlg::BasicRadioButton, 4, o4ui::mrYes,
         "Delete the layer \"Roads\" with its 4 vector objects?", true},
        {"Well", &TTerrainTypeDlg::BasicRadioButton, 1, o4ui::mrNo,
         "Delete the layer \"Well\" with its 1 vector object?", false},
        {"Districts", &TTerrainTypeDlg::ChloroRadioButton, 0, o4ui::mrNo,
         "Delete the layer \"Districts\" with its 8 chloropleth classes?", false},
        {"Meadow", &TTerrainTypeDlg::BasicRadioButton, 0, std::nullopt, "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Objects));
        const int id = NewLayer(TypeDlg.get()->*c.Type);
        // Renamed directly in the database. The editor sees the new name only after
        // RefreshControls below.
        o4test::Exec(QStringLiteral("update tblTerrainLayer set strLayerName = '%1' where TID = 0 and intLayerID = %2")
                         .arg(QLatin1String(c.Name))
                         .arg(id));
        int vertices = 0;
        for (int k = 0; k < c.Objects; ++k) {
            // 100 * id keeps the polygon ids of different layers apart, for example 100 to 103 for
            // layer 1.
            const int polygon = 100 * id + k;
            Insert("tblTerrainLayerPolygon", {{"TID", 0}, {"intLayerID", id}, {"intPolygonID", polygon}});
            for (int v = 0; v < (k == 0 ? 4 : 2); ++v, ++vertices)
                Insert("tblTerrainLayerPolygonVertex",
                       {{"TID", 0}, {"intLayerID", id}, {"intPolygonID", polygon}, {"intVertex", v}});
        }
        auto rows = [id](const char* table) {
            return Count(QStringLiteral("select count(*) from %1 where TID = 0 and intLayerID = %2").arg(table).arg(id));
        };
        const int classes = rows("tblTerrainLayerChloro");
        Layers->show();
        QApplication::setActiveWindow(Layers.get());
        Layers->RefreshControls();
        // The layer's line is its index in LayerIDs, which runs in step with the list's lines.
        const int line = int(std::find(Layers->LayerIDs.begin(), Layers->LayerIDs.end(), id) - Layers->LayerIDs.begin());
        ASSERT_LT(line, Layers->TerrainList->count());
        Layers->TerrainList->setCurrentRow(line);
        ASSERT_EQ(Main->ffTblTerrain->FieldByName("intLayerID").AsInteger(), id);
        const int lines = Layers->TerrainList->count();
        {
            TScriptedUi ui;
            if (c.Answer) ui.Answer(*c.Answer);
            Layers->DeleteButton->setFocus();
            // Space on the focused button presses it, the way a keyboard user deletes.
            QTest::keyClick(Layers->DeleteButton, Qt::Key_Space);
            // *c.Question looks at the first character: an empty question means no box may appear
            // at all.
            if (*c.Question) {
                ASSERT_EQ(ui.Requests.size(), 1u);
                EXPECT_EQ(ui.Requests[0].Text, QString::fromLatin1(c.Question));
                EXPECT_EQ(ui.Requests[0].DefaultButton, o4ui::mbNo);
            } else {
                EXPECT_TRUE(ui.Requests.empty()) << ui.Texts().join('|').toStdString();
            }
        }
        EXPECT_EQ(Layer(id, "intLayerID").isNull(), c.Deleted);
        EXPECT_EQ(rows("tblTerrainLayerPolygon"), c.Deleted ? 0 : c.Objects);
        EXPECT_EQ(rows("tblTerrainLayerPolygonVertex"), c.Deleted ? 0 : vertices);
        EXPECT_EQ(rows("tblTerrainLayerChloro"), c.Deleted ? 0 : classes);
        EXPECT_EQ(Layers->TerrainList->count(), c.Deleted ? lines - 1 : lines);
        EXPECT_EQ(Main->ffTblTerrain->State(), o4db::TDataSetState::dsBrowse);
        if (!c.Deleted) { // the next case's layer stands alone
            TScriptedUi ui;
            ui.Answer(o4ui::mrYes);
            Layers->DeleteButtonClick();
        }
    }
}

TEST_F(Editors, PickersStoreBareNamesFromTheProjectFolderOnly) {
    const QString models = Folder("strModelDir");
    const QString overlay = Folder("strOverlayDir");
    const QString elsewhere = o4test::ProgramDir() + "elsewhere/";
    QDir().mkpath(elsewhere);
    // upper is the model folder's path with its last part in capitals, for example ".../models/"
    // becoming ".../MODELS/". The assert makes sure it differs as text.
    QString upper = models;
    upper.chop(1);
    upper = upper.left(upper.lastIndexOf('/') + 1) + QFileInfo(upper).fileName().toUpper() + "/";
    ASSERT_NE(upper, models);
    QDir().mkpath(upper);
    QDir().mkpath(models);
    // The trailing separator is chopped off so QFile::link gets a plain folder path. This creates
    // elsewhere/models as a link to the model folder.
    QString target = models;
    target.chop(1);
    const QString linked = elsewhere + "models/";
    ASSERT_TRUE(QFile::link(target, elsewhere + "models"));
    NewLayer(TypeDlg->ModelRadioButton);
    struct Case {
        QString Path;
        bool Stored;
    };
    // Only files directly in the model folder are taken, also when reached through the link. A
    // subfolder, or a folder differing only in case, is refused.
    const Case cases[] = {
        {elsewhere + "house.3ds", false},
        {models + "sub/house.3ds", false},
        {models + "house.3ds", true},
        {upper + "barn.3ds", false},     // another folder on this file system
        {linked + "shed.3ds", true},     // the model folder itself, through a link
    };
    // The last accepted name. A refused pick must leave the previous value in the field, so this
    // only changes on accepted cases.
    QString stored;
    for (const Case& c : cases) {
        TScriptedUi ui;
        ui.AnswerPath(c.Path);
        Layers->ModelFileButtonClick();
        SCOPED_TRACE(c.Path.toStdString());
        ASSERT_FALSE(ui.Requests.empty());
        EXPECT_EQ(ui.Requests[0].File.InitialDir, models);
        if (c.Stored) stored = QFileInfo(c.Path).fileName();
        EXPECT_EQ(Main->ffTblTerrain->FieldByName("strModelSourceFile").AsString(), stored);
        EXPECT_EQ(ui.Texts().contains("Model file is not in Model directory"), !c.Stored);
    }
    // Layer 0 is the model layer made above. The last accepted pick, through the link, is stored
    // as a bare name.
    EXPECT_EQ(Layer(0, "strModelSourceFile").toString(), "shed.3ds");

    NewLayer(TypeDlg->OverlayRadioButton);
    {
        TScriptedUi ui;
        ui.AnswerPath(models + "picture.jpg");
        Layers->FileButtonClick();
        EXPECT_TRUE(ui.Texts().contains("File is not in Overlay directory"));
    }
    {
        TScriptedUi ui;
        ui.AnswerPath(overlay + "picture.jpg");
        Layers->FileButtonClick();
    }
    // Layer 1 is the overlay layer. Its column and the editor's field both hold the bare name.
    EXPECT_EQ(Layer(1, "strTextureSource").toString(), "picture.jpg");
    EXPECT_EQ(Layers->DBEditTextureSource->text(), "picture.jpg");
}

TEST_F(Editors, DataAwareControlsWriteTheRowAndColourButtonsPost) {
    const int id = NewLayer(TypeDlg->BasicRadioButton);
    Layers->DBEditSurfaceName->setFocus();
    Layers->DBEditSurfaceName->selectAll();
    Layers->DBEditSurfaceName->insert("Roads");
    // The signal is emitted by hand because the edit above was made from code. It reaches the
    // handler that renames the list line.
    emit Layers->DBEditSurfaceName->textEdited("Roads");
    EXPECT_EQ(Layers->TerrainList->item(0)->text(), "Roads");
    Layers->DBSpinEditRoughness->setValue(2.5);
    // Close posts both the name and the roughness.
    Layers->ButtonCloseClick();
    EXPECT_EQ(Layer(id, "strLayerName").toString(), "Roads");
    EXPECT_DOUBLE_EQ(Layer(id, "dblRoughness").toDouble(), 2.5);
    {
        TScriptedUi ui;
        ui.AnswerColor(0x102030);
        Layers->PrimaryColorButtonClick();
    }
    EXPECT_EQ(Layer(id, "lngPrimaryColor").toInt(), 0x102030);
    EXPECT_EQ(Layers->PrimaryColorButton->FaceColor(), 0x102030u);
    // The plant lookups list the project's plants; choosing one writes its id.
    Insert("tblVegetation", {{"TID", 0}, {"intVegetationID", 7}, {"strName", "Palm"}});
    Layers->DBLookupComboBoxPlantDropDown();
    o4::TDBLookupComboBox* plant = Layers->DBLookupComboBoxEcologyPlant;
    plant->FillList();
    // Four entries: the template's three plants and then Palm at index 3.
    ASSERT_EQ(plant->count(), 4);
    EXPECT_EQ(plant->itemText(3), "Palm");
    // activated(3) chooses the line as a user would. The row must receive the plant's id, 7, not
    // the line index.
    emit plant->activated(3);
    Layers->ButtonCloseClick();
    EXPECT_EQ(Layer(id, "intEcologyPlantID").toInt(), 7);
    EXPECT_EQ(plant->currentText(), "Palm");
}

TEST_F(Editors, FolderButtonsShowThePreferencesDialogAndRereadTheProject) {
    // The start-up preferences dialog is found by its name.
    QDialog paths;
    // Both buttons must raise a Dialog request carrying this object name, so each shows the same
    // preferences dialog.
    paths.setObjectName("TFPathDlg");
    TScriptedUi ui;
    ui.Answer(o4ui::mrOk);
    Layers->ModelPathButtonClick();
    Layers->SetOverlayDirButtonClick();
    ASSERT_EQ(ui.Requests.size(), 2u);
    for (const o4ui::TUiRequest& r : ui.Requests) {
        EXPECT_EQ(r.Kind, o4ui::TUiRequestKind::Dialog);
        EXPECT_EQ(r.Text, "TFPathDlg");
    }
}

// The template project's grid row: sizes, 10 m spacing and blob.
void StoreTemplateGrid(int32_t columns, int32_t rows, const QByteArray& blob) {
    // ASSERT in a void helper ends only the helper on failure, not the test that calls it.
    ASSERT_TRUE(o4test::Update("tblGrid", 0,
                               {{"intNetSizeX", columns},
                                {"intNetSizeY", rows},
                                {"dblWorldSampleY", 10.0},
                                {"blobLandscapeGrid", blob}}));
}

TEST_F(Editors, EcologyPreviewMarksOnlyExactTargetsWithZeroTolerances) {
    // A flat 3 x 3 grid: the centre's normal points straight up, the edges'
    // normals are shorter (their clamped neighbours make flat triangles).
    const QByteArray blob = o4::EncodeGridBlob(3, 3, [](int, int) { return o4::TGridBlobPoint{10.0, 0}; });
    StoreTemplateGrid(3, 3, blob);
    Main->ffTblGrid->Refresh();
    NewLayer(TypeDlg->EcologyRadioButton);
    // A target of altitude 0, slope 1.0 and aspect 0.5 with all tolerances 0, so only points
    // matching exactly are marked.
    Layers->DBSpinEditEcologyAltitude->setValue(0.0);
    Layers->DBSpinEditEcologySlope->setValue(1.0);
    Layers->DBSpinEditEcologyAspect->setValue(0.5);
    for (auto* t : {Layers->DBSpinEditEcologyAltitudeTolerance, Layers->DBSpinEditEcologySlopeTolerance,
                    Layers->DBSpinEditEcologyAspectTolerance})
        t->setValue(0.0);
    Layers->PreviewEcologyButtonClick();
    EXPECT_DOUBLE_EQ(Layers->EcologyMinHeight, 10.0);
    EXPECT_DOUBLE_EQ(Layers->EcologyMaxHeight, 10.0);
    const QImage& img = Layers->EcologyPicture;
    // Green marks a matching point and black a point that does not match. Pixels outside the
    // grid's area keep the picture's white.
    EXPECT_EQ(img.pixel(40, 40), qRgb(0, 255, 0)) << "the centre point";
    EXPECT_EQ(img.pixel(63, 22), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(64, 40), qRgb(0, 0, 0)) << "1.5 rounds to the last column";
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(120, 120), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255)) << "the border stays as it was";
    EXPECT_EQ(img.pixel(127, 60), qRgb(255, 255, 255));
}

TEST_F(Editors, EcologyPreviewOfARowWithDamagedSizesIsToldAndAllocatesNothing) {
    // 100000 x 100000 points with an empty blob. The preview must refuse before allocating
    // anything, leaving EcologyColumns at 0, the grid empty and the picture unchanged, and must
    // name the stored size in one box.
    StoreTemplateGrid(100000, 100000, QByteArray());
    Main->ffTblGrid->Refresh();
    NewLayer(TypeDlg->EcologyRadioButton);
    const QImage before = Layers->EcologyPicture;
    o4ui::TScriptedUi ui;
    Layers->PreviewEcologyButtonClick();
    EXPECT_EQ(Layers->EcologyColumns, 0);
    EXPECT_TRUE(Layers->EcologyGrid.empty());
    EXPECT_EQ(Layers->EcologyPicture, before);
    ASSERT_EQ(ui.Texts().size(), 1);
    EXPECT_TRUE(ui.Texts()[0].contains("could not be read: its stored size of 100000 x 100000 points"))
        << ui.Texts()[0].toStdString();
}

TEST_F(Editors, EcologyAltitudeBandLeavesPointsWithoutHeightOut) {
    // Row 0 has no height; the rest lie at 0 (column 0) and 100.
    const QByteArray blob = o4::EncodeGridBlob(3, 3, [](int c, int r) {
        return o4::TGridBlobPoint{r == 0 ? o4::GridBlobNullHeight : c == 0 ? 0.0 : 100.0, 0};
    });
    StoreTemplateGrid(3, 3, blob);
    Main->ffTblGrid->Refresh();
    NewLayer(TypeDlg->EcologyRadioButton);
    // The lowest tenth of the heights, any slope and aspect.
    Layers->DBSpinEditEcologyAltitude->setValue(0.0);
    // Altitude works relative to the height range, 0 to 100 here, so 0.0 with tolerance 0.1 covers
    // heights 0 to 10. That takes column 0's points and leaves the 100s out. Tolerance 1.0 on
    // slope and aspect lets every point pass those tests.
    Layers->DBSpinEditEcologyAltitudeTolerance->setValue(0.1);
    Layers->DBSpinEditEcologySlope->setValue(0.5);
    Layers->DBSpinEditEcologySlopeTolerance->setValue(1.0);
    Layers->DBSpinEditEcologyAspect->setValue(0.5);
    Layers->DBSpinEditEcologyAspectTolerance->setValue(1.0);
    Layers->PreviewEcologyButtonClick();
    // The range is taken only from points with a height, so row 0's points without height do not
    // set the minimum.
    EXPECT_DOUBLE_EQ(Layers->EcologyMinHeight, 0.0);
    EXPECT_DOUBLE_EQ(Layers->EcologyMaxHeight, 100.0);
    const QImage& img = Layers->EcologyPicture;
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0)) << "a point without height";
    EXPECT_EQ(img.pixel(60, 5), qRgb(0, 0, 0));
    const QRgb low = img.pixel(5, 60);
    EXPECT_GT(qGreen(low), 0) << "height 0 lies in the band";
    EXPECT_EQ(qRed(low) + qBlue(low), 0);
    EXPECT_EQ(img.pixel(60, 60), qRgb(0, 0, 0)) << "height 100 does not";
}

// --- Vegetation editor --------------------------------------------------------

// A line a screen reader selects (its row selection, or the line's toggle
// action) becomes the current row, and Delete removes that row, in the layers
// editor's list and in the vegetation editor's.
TEST_F(Editors, ALineAScreenReaderSelectsIsTheCurrentRow) {
    NewLayer(TypeDlg->BasicRadioButton);
    NewLayer(TypeDlg->BasicRadioButton);
    Layers->FormShow();
    // Two ways a screen reader picks a line: selecting the row through the table interface, or
    // triggering the cell's toggle action.
    const std::function<void(QListWidget*, int)> ways[] = {
        [](QListWidget* list, int line) { QAccessible::queryAccessibleInterface(list)->tableInterface()->selectRow(line); },
        [](QListWidget* list, int line) {
            QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(line, 0);
            ASSERT_TRUE(cell && cell->actionInterface());
            cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        },
    };
    struct TCase {
        const char* Name;
        QListWidget* List;
        std::vector<int>* Ids;
        TffTable* Table;
        const char* IdColumn;
        std::function<void()> Delete;
    };
    const TCase cases[] = {
        {"layers", Layers->TerrainList, &Layers->LayerIDs, Main->ffTblTerrain.get(), "intLayerID",
         [this] { Layers->DeleteButtonClick(); }},
        {"vegetation", Vegetation->VegetationList, &Vegetation->VegetationIDs, Main->ffTblVegetation.get(),
         "intVegetationID", [this] { Vegetation->DeleteButtonClick(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_GE(c.List->count(), 2);
        const int first = (*c.Ids)[0], second = (*c.Ids)[1];
        for (const auto& way : ways) {
            c.List->setCurrentRow(0);
            ASSERT_EQ(c.Table->FieldByName(c.IdColumn).AsInteger(), first);
            way(c.List, 1);
            QApplication::processEvents(); // as the events come
            EXPECT_EQ(c.Table->FieldByName(c.IdColumn).AsInteger(), second);
            EXPECT_EQ(c.List->currentRow(), 1);
            EXPECT_EQ(c.List->selectedItems().size(), 1);
        }
        {
            TScriptedUi ui;
            ui.Answer(o4ui::mrYes);
            c.Delete();
        }
        const QString table = c.Table->TableName();
        EXPECT_EQ(Count(QString("select count(*) from %1 where TID = 0 and %2 = %3").arg(table, c.IdColumn).arg(second)), 0);
        EXPECT_EQ(Count(QString("select count(*) from %1 where TID = 0 and %2 = %3").arg(table, c.IdColumn).arg(first)), 1);
    }
}

// A line whose row another program deleted, moved to by the arrow key once
// the table no longer holds it: a box says it is no longer in the database, and the list, read again, shows the
// rows left with the current one highlighted.
TEST_F(Editors, ALineWhoseRowIsGoneIsSaidAndTheListReadAgain) {
    NewLayer(TypeDlg->BasicRadioButton);
    NewLayer(TypeDlg->BasicRadioButton);
    struct TCase {
        QDialog* Form;
        QListWidget* List;
        std::vector<int>* Ids;
        TffTable* Table;
        const char *IdColumn, *Kind;
    };
    const TCase cases[] = {
        {Layers.get(), Layers->TerrainList, &Layers->LayerIDs, Main->ffTblTerrain.get(), "intLayerID", "layer"},
        {Vegetation.get(), Vegetation->VegetationList, &Vegetation->VegetationIDs, Main->ffTblVegetation.get(),
         "intVegetationID", "plant"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        c.Form->show();
        ASSERT_GE(c.List->count(), 2);
        c.List->setCurrentRow(0);
        const int gone = (*c.Ids)[1];
        const QString name = c.List->item(1)->text();
        const int lines = c.List->count();
        o4test::TOtherProgram program;
        program.Exec(QString("delete from %1 where TID = 0 and %2 = %3").arg(c.Table->TableName(), c.IdColumn).arg(gone));
        // The table read again elsewhere (a plant list opened reads the plants), the editor's list not.
        c.Table->Refresh();
        TScriptedUi ui;
        c.List->setFocus();
        QTest::keyClick(c.List, Qt::Key_Down);
        EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtWarning),
                  QStringList{QString("The %1 \"%2\" is no longer in the database; the list is read again.")
                                  .arg(c.Kind, name)})
            << ui.Texts().join(" | ").toStdString();
        EXPECT_EQ(c.List->count(), lines - 1);
        // LineOfId gives -1 when no line holds the id.
        EXPECT_EQ(o4::LineOfId(*c.Ids, gone), -1);
        ASSERT_GE(c.List->currentRow(), 0);
        EXPECT_EQ((*c.Ids)[size_t(c.List->currentRow())], c.Table->FieldByName(c.IdColumn).AsInteger());
        c.Form->hide();
    }
}

// A layer another program removed refuses the edit of its name on "Close":
// the box says so with the cause and the edit stays in the window (Yes);
// No then closes the window without it.
TEST_F(Editors, AnEditOfALayerRemovedElsewhereStaysInTheWindow) {
    const int id = NewLayer(TypeDlg->BasicRadioButton);
    Layers->show();
    // Result reset to 0, so the later checks can tell whether Close set it to OK.
    Layers->setResult(0);
    o4test::TOtherProgram program;
    program.Exec(QString("delete from tblTerrainLayer where TID = 0 and intLayerID = %1").arg(id));
    Layers->DBEditSurfaceName->setFocus();
    Layers->DBEditSurfaceName->selectAll();
    QTest::keyClicks(Layers->DBEditSurfaceName, "Renamed");
    {
        TScriptedUi ui; // the default, Yes: kept
        Layers->ButtonCloseClick();
        const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith("The changes to the layer \"Renamed\" could not be saved.")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("Record changed or deleted by another user")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("still in the window")) << boxes[0].toStdString();
    }
    EXPECT_TRUE(Layers->isVisible());
    // The window stayed open, so its result is not OK.
    EXPECT_NE(Layers->result(), int(o4ui::mrOk));
    EXPECT_EQ(Layers->DBEditSurfaceName->text(), "Renamed");
    EXPECT_EQ(Main->ffTblTerrain->State(), o4db::TDataSetState::dsEdit);
    {
        TScriptedUi ui;
        // No drops the edit: the window closes with OK, and the dataset leaves edit state.
        ui.Answer(o4ui::mrNo);
        Layers->ButtonCloseClick();
    }
    EXPECT_FALSE(Layers->isVisible());
    EXPECT_EQ(Layers->result(), int(o4ui::mrOk));
    EXPECT_EQ(Main->ffTblTerrain->State(), o4db::TDataSetState::dsBrowse);
}

// Rows another program added or removed show, or go, when the editor's
// window is activated; the current row stays current.
TEST_F(Editors, ActivationShowsTheRowsAnotherProgramChanged) {
    NewLayer(TypeDlg->BasicRadioButton);
    struct TCase {
        const char* Name;
        QDialog* Form;
        QListWidget* List;
        const char* Add;
        const char* Remove;
        const char* Added;
    };
    const TCase cases[] = {
        {"layers", Layers.get(), Layers->TerrainList,
         "insert into tblTerrainLayer (TID, intLayerID, strLayerName) values (0, 7, 'Elsewhere')",
         "delete from tblTerrainLayer where TID = 0 and intLayerID = 7", "Elsewhere"},
        {"vegetation", Vegetation.get(), Vegetation->VegetationList,
         "insert into tblVegetation (TID, intVegetationID, strName) values (0, 7, 'Elsewhere')",
         "delete from tblVegetation where TID = 0 and intVegetationID = 7", "Elsewhere"},
    };
    const auto lines = [](QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Form->show();
        c.List->setCurrentRow(0);
        const QString current = c.List->currentItem()->text();
        o4test::TOtherProgram program;
        for (const char* sql : {c.Add, c.Remove}) {
            program.Exec(sql);
            // The active window is cleared first, so the next call is a real activation. The
            // activation is what makes the editor show the changed rows.
            QApplication::setActiveWindow(nullptr);
            QApplication::setActiveWindow(c.Form);
            // "Elsewhere" must be listed after the insert and gone after the delete.
            EXPECT_EQ(lines(c.List).contains(c.Added), sql == c.Add) << lines(c.List).join(", ").toStdString();
            ASSERT_NE(c.List->currentItem(), nullptr);
            EXPECT_EQ(c.List->currentItem()->text(), current) << "the current row stays";
        }
        c.Form->hide();
    }
}

TEST_F(Editors, VegetationAddEditAndDelete) {
    // The template brings three plants with ids 0 to 2, so the new plant takes 3 and is named "New
    // Vegetation 3".
    EXPECT_EQ(Vegetation->VegetationList->count(), 3);
    EXPECT_EQ(Vegetation->HighestVegetationID, 2);
    Vegetation->NewButtonClick();
    ASSERT_EQ(Vegetation->VegetationList->count(), 4);
    EXPECT_EQ(Vegetation->VegetationList->item(3)->text(), "New Vegetation 3");
    EXPECT_EQ(Vegetation->VegetationList->currentRow(), 0) << "the first plant stays selected";
    EXPECT_EQ(Value("select strName from tblVegetation where TID = 0 and intVegetationID = 3").toString(),
              "New Vegetation 3");

    // Edit the new plant's name and a colour.
    Vegetation->VegetationList->setCurrentRow(3);
    EXPECT_EQ(Main->ffTblVegetation->FieldByName("intVegetationID").AsInteger(), 3);
    Vegetation->DBEditName->setText("Palm");
    emit Vegetation->DBEditName->textEdited("Palm");
    EXPECT_EQ(Vegetation->VegetationList->item(3)->text(), "Palm");
    {
        TScriptedUi ui;
        ui.AnswerColor(0x0000FF);
        // ColorClick(5) writes lngColor05, the two-digit column for swatch 5.
        Vegetation->ColorClick(5);
    }
    Vegetation->ButtonCloseClick();
    EXPECT_EQ(Value("select strName from tblVegetation where intVegetationID = 3").toString(), "Palm");
    EXPECT_EQ(Value("select lngColor05 from tblVegetation where intVegetationID = 3").toInt(), 0x0000FF);

    // Delete the first plant.
    Vegetation->VegetationList->setCurrentRow(0);
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Vegetation->DeleteButtonClick();
    }
    // Three of the four plants remain, and the first line is current again.
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0"), 3);
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0 and intVegetationID = 0"), 0);
    EXPECT_EQ(Vegetation->VegetationList->count(), 3);
    EXPECT_EQ(Vegetation->VegetationList->currentRow(), 0);
}

TEST_F(Editors, VegetationFilesComeFromTheVegetationFolder) {
    const QString folder = Folder("strVegetationDir");
    QDir().mkpath(folder + "sub");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(folder + "palm.bmp"));
    ASSERT_TRUE(image.save(folder + "sub/palm.bmp"));
    {
        TScriptedUi ui;
        ui.AnswerPath(folder + "sub/palm.bmp");
        Vegetation->FarFileButtonClick();
        EXPECT_TRUE(ui.Texts().contains("Vegetation file is not in Vegetation directory"));
    }
    // The refused pick leaves plant 0's template bitmap name in place.
    EXPECT_EQ(Value("select strMidFarTreeBitmap from tblVegetation where intVegetationID = 0").toString(), "broadleaf.bmp");
    {
        TScriptedUi ui;
        ui.AnswerPath(folder + "palm.bmp");
        Vegetation->FarFileButtonClick();
    }
    EXPECT_EQ(Value("select strMidFarTreeBitmap from tblVegetation where intVegetationID = 0").toString(), "palm.bmp");
    EXPECT_FALSE(Vegetation->ImageMid->isHidden());
    EXPECT_EQ(Vegetation->ImageMid->pixmap().size(), QSize(4, 3));
    {
        TScriptedUi ui;
        ui.AnswerPath(folder + "palm.ls");
        Vegetation->NearFileButtonClick();
        EXPECT_EQ(ui.Requests[0].File.DefaultExt, "ls");
    }
    EXPECT_EQ(Value("select strNearTreeLS from tblVegetation where intVegetationID = 0").toString(), "palm.ls");
    // An empty bitmap name hides the preview.
    Main->ffTblVegetation->Edit();
    Main->ffTblVegetation->FieldByName("strMidFarTreeBitmap").SetAsString("  ");
    Main->ffTblVegetation->Post();
    Vegetation->DisplayVegetationImage();
    EXPECT_TRUE(Vegetation->ImageMid->isHidden());
}

// A cancelled dialog or a refused file leaves the plant's row as it was, with
// the user's unposted edits still pending; a change the database refuses is
// kept in the row with those edits, shown, and a box says so; "Close" stores
// them all once the database takes them.
TEST_F(Editors, VegetationColourAndFileChangesCancelledLeaveThePlantAndFailedOnesAreKept) {
    const QString folder = Folder("strVegetationDir");
    QDir().mkpath(folder + "sub");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(folder + "palm.bmp"));
    ASSERT_TRUE(image.save(folder + "sub/palm.bmp"));
    // A colour set with every swatch 0x112233, so a loaded set can be told apart from the stored
    // colours.
    const QString colourSet = o4::ProgramDir() + "set.ini";
    {
        o4::TIniFile ini(colourSet);
        for (int k = 0; k < 16; ++k) ASSERT_TRUE(ini.WriteInteger("Plant Colors", QStringLiteral("Color%1").arg(k), 0x112233));
    }
    auto stored = [](const char* column) {
        return Value(QStringLiteral("select %1 from tblVegetation where TID = 0 and intVegetationID = 0").arg(column));
    };
    const QVariant colour = stored("lngColor03");
    const QString bitmap = stored("strMidFarTreeBitmap").toString();
    const QString ls = stored("strNearTreeLS").toString();
    const uint32_t face = Vegetation->Color[3]->FaceColor();
    TffTable& t = *Main->ffTblVegetation;

    struct TCase {
        const char* Name;
        std::function<void(TScriptedUi&)> Run;
    };
    // These cases get no answer, or a refused file from a subfolder. None of them may touch the
    // row or the pending hue edit.
    const TCase untouched[] = {
        {"colour dialog cancelled", [this](TScriptedUi&) { Vegetation->ColorClick(3); }},
        {"bitmap picker cancelled", [this](TScriptedUi&) { Vegetation->FarFileButtonClick(); }},
        {"bitmap from a subfolder", [&](TScriptedUi& ui) { ui.AnswerPath(folder + "sub/palm.bmp"); Vegetation->FarFileButtonClick(); }},
        {"L-system picker cancelled", [this](TScriptedUi&) { Vegetation->NearFileButtonClick(); }},
        {"colour set picker cancelled", [this](TScriptedUi&) { Vegetation->LoadColorsButtonClick(); }},
    };
    // Setting the hue puts the dataset into edit without posting. Each case must leave that edit
    // pending, neither posted nor cancelled.
    Vegetation->ESBDbFloatSpinEditHue->setValue(0.75);
    ASSERT_EQ(t.State(), o4db::TDataSetState::dsEdit);
    for (const TCase& c : untouched) {
        SCOPED_TRACE(c.Name);
        TScriptedUi ui;
        c.Run(ui);
        EXPECT_EQ(t.State(), o4db::TDataSetState::dsEdit) << "the pending edit stays pending";
        EXPECT_NE(stored("dblHueVariability").toDouble(), 0.75) << "nothing posted";
        EXPECT_EQ(stored("lngColor03"), colour);
        EXPECT_EQ(stored("strMidFarTreeBitmap").toString(), bitmap);
        EXPECT_EQ(Vegetation->Color[3]->FaceColor(), face);
    }
    // The pending hue is dropped, so the refusal part starts from the stored row and sets the hue
    // again itself.
    t.Cancel();

    o4test::RefuseStatements("no_update", "before", "update", "tblVegetation", "refused");
    Vegetation->ESBDbFloatSpinEditHue->setValue(0.75);
    const struct {
        const char* Name;
        std::function<void(TScriptedUi&)> Run;
        QString Message;
        const char* Column; // what the row and the window then hold
        QVariant Kept;
    } refused[] = {
        {"colour", [this](TScriptedUi& ui) { ui.AnswerColor(0x102030); Vegetation->ColorClick(3); },
         "The colour could not be stored.", "lngColor03", 0x102030},
        {"bitmap", [&](TScriptedUi& ui) { ui.AnswerPath(folder + "palm.bmp"); Vegetation->FarFileButtonClick(); },
         "The file name could not be stored.", "strMidFarTreeBitmap", "palm.bmp"},
        {"L-system", [&](TScriptedUi& ui) { ui.AnswerPath(folder + "palm.ls"); Vegetation->NearFileButtonClick(); },
         "The file name could not be stored.", "strNearTreeLS", "palm.ls"},
        {"colour set", [&](TScriptedUi& ui) { ui.AnswerPath(colourSet); Vegetation->LoadColorsButtonClick(); },
         "The colour set could not be stored.", "lngColor03", 0x112233},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        TScriptedUi ui;
        c.Run(ui);
        const QStringList texts = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(texts.size(), 1) << ui.Texts().join('|').toStdString();
        EXPECT_TRUE(texts[0].startsWith(c.Message + ' ' + o4::KeptChangeText())) << texts[0].toStdString();
        EXPECT_EQ(t.State(), o4db::TDataSetState::dsEdit);
        // The refused value stays in the row's field, and the hue edit made before it is still
        // there.
        EXPECT_EQ(t.FieldByName(c.Column).Value().toString(), c.Kept.toString());
        EXPECT_DOUBLE_EQ(t.FieldByName("dblHueVariability").AsFloat(), 0.75);
    }
    // The colour-set case ran last, so swatch 3 shows 0x112233, not the 0x102030 of the first
    // case.
    EXPECT_EQ(Vegetation->Color[3]->FaceColor(), 0x112233u);
    EXPECT_FALSE(Vegetation->ImageMid->isHidden()) << "the kept bitmap is shown";
    EXPECT_EQ(stored("lngColor03"), colour);
    EXPECT_EQ(stored("strMidFarTreeBitmap").toString(), bitmap);
    EXPECT_EQ(stored("strNearTreeLS").toString(), ls);
    o4test::DropRefusal("no_update", "tblVegetation");
    Vegetation->ButtonCloseClick();
    EXPECT_EQ(stored("lngColor03").toInt(), 0x112233);
    EXPECT_EQ(stored("strMidFarTreeBitmap").toString(), "palm.bmp");
    EXPECT_EQ(stored("strNearTreeLS").toString(), "palm.ls");
    EXPECT_DOUBLE_EQ(stored("dblHueVariability").toDouble(), 0.75);
}

TEST_F(Editors, PlantsALayerDrawsAreKeptAndNewPlantsTakeNoLayersId) {
    auto plantName = [](int id) {
        return Value(QStringLiteral("select strName from tblVegetation where TID = 0 and intVegetationID = %1").arg(id))
            .toString();
    };
    // Woods uses plant 2 in slot 2 with density 5, and Meadow uses plant 1 as its ecology plant.
    // Sparse names plant 0 with density 0 and plant 2 with density 1.
    Insert("tblTerrainLayer", {{"TID", 0}, {"intLayerID", 0}, {"intLayerType", 4}, {"strLayerName", "Woods"},
                               {"intVegPlantID2", 2}, {"dblVegDensity2", 5.0}});
    Insert("tblTerrainLayer", {{"TID", 0}, {"intLayerID", 1}, {"intLayerType", 1}, {"strLayerName", "Meadow"},
                               {"intEcologyPlantID", 1}});
    Insert("tblTerrainLayer", {{"TID", 0}, {"intLayerID", 2}, {"intLayerType", 4}, {"strLayerName", "Sparse"},
                               {"intVegPlantID1", 0}, {"dblVegDensity1", 0.0}, {"intVegPlantID3", 2},
                               {"dblVegDensity3", 1.0}});
    Vegetation->RefreshControls();
    struct TCase {
        int Line;
        QString Refusal;
    };
    // Plant 2 is used by two layers, named in layer order. Plant 1 is used by one, so that
    // sentence reads "the layer ... uses it".
    const TCase refused[] = {
        {2, QStringLiteral("The plant \"%1\" cannot be deleted: the layers \"Woods\", \"Sparse\" use it.").arg(plantName(2))},
        {1, QStringLiteral("The plant \"%1\" cannot be deleted: the layer \"Meadow\" uses it.").arg(plantName(1))},
    };
    for (const TCase& c : refused) {
        TScriptedUi ui;
        Vegetation->VegetationList->setCurrentRow(c.Line);
        Vegetation->DeleteButtonClick();
        EXPECT_EQ(ui.Texts(), QStringList{c.Refusal});
    }
    // Both refusals deleted nothing: all three plants remain.
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0"), 3);

    // Plant 0 is named only by a slot without density: it may go, once confirmed.
    const QString question = QStringLiteral("Delete the plant \"%1\"?").arg(plantName(0));
    Vegetation->VegetationList->setCurrentRow(0);
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrNo);
        Vegetation->DeleteButtonClick();
        EXPECT_EQ(ui.Texts(), QStringList{question});
    }
    EXPECT_FALSE(plantName(0).isEmpty());
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Vegetation->DeleteButtonClick();
    }
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0 and intVegetationID = 0"), 0);

    // A layer still naming a plant that is gone (an older project): the new
    // plant takes an id above it.
    Insert("tblTerrainLayer", {{"TID", 0}, {"intLayerID", 3}, {"intLayerType", 1}, {"strLayerName", "Old"},
                               {"intEcologyPlantID", 7}});
    Vegetation->NewButtonClick();
    // The new plant takes 8, one above the 7 the Old layer names, although the highest plant left
    // is 2. No layer names 8.
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0 and intVegetationID = 8"), 1);
    EXPECT_EQ(Count("select count(*) from tblTerrainLayer where TID = 0 and (intEcologyPlantID = 8 or "
                    "intVegPlantID1 = 8 or intVegPlantID2 = 8 or intVegPlantID3 = 8 or intVegPlantID4 = 8)"),
              0);
}

TEST_F(Editors, MissingOrUnreadablePlantPictureClearsThePreview) {
    const QString folder = Folder("strVegetationDir");
    ASSERT_TRUE(SavePlantPicture("palm.bmp", 4, 3));
    {
        QFile broken(folder + "broken.bmp");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    o4test::Exec("update tblVegetation set strMidFarTreeBitmap = 'palm.bmp' where TID = 0 and intVegetationID = 0");
    o4test::Exec("update tblVegetation set strMidFarTreeBitmap = 'missing.bmp' where TID = 0 and intVegetationID = 1");
    o4test::Exec("update tblVegetation set strMidFarTreeBitmap = 'broken.bmp' where TID = 0 and intVegetationID = 2");
    Vegetation->RefreshControls();
    for (int line : {1, 2}) {
        SCOPED_TRACE(line);
        Vegetation->VegetationList->setCurrentRow(0);
        ASSERT_FALSE(Vegetation->ImageMid->isHidden());
        ASSERT_EQ(Vegetation->ImageMid->pixmap().size(), QSize(4, 3));
        Vegetation->VegetationList->setCurrentRow(line);
        EXPECT_TRUE(Vegetation->ImageMid->isHidden());
        EXPECT_TRUE(Vegetation->ImageMid->pixmap().isNull());
    }
}

TEST_F(Editors, ColourSetSavedAndLoadedAsIniFile) {
    const QString file = o4test::ProgramDir() + "sets/green.ini";
    QDir().mkpath(o4test::ProgramDir() + "sets");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An unrelated section already in the file must survive the save.
        f.write("[Other]\nKeep=1\n");
    }
    // Plant 0's palette into the file.
    {
        TScriptedUi ui;
        ui.AnswerPath(file);
        Vegetation->SaveColorsButtonClick();
        ASSERT_EQ(ui.Requests.size(), 1u);
        EXPECT_EQ(ui.Requests[0].File.Filter, "Colors (*.ini)|*.ini");
    }
    o4::TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Other", "Keep", 0), 1);
    // Keys run Color0 to Color15 without leading zeros, unlike the lngColor00 columns. The load
    // below shows these are plant 0's stored colours.
    EXPECT_EQ(ini.ReadInteger("Plant Colors", "Color0", -1), 0x2A405C);
    EXPECT_EQ(ini.ReadInteger("Plant Colors", "Color15", -1), 0x808080);
    EXPECT_FALSE(ini.ValueExists("Plant Colors", "Color00"));

    // Into plant 2, with one key taken out: it reads as black.
    ASSERT_TRUE(ini.DeleteKey("Plant Colors", "Color7"));
    Vegetation->VegetationList->setCurrentRow(2);
    {
        TScriptedUi ui;
        ui.AnswerPath(file);
        Vegetation->LoadColorsButtonClick();
    }
    for (int k = 0; k < 16; ++k) {
        // arg(k, 2, 10, '0') pads to two digits, so k = 7 gives lngColor07.
        const QString column = QStringLiteral("lngColor%1").arg(k, 2, 10, QChar('0'));
        const int expected = k == 7 ? 0 : Value(QStringLiteral("select %1 from tblVegetation where intVegetationID = 0").arg(column)).toInt();
        EXPECT_EQ(Value(QStringLiteral("select %1 from tblVegetation where intVegetationID = 2").arg(column)).toInt(), expected) << k;
        EXPECT_EQ(int(Vegetation->Color[size_t(k)]->FaceColor()), expected) << k;
    }
}

TEST_F(Editors, VegetationWithoutPlantsDoesNothingWithColourSets) {
    TffQuery q("delete from tblVegetation where TID = 0");
    q.ExecSQL();
    Vegetation->RefreshControls();
    EXPECT_EQ(Vegetation->VegetationList->count(), 0);
    {
        TScriptedUi ui;
        Vegetation->LoadColorsButtonClick();
        Vegetation->SaveColorsButtonClick();
        // With no plant there is nothing to save from or load into, so neither button opens a file
        // dialog.
        EXPECT_TRUE(ui.Requests.empty());
    }
    Vegetation->NewButtonClick();
    ASSERT_EQ(Vegetation->VegetationList->count(), 1);
    // With no plants left, the new plant takes id 0.
    EXPECT_EQ(Vegetation->VegetationList->item(0)->text(), "New Vegetation 0");
}

} // namespace

// ---------------------------------------------------------------------------
// Keyboard

TEST_F(Editors, HiddenLayerPagesCannotBeReachedByKeys) {
    NewLayer(TypeDlg->EcologyRadioButton);
    Layers->show();
    QApplication::setActiveWindow(Layers.get());
    QTabBar* tabs = Layers->LayerPageControl->tabBar();
    tabs->setFocus();
    // Every navigation key, Home and End included, must stay on page 1, the ecology layer's only
    // visible tab.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Right}) {
        QTest::keyClick(tabs, key);
        EXPECT_EQ(Layers->LayerPageControl->currentIndex(), 1) << "key " << key;
    }
    // Ctrl+Tab on the tab widget must not reach hidden pages either.
    QTest::keyClick(Layers->LayerPageControl, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Layers->LayerPageControl->currentIndex(), 1);
    // A page whose tab is hidden takes no edits either.
    for (int page = 0; page < Layers->LayerPageControl->count(); ++page)
        EXPECT_EQ(Layers->LayerPageControl->widget(page)->isEnabled(), page == 1) << "page " << page;
    EXPECT_TRUE(Layers->LayerPageControl->isVisible());
    // Without a layer no page shows at all.
    Layers->DeleteButtonClick();
    EXPECT_FALSE(Layers->LayerPageControl->isVisible());
}

// What a screen reader finds of the pages: only the tabs the layer's type
// shows are there to hear and to press.
TEST_F(Editors, HiddenLayerPagesAreNotAnnouncedAndCannotBePressed) {
    NewLayer(TypeDlg->VegetationRadioButton);
    Layers->show();
    ASSERT_EQ(VisiblePages(), (std::vector<int>{0, 5}));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Layers->LayerPageControl->tabBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_GE(bar->childCount(), Layers->LayerPageControl->count());
    for (int page = 0; page < Layers->LayerPageControl->count(); ++page) {
        QAccessibleInterface* tab = bar->child(page);
        ASSERT_NE(tab, nullptr) << page;
        EXPECT_EQ(bar->indexOfChild(tab), page);
        // A vegetation layer shows pages 0 and 5. Every other tab must read as invisible and
        // disabled and offer no press action.
        const bool shown = page == 0 || page == 5;
        EXPECT_EQ(tab->state().invisible, !shown) << page;
        EXPECT_EQ(tab->state().disabled, !shown) << page;
        ASSERT_NE(tab->actionInterface(), nullptr) << page;
        EXPECT_EQ(tab->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), shown)
            << page;
        // Reset to page 0 before each press: a press that does nothing leaves page 0, and a press
        // on a shown tab moves to that tab.
        Layers->LayerPageControl->setCurrentIndex(0);
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(Layers->LayerPageControl->currentIndex(), shown ? page : 0) << page;
    }
}

// A reader that counted the layers asks for the last row after one was deleted.
TEST_F(Editors, LayerListAnswersARowThatWentWithNothing) {
    for (int i = 0; i < 3; ++i) NewLayer(TypeDlg->BasicRadioButton);
    Layers->show();
    ASSERT_EQ(Layers->TerrainList->count(), 3);
    // The table interface is taken while three lines exist and kept after one is removed, as a
    // reader holding a count would.
    QAccessibleTableInterface* list = QAccessible::queryAccessibleInterface(Layers->TerrainList)->tableInterface();
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < 3; ++row) ASSERT_NE(list->cellAt(row, 0), nullptr) << row;
    // The current layer has no objects, so it goes without a question.
    Layers->DeleteButtonClick();
    ASSERT_EQ(Layers->TerrainList->count(), 2);
    // Row 2 no longer exists. The answer must still be a cell, not null, that is unselected and
    // has zero extents.
    QAccessibleInterface* gone = list->cellAt(2, 0);
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(gone->tableCellInterface(), nullptr);
    EXPECT_FALSE(gone->tableCellInterface()->isSelected());
    EXPECT_EQ(gone->tableCellInterface()->rowExtent(), 0);
    EXPECT_EQ(gone->tableCellInterface()->columnExtent(), 0);
}

TEST_F(Editors, ReturnInAFieldPressesNoButtonAndEditorsOpenOnTheirList) {
    NewLayer(TypeDlg->BasicRadioButton);
    struct Case {
        QDialog* Form;
        QWidget* Field;
        QWidget* First;
        QPushButton* LastUsed;
    };
    const Case cases[] = {
        {Layers.get(), Layers->DBEditSurfaceName, Layers->TerrainList, Layers->DeleteButton},
        {Vegetation.get(), Vegetation->DBEditName, Vegetation->VegetationList, Vegetation->DeleteButton},
    };
    const int layers = Count("select count(*) from tblTerrainLayer where TID = 0");
    const int plants = Count("select count(*) from tblVegetation where TID = 0");
    for (const Case& c : cases) {
        TScriptedUi ui;
        c.Form->show();
        QApplication::setActiveWindow(c.Form);
        // Showing the form puts the focus on its list first.
        EXPECT_EQ(c.Form->focusWidget(), c.First) << c.Form->objectName().toStdString();
        c.Field->setFocus();
        // Both Return and the keypad Enter are tried. Neither may press a button, raise a box or
        // close the form.
        QTest::keyClick(c.Field, Qt::Key_Return);
        QTest::keyClick(c.Field, Qt::Key_Enter);
        EXPECT_TRUE(ui.Requests.empty()) << ui.Texts().join(',').toStdString();
        EXPECT_TRUE(c.Form->isVisible());
        // Showing it again starts on the list, not on the button used last.
        c.LastUsed->setFocus();
        c.Form->hide();
        c.Form->show();
        EXPECT_EQ(c.Form->focusWidget(), c.First) << c.Form->objectName().toStdString();
        c.Form->hide();
    }
    EXPECT_EQ(Count("select count(*) from tblTerrainLayer where TID = 0"), layers);
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0"), plants);
}

// Each editor's list shows when it has the keys, with its current row framed.
TEST_F(Editors, ListsShowTheFocusAndTheirCurrentRow) {
    NewLayer(TypeDlg->BasicRadioButton);
    Layers->RefreshControls();
    const std::pair<QDialog*, QListWidget*> cases[] = {{Layers.get(), Layers->TerrainList},
                                                       {Vegetation.get(), Vegetation->VegetationList}};
    for (const auto& [form, list] : cases) {
        SCOPED_TRACE(form->objectName().toStdString());
        form->show();
        QApplication::setActiveWindow(form);
        ASSERT_EQ(QApplication::focusWidget(), list);
        ASSERT_GE(list->currentRow(), 0);
        EXPECT_TRUE(o4test::FrameShowsFocus(list));
        EXPECT_TRUE(o4test::CurrentRowMarked(list));
        // Tab moves the focus away; after that, neither the focus frame nor the current-row mark
        // may show.
        QTest::keyClick(list, Qt::Key_Tab);
        EXPECT_FALSE(o4test::FrameShowsFocus(list));
        EXPECT_FALSE(o4test::CurrentRowMarked(list));
        form->hide();
    }
}

TEST_F(Editors, QuestionsThatDeleteDefaultToNo) {
    NewLayer(TypeDlg->BasicRadioButton);
    // A polygon on layer 0 gives Clear Vectors something to delete, so it asks.
    Insert("tblTerrainLayerPolygon", {{"TID", 0}, {"intLayerID", 0}, {"intPolygonID", 10}});
    Vegetation->VegetationList->setCurrentRow(0);
    const int plants = Count("select count(*) from tblVegetation where TID = 0");
    // An unanswered box takes its default button, as a stray Return would.
    for (const std::function<void()>& ask : std::initializer_list<std::function<void()>>{
             [&] { Layers->ButtonClearVectorsClick(); }, [&] { Vegetation->DeleteButtonClick(); }}) {
        TScriptedUi ui;
        ask();
        ASSERT_EQ(ui.Requests.size(), 1u);
        EXPECT_EQ(ui.Requests[0].DefaultButton, o4ui::mbNo) << ui.Requests[0].Text.toStdString();
    }
    EXPECT_EQ(Count("select count(*) from tblTerrainLayerPolygon where TID = 0"), 1);
    EXPECT_EQ(Count("select count(*) from tblVegetation where TID = 0"), plants);
}

TEST_F(Editors, ColourSwatchesTakeTheFocusByTabAndOpenOnSpace) {
    Vegetation->show();
    QApplication::setActiveWindow(Vegetation.get());
    // Tab from the name field reaches the first swatch.
    Vegetation->DBEditName->setFocus();
    QWidget* focused = Vegetation->DBEditName;
    // At most 12 Tab presses from the name field, stopping at the first hemisphere button reached.
    // That button must be swatch 0.
    for (int presses = 0; presses < 12 && !dynamic_cast<o4::THemisphereButton*>(focused); ++presses) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
    }
    ASSERT_EQ(focused, Vegetation->Color[0]);
    TScriptedUi ui;
    ui.AnswerColor(0x123456);
    QTest::keyClick(focused, Qt::Key_Space);
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::Color);
    // The swatch's object name with "lng" in front is the column it writes, so that column must
    // hold the chosen colour.
    const QString column = QStringLiteral("lng") + focused->objectName();
    EXPECT_EQ(Value(QStringLiteral("select %1 from tblVegetation where TID = 0 and intVegetationID = 0").arg(column))
                  .toInt(),
              0x123456);
}

TEST_F(Editors, PlantPictureShowsWholeAtTheFormsDefaultSize) {
    ASSERT_TRUE(SavePlantPicture("tall.bmp", 100, 260));
    o4test::Exec("update tblVegetation set strMidFarTreeBitmap = 'tall.bmp' where TID = 0 and intVegetationID = 0");
    o4test::Exec("update tblVegetation set strMidFarTreeBitmap = '' where TID = 0 and intVegetationID = 1");
    Vegetation->RefreshControls();
    // Shown first without a picture: the form takes its size without the pane.
    Vegetation->VegetationList->setCurrentRow(1);
    Vegetation->show();
    QCoreApplication::processEvents();
    Vegetation->VegetationList->setCurrentRow(0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(Vegetation->ScrollBoxMid->isHidden());
    const QSize viewport = Vegetation->ScrollBoxMid->viewport()->size();
    // Once the picture is shown, the viewport must hold the whole 100 x 260 picture without
    // scrolling.
    EXPECT_GE(viewport.width(), 100);
    EXPECT_GE(viewport.height(), 260);
}

// The plant picture is a Tab stop (its arrow keys scroll it): it has a name
// and shows by a focus mark that it has the keys.
TEST_F(Editors, PlantPictureIsANamedTabStopWithAFocusMark) {
    ASSERT_TRUE(SavePlantPicture("wide.bmp", 600, 400));
    o4test::Exec("update tblVegetation set strMidFarTreeBitmap = 'wide.bmp' where TID = 0 and intVegetationID = 0");
    Vegetation->show();
    QApplication::setActiveWindow(Vegetation.get());
    Vegetation->VegetationList->setCurrentRow(0);
    QCoreApplication::processEvents();
    QScrollArea* picture = Vegetation->ScrollBoxMid;
    ASSERT_TRUE(picture->isVisible());
    EXPECT_EQ(o4test::SpokenName(picture).toStdString(), "Mid to Far picture");

    Vegetation->ESBDbFloatSpinEditBrightness->setFocus();
    QCoreApplication::processEvents();
    // The picture is grabbed before and after it takes the focus, so only the focus differs
    // between the two images.
    const QImage without = picture->grab().toImage();
    QTest::keyClick(Vegetation->ESBDbFloatSpinEditBrightness, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picture);
    QCoreApplication::processEvents();
    const QImage with = picture->grab().toImage();
    ASSERT_EQ(with.size(), without.size());
    // The mark lies on the border, round the picture.
    int marked = 0;
    for (int x = 0; x < with.width(); ++x)
        for (int y : {0, 1, with.height() - 2, with.height() - 1}) marked += with.pixel(x, y) != without.pixel(x, y);
    EXPECT_GT(marked, with.width()) << "no focus mark on the picture's border";
}

// The layer pages' file fields with their "..." pickers, the distance beside
// "Show Proximity", the ecology preview and the class texts and colours say
// what they are.
TEST_F(Editors, LayerFilesPickersDistanceAndPreviewCarryNames) {
    // Class slots are named from 1 ("Class 1" to "Class 8") although their indexes run from 0 to
    // 7.
    EXPECT_EQ(o4test::Misnamed({
                  {Layers->DBEditTextureSource, "Source"},
                  {Layers->FileButton, "Choose Source"},
                  {Layers->DBEditModelSourceFile, "Source File"},
                  {Layers->ModelFileButton, "Choose Source File"},
                  {Layers->DBSpinEditProximityDistance, "Proximity distance"},
                  {Layers->DBEditChloroSource, "Source"},
                  {Layers->ChloroFileButton, "Choose Source"},
                  {Layers->EcologyImage, "Ecology preview"},
                  {Layers->EditChloro[0], "Class 1"},
                  {Layers->EditChloro[7], "Class 8"},
                  {Layers->HemisphereChloro[0], "Class 1 color"},
                  {Layers->HemisphereChloro[7], "Class 8 color"},
              })
                  .join("\n")
                  .toStdString(),
              "");
}

TEST_F(Editors, PlantAndLayerControlsCarryTheCaptionsOfTheirLabels) {
    Vegetation->show();
    EXPECT_EQ(o4test::UnnamedControls(Vegetation.get()).join(", ").toStdString(), "");
    Layers->show();
    // Each page is made current in turn, so the controls of every page are checked while that page
    // shows.
    for (int page = 0; page < Layers->LayerPageControl->count(); ++page) {
        Layers->LayerPageControl->setCurrentIndex(page);
        EXPECT_EQ(o4test::UnnamedControls(Layers.get()).join(", ").toStdString(), "") << page;
    }
    QStringList swatches;
    for (int k = 0; k < 16; ++k) swatches << o4test::SpokenName(Vegetation->Color[size_t(k)]);
    QStringList wanted;
    // The swatches are spoken as "Color 0" to "Color 15", counted from 0, unlike the class slots.
    for (int k = 0; k < 16; ++k) wanted << QStringLiteral("Color %1").arg(k);
    EXPECT_EQ(swatches.join(", ").toStdString(), wanted.join(", ").toStdString());
    const std::pair<QWidget*, const char*> named[] = {
        {Vegetation->DBEditTreeBitmap, "Mid to Far"},
        {Vegetation->FarFileButton, "Mid to Far file"},
        {Vegetation->DBEditTreeLS, "Near"},
        {Vegetation->NearFileButton, "Near file"},
        {Vegetation->ESBDbFloatSpinEditHue, "Hue variability"},
    };
    for (const auto& [widget, name] : named)
        EXPECT_EQ(o4test::SpokenName(widget).toStdString(), name);
}
