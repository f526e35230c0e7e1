// The height-field editor window: the project's grid on showing, saving,
// imports through the File menu, Vistapro DEM files and the map's messages.
#include "common/MessageBus.h"
#include "common/Paths.h"
#include "common/WinReg.h"
#include "heightfield/editor/Georeferencing.h"
#include "heightfield/editor/HelpGuide.h"
#include "heightfield/editor/Importdlg.h"
#include "heightfield/editor/NewMap.h"
#include "heightfield/editor/o3landformmain.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/formats/HeightFiles.h"
#include "heightfield/map/DefNet.h"
#include "heightfield/map/ModelPlacement.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/GuardedAccessible.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DbFaults.h"
#include "tests/support/DbRows.h"
#include "tests/support/DesktopLocale.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReturnKey.h"
#include "tests/support/TabRound.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QAccessible>
#include <QTest>
#include "heightfield/map/HeightDlg.h"
#include "heightfield/map/interpolate.h"
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace o4;

namespace {

constexpr int32_t ProjectId = 7;

THeightGrid StoredGrid() {
    THeightGrid g;
    EXPECT_TRUE(g.SetGridSize(4, 3));
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 3; ++r) g.SetHeight(c, r, c * 10.0 + r);
    g.SpacingX = g.SpacingY = 25.0;
    g.UpdateWorldSize();
    g.MaxHeight = 40;
    return g;
}

void WriteProject() {
    o4db::TffTable t(QStringLiteral("tblGrid"));
    t.Open();
    if (!t.Locate(QStringLiteral("TID"), ProjectId)) {
        o4test::AddProject(ProjectId);
        t.Append();
        t.FieldByName(QStringLiteral("TID")).SetAsInteger(ProjectId);
        t.Post();
    }
    ASSERT_TRUE(SaveGridToProject(ProjectId, StoredGrid(), {}).Done());
}

// The project's tblMain row, named.
void NameProject(const QString& name) { o4test::Update("tblMain", ProjectId, {{"strName", name}}); }

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WriteProject();
        form.SetProjectSource([] { return ProjectId; });
    }
    void Send(uint32_t msg, int64_t wParam, const void* sender) {
        TMessage m;
        m.Msg = msg;
        m.WParam = wParam;
        m.Sender = sender;
        o4::SendMessage(m);
    }
    // The program's accessible interfaces, in place before the window is made.
    struct TRepaired {
        TRepaired() { o4ui::InstallAccessibleRepairs(); }
    } repaired;
    TFo3LandformMain form;
};

// Without FormShow the window keeps the grid it builds for itself: 257 x 257 points at 30 m, 100
// at the centre, null corners and a range up to 1000. Save stays disabled until a project is
// loaded.
TEST_F(EditorWindow, FreshWindowHoldsTheDefaultGrid) {
    const THeightGrid& g = form.Grid();
    EXPECT_EQ(g.NetSizeX(), 257);
    EXPECT_EQ(g.NetSizeY(), 257);
    EXPECT_EQ(g.SpacingX, 30.0);
    EXPECT_EQ(g.Height(127, 127), 100.0);
    EXPECT_EQ(g.Height(0, 0), GRID_NULL_HEIGHT);
    EXPECT_EQ(g.MaxHeight, 1000.0);
    // The spacing label writes X spacing, " x ", Y spacing and "M", so the default 30 m grid reads
    // "30 x 30M".
    EXPECT_EQ(form.GridSpacingLabel->text(), QStringLiteral("30 x 30M"));
    EXPECT_FALSE(form.SaveMenuItem->isEnabled());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Landscape Definition Module"));
}

// CreateNewGrid takes columns, rows and the two spacings, replaces the grid and resets the
// georeference the test set beforehand.
TEST_F(EditorWindow, NewGridResetsGeoreferenceAndWorldSize) {
    form.Grid().GeoRefTopLeftX = 5;
    // World size is (points - 1) * spacing: (21 - 1) * 10 = 200 across and (21 - 1) * 20 = 400
    // down, which the next two checks read back.
    ASSERT_TRUE(form.CreateNewGrid(21, 21, 10, 20));
    EXPECT_EQ(form.Grid().WorldSizeX, 200.0);
    EXPECT_EQ(form.Grid().WorldSizeY, 400.0);
    EXPECT_EQ(form.Grid().GeoRefTopLeftX, 0.0);
    // The reset puts the top-left X back to 0 but leaves the bottom-right Y at 1.0, the same value
    // the georeferencing dialog later shows for a new grid.
    EXPECT_EQ(form.Grid().GeoRefBottomRightY, 1.0);
    EXPECT_FALSE(form.LandformMap->ShowGrid);
    // DisplayMapSize uses the same rule in kilometres with one decimal: (401 - 1) * 50 = 20000 m
    // on each side, written "20.0km x 20.0km".
    EXPECT_EQ(TFo3LandformMain::DisplayMapSize(50, 50, 401, 401), QStringLiteral("20.0km x 20.0km"));
}

// FormShow loads the stored 4 x 3 grid and enables Save. A saved edit is checked by reading the
// row back through LoadGridFromProject, not by trusting the window's copy.
TEST_F(EditorWindow, ShowingLoadsAndSaveWritesTheProjectGrid) {
    form.FormShow();
    EXPECT_EQ(form.ProjectID, ProjectId);
    EXPECT_TRUE(form.SaveMenuItem->isEnabled());
    ASSERT_EQ(form.Grid().NetSizeX(), 4);
    // StoredGrid writes column*10 + row, so point (3, 2) must read 32 if the stored grid was
    // loaded.
    EXPECT_EQ(form.Grid().Height(3, 2), 32.0);

    form.Grid().SetHeight(1, 1, 555.5);
    form.SaveMenuItemClick();
    THeightGrid back;
    TGridRowSettings settings;
    ASSERT_TRUE(LoadGridFromProject(ProjectId, back, settings).Done());
    EXPECT_EQ(back.Height(1, 1), 555.5);

    // Closing asks whether to write a changed grid; Yes writes it.
    form.Grid().SetHeight(2, 2, -12.0);
    // TScriptedUi records the texts of the questions the window asks and answers them with the
    // queued results, in order.
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    // done(0) is the dialog's close path. It must notice the edit at (2, 2), ask its one question
    // and, on Yes, write the grid before closing.
    form.done(0);
    EXPECT_EQ(ui.Texts(), QStringList{QStringLiteral("Save heightfield changes?")});
    ASSERT_TRUE(LoadGridFromProject(ProjectId, back, settings).Done());
    EXPECT_EQ(back.Height(2, 2), -12.0);
}

TEST_F(EditorWindow, ClosingAsksOnlyAfterAChangeAndNoKeepsTheStoredGrid) {
    {
        // The inner block gives the first close its own TScriptedUi, so the second half starts
        // with an empty record of texts.
        form.FormShow();
        o4ui::TScriptedUi ui;
        form.done(0); // nothing changed: nothing asked
        EXPECT_TRUE(ui.Texts().isEmpty());
    }
    form.FormShow();
    form.Grid().SetHeight(1, 1, 999.0);
    // A changed water flag is made together with the height change. After No, neither of them may
    // reach the stored row.
    form.Grid().At(0, 0).Water = true;
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrNo);
    form.done(0);
    EXPECT_EQ(ui.Texts(), QStringList{QStringLiteral("Save heightfield changes?")});
    THeightGrid back;
    TGridRowSettings settings;
    ASSERT_TRUE(LoadGridFromProject(ProjectId, back, settings).Done());
    // A freshly built StoredGrid is the reference, so each of the 12 stored points is compared
    // with its original column*10 + row value.
    const THeightGrid stored = StoredGrid();
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(back.Height(c, r), stored.Height(c, r));
    EXPECT_FALSE(back.At(0, 0).Water);
}

// Refused new-map sizes, through the dialog and through CreateNewGrid, must leave the loaded grid,
// its georeference, the heights picture and the stored row untouched.
TEST_F(EditorWindow, AFailedNewMapKeepsTheGridThePictureAndTheStoredRow) {
    form.FormShow();
    form.Grid().GeoRefTopLeftX = 5;
    // A copy of the heights layer as drawn now. Comparing it after each refusal shows that nothing
    // was redrawn.
    const QImage picture = form.LandformMap->LayerBitmap(mlHeights).copy();
    struct Case {
        int Columns, Rows;
    } cases[] = {{8193, 8193}, {99999, 99999}, {8192, 8193}};
    for (const Case& c : cases) {
        // NewMapPreset runs on the dialog before the scripted answer, so the test can fill in
        // sizes and check SizeAllowed while the dialog is still open.
        form.NewMapPreset = [c](TMapParametersDialog& dlg) {
            dlg.XMaskEdit->setValue(c.Columns);
            dlg.YMaskEdit->setValue(c.Rows);
            EXPECT_FALSE(dlg.SizeAllowed());
        };
        o4ui::TScriptedUi ui;
        // Accepted is scripted for the dialog. The window must still show its error and keep the
        // grid, because the size fails its own check.
        ui.Answer(QDialog::Accepted);
        form.NewMenuItemClick();
        EXPECT_EQ(ui.Texts().size(), 2) << c.Columns; // the dialog, then the error
        EXPECT_EQ(form.Grid().NetSizeX(), 4) << c.Columns;
        EXPECT_EQ(form.Grid().Height(3, 2), 32.0);
        EXPECT_EQ(form.Grid().SpacingX, 25.0);
        EXPECT_EQ(form.Grid().GeoRefTopLeftX, 5.0);
        EXPECT_EQ(form.LandformMap->LayerBitmap(mlHeights), picture);
    }
    // Past the dialog (a plugin's new grid): refused, everything kept.
    EXPECT_FALSE(form.CreateNewGrid(9000, 9000, 10, 10));
    EXPECT_EQ(form.Grid().NetSizeX(), 4);
    EXPECT_EQ(form.Grid().SpacingX, 25.0);
    EXPECT_EQ(form.Grid().GeoRefTopLeftX, 5.0);
    // Putting the georeference back to its loaded value makes the grid equal to what FormShow
    // read, so closing finds no change to ask about and writes nothing.
    form.Grid().GeoRefTopLeftX = 0; // as loaded
    o4ui::TScriptedUi ui;
    form.done(0);
    EXPECT_TRUE(ui.Texts().isEmpty()); // unchanged: nothing asked, nothing written
    THeightGrid back;
    TGridRowSettings settings;
    ASSERT_TRUE(LoadGridFromProject(ProjectId, back, settings).Done());
    EXPECT_EQ(back.NetSizeX(), 4);
    EXPECT_EQ(back.Height(3, 2), 32.0);
}

// Checks the dialog's OK path on its own: accept() keeps the dialog's result unless the grid size
// is allowed, and shows one error naming the cause.
TEST(MapParameters, OkRefusesASizeAboveTheLimit) {
    TMapParametersDialog dlg;
    dlg.XMaskEdit->setValue(8193);
    dlg.YMaskEdit->setValue(8193);
    o4ui::TScriptedUi ui;
    // The result is preset to Rejected, so a refused accept() shows as a result that did not
    // change.
    dlg.setResult(QDialog::Rejected);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    ASSERT_EQ(ui.Texts().size(), 1);
    EXPECT_TRUE(ui.Texts()[0].startsWith(QStringLiteral("Map has too many grid points")));
    // The dialog's label and its OK keep one limit: 2001 x 2001 and one point more.
    dlg.XMaskEdit->setValue(2002);
    dlg.YMaskEdit->setValue(2001);
    EXPECT_EQ(dlg.MapSizeLabel->text(), QStringLiteral("Map has too many grid points"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // With 2001 columns the size is back within the limit: the label shows a map size again and
    // accept() sets Accepted.
    dlg.XMaskEdit->setValue(2001);
    EXPECT_NE(dlg.MapSizeLabel->text(), QStringLiteral("Map has too many grid points"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Every entry of the Export picker writes its own format under its own extension, whatever
// extension the user typed.
TEST_F(EditorWindow, TheChosenExportFilterDecidesTheFormatAndItsExtension) {
    // A 258 x 258 grid filled with c + r runs from 0 to 257 + 257 = 514, which is the range the
    // next lines set.
    ASSERT_TRUE(form.CreateNewGrid(258, 258, 30, 30));
    for (int32_t c = 0; c < 258; ++c)
        for (int32_t r = 0; r < 258; ++r) form.Grid().SetHeight(c, r, c + r);
    form.Grid().MinHeight = 0;
    form.Grid().MaxHeight = 514;
    // Each case gives the entry's 1-based index in the export list, the extension the file must
    // get, and the bytes the file must start with. An empty start is checked only for a file that
    // is not empty.
    struct Case {
        int Filter;
        const char* Ext;
        QByteArray Start;
    } cases[] = {{1, "txt", ""},         {2, "dxf", ""},         {3, "bmp", "BM"}, {4, "xyz", ""},
                 {5, "pgm", "P"},        {6, "ter", "TERRAGEN"}, {7, "ntf", ""},   {8, "dem", "Vista DEM File"}};
    // PrivateTempDir keeps the exported files apart from the other tests' files in the system temp
    // folder.
    const QString folder = PrivateTempDir();
    for (const Case& c : cases) {
        const QString base = JoinFolderFile(folder, QStringLiteral("export%1").arg(c.Filter));
        o4ui::TScriptedUi ui;
        // AnswerPath answers the save picker with a base name without an extension and the chosen
        // entry index, as if the user had picked that filter.
        ui.AnswerPath(base, c.Filter);
        form.ExportMenuItemClick();
        QFile f(base + QLatin1Char('.') + QLatin1String(c.Ext));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.Filter;
        EXPECT_GT(f.size(), 0) << c.Filter;
        EXPECT_TRUE(f.read(64).startsWith(c.Start)) << c.Filter;
        // The format's extension is appended to the bare name, so no file may appear under the
        // name as typed.
        EXPECT_FALSE(QFile::exists(base)) << c.Filter;
    }
    // A name with an extension keeps it, and the filter still decides.
    const QString named = JoinFolderFile(folder, QStringLiteral("terrain.dat"));
    o4ui::TScriptedUi ui;
    // Entry 6 is Terragen. The file keeps the typed .dat name, yet its content starts with
    // TERRAGEN, because the filter, not the extension, picks the format.
    ui.AnswerPath(named, 6);
    form.ExportMenuItemClick();
    QFile f(named);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(8).startsWith("TERRAGEN"));
}

// The file dialog reworks the entries' texts ("Vistapro 3  DEM" loses a
// blank): each entry chosen by the name the dialog reports gives its own index.
TEST(EditorFileFilters, EveryImportAndExportEntryGivesItsOwnIndexBack) {
    // The same checks run on the import and the export filter strings. Each string is a
    // pipe-separated list of description and pattern pairs.
    for (const QString& filter : {TFo3LandformMain::ImportFilterText(), TFo3LandformMain::ExportFilterText()}) {
        // ConvertFilter turns the pipe-separated text into the dialog's entries. Its count is how
        // many entries the dialog must show.
        const int entries = int(o4ui::ConvertFilter(filter).size());
        for (int preset = 1; preset <= entries; ++preset) {
            QFileDialog dlg;
            dlg.setOption(QFileDialog::DontUseNativeDialog);
            // SetFileDialogFilter preselects entry `preset`. SelectedFilterIndex must turn the
            // dialog's selected entry back into the same 1-based index.
            o4ui::SetFileDialogFilter(dlg, filter, preset);
            ASSERT_EQ(dlg.nameFilters().size(), entries);
            EXPECT_EQ(o4ui::SelectedFilterIndex(dlg), preset) << "preset " << preset;
        }
        QFileDialog dlg;
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        o4ui::SetFileDialogFilter(dlg, filter, 1);
        const QStringList shown = dlg.nameFilters();
        for (int i = 0; i < shown.size(); ++i) {
            // Selecting by the very text the dialog shows covers entries whose wording the dialog
            // changed, such as the doubled blank in "Vistapro 3  DEM".
            dlg.selectNameFilter(shown[i]);
            ASSERT_EQ(dlg.selectedNameFilter(), shown[i]);
            EXPECT_EQ(o4ui::SelectedFilterIndex(dlg), i + 1) << shown[i].toStdString();
        }
    }
    // The pickers' lines, in their order, as the user has always read them.
    EXPECT_EQ(TFo3LandformMain::ImportFilterText().toStdString(),
              "Ascii text (*.txt)|*.txt|Orovale2 xyz (*.xyz)|*.xyz|Graphics File (*.bmp)|*.bmp|Terragen (*.ter)|*.ter|"
              "UK OS NTF Panorama (*.ntf)|*.ntf|USGS DEM (*.dem)|*.dem|USGS DEM (7.5 cd distribution) (*.dem)|*.dem|"
              "Pixel Greymap (*.pgm)|*.pgm|Vistapro DEM (*.dem)|*.dem");
    // Export entries in order are txt 1, dxf 2, bmp 3, xyz 4, pgm 5, ter 6, ntf 7 and Vistapro dem
    // 8, the indices the export tests answer the picker with.
    EXPECT_EQ(TFo3LandformMain::ExportFilterText().toStdString(),
              "Ascii (*.txt)|*.txt|AutoCAD r12 DXF (*.dxf)|*.dxf|Bitmap (*.bmp)|*.bmp|Orovale2 X,Y,Z (*.xyz)|*.xyz|"
              "Pixel Greymap (*.pgm)|*.pgm|Terragen (*.ter)|*.ter|UK OS NTF (Panorama) (*.ntf)|*.ntf|"
              "Vistapro 3  DEM (*.dem)|*.dem");
}

TEST_F(EditorWindow, StatusBarNamesTheProject) {
    NameProject(QStringLiteral("Glen Affric"));
    form.FormShow();
    // Status panel 3 holds the project's strName from tblMain, read when the window is shown.
    EXPECT_EQ(form.StatusPanels[3]->text(), QStringLiteral("Glen Affric"));
    // No tblMain row has TID 999, so the next show finds no project to load or name.
    form.SetProjectSource([] { return 999; });
    form.FormShow(); // no such project: no name, the grid kept
    EXPECT_TRUE(form.StatusPanels[3]->text().isEmpty());
    EXPECT_EQ(form.Grid().NetSizeX(), 4);
}

TEST_F(EditorWindow, ImportThroughTheFileMenuChangesTheGrid) {
    form.FormShow();
    THeightGrid source;
    // Heights 100 + 2 * column rise from west to east, 100 to 110 over six columns, so a reversed
    // import would show up as a falling east edge.
    ASSERT_TRUE(source.SetGridSize(6, 5));
    for (int32_t c = 0; c < 6; ++c)
        for (int32_t r = 0; r < 5; ++r) source.SetHeight(c, r, 100 + c * 2);
    source.SpacingX = source.SpacingY = 30;
    source.UpdateWorldSize();
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("import.ter"));
    // The file is written by the program's own Terragen exporter, so the import has a known source
    // to compare against.
    ASSERT_EQ(ExportTerragen(file, source), THeightFileResult::Done);

    o4ui::TScriptedUi ui;
    // Import entries in order are txt 1, xyz 2, bmp 3, ter 4, ntf 5, USGS dem 6, USGS 7.5 dem 7,
    // pgm 8 and Vistapro dem 9, so 4 chooses Terragen.
    ui.AnswerPath(file, 4);
    form.ImportMenuItemClick();
    ASSERT_EQ(form.Grid().NetSizeX(), 6);
    ASSERT_EQ(form.Grid().NetSizeY(), 5);
    // The menu's route gives what the routine itself reads.
    THeightGrid direct;
    // The same file read directly through ImportTerragen is the reference each of the 30 points is
    // compared with.
    ASSERT_EQ(ImportTerragen(file, direct), THeightFileResult::Done);
    for (int32_t c = 0; c < 6; ++c)
        for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(form.Grid().Height(c, r), direct.Height(c, r)) << c << "," << r;
    // The eastern point must stay higher than the western one, which would fail if the columns
    // were read in reverse.
    EXPECT_GT(form.Grid().Height(5, 4), form.Grid().Height(0, 4));
    EXPECT_EQ(form.GridSizeLabel->text(), QStringLiteral("6 x 5"));

    // A cancelled picker changes nothing.
    form.Grid().SetHeight(0, 0, 1.0);
    // The one scripted path was used by the first import, so this picker gets no path and the
    // import must end without touching the marked point.
    form.ImportMenuItemClick();
    EXPECT_EQ(form.Grid().Height(0, 0), 1.0);
}

TEST_F(EditorWindow, VistaproExportAndImportTurnTheGridUpsideDown) {
    ASSERT_TRUE(form.CreateNewGrid(258, 258, 30, 30));
    // Heights (7c + 3r) mod 500 + 0.4 stay below 500 and carry a fraction the file does not keep:
    // point (0, 0) is written and read back as 0.
    for (int32_t c = 0; c < 258; ++c)
        for (int32_t r = 0; r < 258; ++r) form.Grid().SetHeight(c, r, (c * 7 + r * 3) % 500 + 0.4);
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("vista.dem"));
    {
        o4ui::TScriptedUi ui;
        // Entry 8 exports Vistapro. With 258 x 258 points at 30 m, no text containing E0014 is
        // shown, unlike the 21 x 21 grid at 50 m in the next test.
        ui.AnswerPath(file, 8);
        form.ExportMenuItemClick();
        EXPECT_TRUE(ui.Texts().filter(QStringLiteral("E0014")).isEmpty());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(2048);
    EXPECT_TRUE(head.startsWith("Vista DEM File"));
    // The header is checked at fixed places: the signature at offset 0, the generator text at 32,
    // a byte at 131 and a byte just after offset 1024.
    EXPECT_EQ(head.mid(32, 21), QByteArray("Generated by Orovale2"));
    EXPECT_EQ(head.at(131), 1);
    EXPECT_EQ(uint8_t(head.at(1024 + 4 + 1)), 0xB0u);
    f.close();

    // Zeroing every height first shows that the values after the import come from the file.
    form.SetAllHeights(0);
    o4ui::TScriptedUi ui;
    // Entry 9 of the import list reads Vistapro DEM.
    ui.AnswerPath(file, 9);
    form.ImportMenuItemClick();
    // Export row r is read back as row 257 - r. For example, point (100, 31) is written as (700 +
    // 93) mod 500 = 293 and read back at (100, 226).
    for (int32_t c : {0, 100, 257})
        for (int32_t r : {0, 31, 257})
            EXPECT_EQ(form.Grid().Height(c, 257 - r), double((c * 7 + r * 3) % 500)) << c << "," << r;
    // The import's temporary file, ~dem.tmp in the private temp folder, must be gone once the
    // import has finished.
    EXPECT_FALSE(QFile::exists(JoinFolderFile(PrivateTempDir(), QStringLiteral("~dem.tmp"))));
}

TEST_F(EditorWindow, VistaproExportOfAnotherSpacingWarnsAndPadsWithZeros) {
    ASSERT_TRUE(form.CreateNewGrid(21, 21, 50, 50));
    form.SetAllHeights(0);
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("small.dem"));
    {
        o4ui::TScriptedUi ui;
        // ExportVista is called directly. At 50 m spacing it shows a text containing E0014 but
        // still writes the file and returns true.
        ASSERT_TRUE(form.ExportVista(file));
        EXPECT_FALSE(ui.Texts().filter(QStringLiteral("E0014")).isEmpty());
    }
    ASSERT_TRUE(form.ImportVistaDEM(file));
    // The 21 x 21 grid comes back as 258 x 258. Every point outside the original grid reads 0.
    EXPECT_EQ(form.Grid().NetSizeX(), 258);
    EXPECT_EQ(form.Grid().Height(257, 0), 0.0); // the padding row and column
    EXPECT_EQ(form.Grid().MaxHeight, 100.0); // all zero: range 0..100
    EXPECT_EQ(form.Grid().MinHeight, 0.0);
}

TEST_F(EditorWindow, VistaproHeightsRoundHalfToEvenAndStayWithinSixteenBits) {
    ASSERT_TRUE(form.CreateNewGrid(258, 258, 30, 30));
    form.SetAllHeights(0);
    // Row 257 is the bottom row. The file's row order brings it back as row 0, where the checks
    // below read it.
    form.Grid().SetHeight(0, 257, 2.5);
    form.Grid().SetHeight(1, 257, 3.5);
    form.Grid().SetHeight(2, 257, 90000.0);
    form.Grid().SetHeight(3, 257, GRID_NULL_HEIGHT);
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("round.dem"));
    ASSERT_TRUE(form.ExportVista(file));
    ASSERT_TRUE(form.ImportVistaDEM(file));
    // The bottom row comes back as the top row.
    EXPECT_EQ(form.Grid().Height(0, 0), 2.0);
    // Halves round to the even neighbour: 2.5 is stored as 2, while 3.5 goes up to 4.
    EXPECT_EQ(form.Grid().Height(1, 0), 4.0);
    // 90000 does not fit a signed 16-bit value and is held at 32767, which also becomes the
    // imported grid's MaxHeight.
    EXPECT_EQ(form.Grid().Height(2, 0), 32767.0);
    EXPECT_EQ(form.Grid().Height(3, 0), -1001.0); // below -1000: no height
    EXPECT_EQ(form.Grid().MaxHeight, 32767.0);
}

TEST_F(EditorWindow, BrokenVistaproFileLeavesTheGrid) {
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("broken.dem"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The signature followed by 100 zero bytes is too short to hold a header, so the import must
    // refuse it.
    f.write(QByteArray("Vista DEM File") + QByteArray(100, '\0'));
    f.close();
    o4ui::TScriptedUi ui;
    EXPECT_FALSE(form.ImportVistaDEM(file));
    // The signature reads: the file is told damaged, with the cause, not of another type.
    EXPECT_EQ(ui.Texts(), QStringList{QStringLiteral("%1: the file ends inside its header.").arg(VistaDamagedText)});
    // The window's own 257 x 257 grid, with 100 at the centre, shows that the refused file
    // replaced nothing.
    EXPECT_EQ(form.Grid().NetSizeX(), 257);
    EXPECT_EQ(form.Grid().Height(127, 127), 100.0);
}

TEST_F(EditorWindow, UndoFollowsItsOwnMapsMessages) {
    int otherMap = 0;
    // The address of a local int poses as another map: a message from it must not enable Undo.
    Send(MSG_MAP_UNDO_ENABLED, 0, &otherMap);
    EXPECT_FALSE(form.UndoMenuItem->isEnabled());
    // EnableUndo and DisableUndo on the window's own map post the messages that drive the Undo
    // menu item both ways.
    form.LandformMap->EnableUndo();
    EXPECT_TRUE(form.UndoMenuItem->isEnabled());
    form.LandformMap->DisableUndo();
    EXPECT_FALSE(form.UndoMenuItem->isEnabled());
}

TEST_F(EditorWindow, PointerReadOutsComeFromItsOwnMapOnly) {
    struct TCase {
        int32_t X, Y;
        const char* Text;
    };
    // Point (12, 34) is made null, and (256, 256) gets a negative height with two decimals to show
    // how it is rounded.
    form.Grid().SetHeight(12, 34, GRID_NULL_HEIGHT);
    form.Grid().SetHeight(256, 256, -3.24);
    // Rows count from the bottom (257 rows), as the set-height dialog names the point.
    for (const TCase& c : {TCase{127, 127, "127:129: 100.0"}, TCase{12, 34, "12:222:Null"},
                           TCase{999, 70000, "256:0:  -3.2"}}) {
        // The read-out is column:row:height. Rows count from the bottom, 256 - 127 = 129 and 256 -
        // 34 = 222. The height has one decimal right-aligned in six characters, and (999, 70000)
        // is held to column 256, row 0.
        Send(MSG_MAP_POINTER_INFO, MakeMapParam(c.X, c.Y), form.LandformMap);
        EXPECT_EQ(form.PointInfoEdit->text(), QString::fromLatin1(c.Text));
    }
    int otherMap = 0;
    // Pointer information sent by another map leaves the last read-out of the window's own map in
    // place.
    Send(MSG_MAP_POINTER_INFO, MakeMapParam(1, 1), &otherMap);
    EXPECT_EQ(form.PointInfoEdit->text(), QStringLiteral("256:0:  -3.2"));
}

// The read-out writes the height as the fields beside it write their numbers.
TEST(EditorReadOuts, ThePointReadOutWritesTheDesktopsNotation) {
    struct TCase {
        const char* Locale;
        double Height;
        const char* Text;
    };
    // The same point (74, 200) in every locale, row 256 - 200 = 56. The decimal mark follows the
    // desktop, and 12345.6 takes seven characters with no grouping mark.
    for (const TCase& c : {TCase{"C", 404, "74:56: 404.0"}, TCase{"de_DE", 404, "74:56: 404,0"},
                           TCase{"de_DE", 12345.64, "74:56:12345,6"}, TCase{"fr_FR", -3.24, "74:56:  -3,2"}}) {
        SCOPED_TRACE(c.Locale);
        // TDesktopLocale sets the desktop locale for this case alone. The window is built inside
        // its scope, so it writes numbers in that locale.
        o4test::TDesktopLocale desktop(c.Locale);
        TFo3LandformMain form;
        form.Grid().SetHeight(74, 200, c.Height); // row 56 counted from the bottom of 257
        TMessage m;
        m.Msg = MSG_MAP_POINTER_INFO;
        m.WParam = MakeMapParam(74, 200);
        m.Sender = form.LandformMap;
        // WndProc is called directly, without the message bus, with the window's own map as the
        // sender.
        form.WndProc(m);
        EXPECT_EQ(form.PointInfoEdit->text().toStdString(), c.Text);
    }
}

// The map, the tool bar, the side bar's list, fields and slider, the status
// panels with what they show, and Set Height's difference say what they are.
TEST_F(EditorWindow, ControlsAndStatusPanelsCarryNames) {
    NameProject(QStringLiteral("Glen Affric"));
    form.FormShow();
    form.SetStatusText(QStringLiteral("Drawing height grid"));
    // An empty detail leaves panel 1's accessible name as "Operation: " followed by the status
    // text set just before.
    form.SetStatusDetail(QString());
    // Misnamed returns one line for each control whose accessible name differs from the expected
    // one, so an empty join means every name matched.
    EXPECT_EQ(o4test::Misnamed({
                  {form.LandformMap, "Map"},
                  {form.findChild<QToolBar*>(), "Tools"},
                  {form.PieListLayers, "Layers"},
                  {form.LayersComboBox, "Current layer"},
                  {form.DensityEdit, "Density"},
                  {form.TrackBarZoom, "Zoomed Image zoom"},
                  {form.ZoomImage, "Zoomed Image"},
                  {form.StatusPanels[0], "Progress"},
                  {form.StatusPanels[1], "Operation: Drawing height grid"},
                  {form.StatusPanels[2], "Step"},
                  {form.StatusPanels[3], "Project: Glen Affric"},
                  {form.LandformMap->HeightDialog().ActionHeight, "Difference"},
              })
                  .join("\n")
                  .toStdString(),
              "");
}

TEST_F(EditorWindow, DrawProgressFillsTheStatusBar) {
    // Progress 40 from the window's own map is stored in LastProgress and names the drawing
    // operation in panel 1. A progress of 0 clears that text again.
    Send(MSG_MAP_DRAW_PROGRESS, 40, form.LandformMap);
    EXPECT_EQ(form.LastProgress, 40);
    EXPECT_EQ(form.StatusPanels[1]->text(), QStringLiteral("Drawing height grid"));
    Send(MSG_MAP_DRAW_PROGRESS, 0, form.LandformMap);
    EXPECT_TRUE(form.StatusPanels[1]->text().isEmpty());
}

TEST_F(EditorWindow, ToolButtonsChooseTheMapsTool) {
    // Triggering Level sets the map's tool, the help button's text and help page 3 together. Spot
    // then only changes the tool.
    form.LevelToolButton->trigger();
    EXPECT_EQ(form.LandformMap->CurrentTool, etLevelArea);
    EXPECT_EQ(form.ButtonHelp->text(), QStringLiteral("Using the Level Height tool..."));
    EXPECT_EQ(form.HelpPage, 3);
    form.SpotToolButton->trigger();
    EXPECT_EQ(form.LandformMap->CurrentTool, etSpotHeight);
}

// A keyboard or assistive-technology toggle changes the state only (no click):
// every button and box acts on that change.
TEST_F(EditorWindow, ButtonsAndBoxesActOnTheirStateChange) {
    TDefineNet& map = *form.LandformMap;
    o4ui::TScriptedUi ui; // the contour and mask hints
    struct ToolCase {
        QAction* button;
        TEditTool tool;
    } tools[] = {{form.DefHeightToolButton, etDefaultHeight}, {form.FloodToolButton, etFlood},
                 {form.InterToolButton, etInterpolate}, {form.SpotToolButton, etSpotHeight}};
    // setChecked changes the state without a click, the way keyboard and assistive toggles do.
    // Each tool button must still choose its tool on the map.
    for (const ToolCase& c : tools) {
        c.button->setChecked(true);
        EXPECT_EQ(map.CurrentTool, c.tool) << c.button->toolTip().toStdString();
    }
    // toggle() on Level must update the help button's text, the same way a click does.
    form.LevelToolButton->toggle();
    EXPECT_EQ(form.ButtonHelp->text(), QStringLiteral("Using the Level Height tool..."));
    // Checking Auto opens the tracing band and closes the mask band. Checking Mask does the
    // reverse.
    form.AutoToolButton->setChecked(true);
    EXPECT_TRUE(form.BandTracing->Expanded());
    EXPECT_FALSE(form.BandMask->Expanded());
    form.ToolButtonMask->setChecked(true);
    EXPECT_TRUE(form.BandMask->Expanded());
    EXPECT_FALSE(form.BandTracing->Expanded());
    // A band's header toggled shows and hides its controls.
    auto* header = form.BandLayers->findChild<QToolButton*>();
    ASSERT_NE(header, nullptr);
    header->toggle();
    EXPECT_FALSE(form.BandLayers->Expanded());
    EXPECT_TRUE(form.BandLayers->Body()->isHidden());
    header->toggle();
    EXPECT_FALSE(form.BandLayers->Body()->isHidden());

    form.ShowHeightsCheck->setChecked(false);
    EXPECT_FALSE(map.ShowHeights);
    EXPECT_EQ(form.PieListLayers->item(0)->checkState(), Qt::Unchecked);
    form.ShowHeightsCheck->setChecked(true);
    EXPECT_TRUE(map.ShowHeights);
    form.ShowBackgroundCheck->toggle();
    EXPECT_EQ(map.ShowBackground, form.ShowBackgroundCheck->isChecked());
    // The stored RGB value is read with the old state as its default, so a write that never
    // happened would show up as the old value. The second toggle restores the setting.
    const bool rgb = form.RGBCheck->isChecked();
    form.RGBCheck->toggle();
    EXPECT_EQ(TWinRegistry().ReadBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("RGB"), rgb), !rgb);
    form.RGBCheck->toggle();

    // The interpolation and height dialogs' radios.
    TInterpolateDlg& inter = map.InterpolateDialog();
    // In the interpolation dialog, Trend enables its own check and disables the gradient check.
    // Nearest reverses both.
    inter.TrendRadio->setChecked(true);
    EXPECT_TRUE(inter.TrendCheck->isEnabled());
    EXPECT_FALSE(inter.GradientCheck->isEnabled());
    inter.NearestRadio->setChecked(true);
    EXPECT_FALSE(inter.TrendCheck->isEnabled());
    EXPECT_TRUE(inter.GradientCheck->isEnabled());
    TSetHeightDlg& height = map.HeightDialog();
    // In the set-height dialog, Add enables the difference field, Null disables the height field,
    // and Height enables the height field and disables the difference field.
    height.AddRadio->setChecked(true);
    EXPECT_TRUE(height.ActionHeight->isEnabled());
    height.NullRadio->setChecked(true);
    EXPECT_FALSE(height.HeightEdit->isEnabled());
    height.HeightRadio->setChecked(true);
    EXPECT_TRUE(height.HeightEdit->isEnabled());
    EXPECT_FALSE(height.ActionHeight->isEnabled());
}

// With every band open (Tracing Parameters too) the right edge of the side bar can be reached.
TEST_F(EditorWindow, SideBarControlsFitTheirViewport) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Every band is opened at once, so the side bar holds its widest controls together, including
    // the tracing parameters.
    for (TSideBand* b : {form.BandMapDefinition, form.BandHeightDisplay, form.BandLayers, form.BandTracing,
                         form.BandMask, form.BandZoom})
        b->SetExpanded(true);
    // processEvents lets the side bar lay out its opened bands before any width is measured.
    QApplication::processEvents();
    auto* side = form.findChild<QScrollArea*>(QStringLiteral("SideBar"));
    ASSERT_NE(side, nullptr);
    // The reach is the right-most content x the scroll area can bring into view: the viewport
    // width plus the horizontal scroll bar's maximum.
    const int reach = side->viewport()->width() + side->horizontalScrollBar()->maximum();
    for (QWidget* w : std::initializer_list<QWidget*>{form.MaxHeightSpin, form.MinHeightSpin, form.ShowBackgroundCheck,
                                                      form.SetBackgroundButton, form.DensityEdit, form.DensityButton,
                                                      form.SpinEditMaskSize}) {
        // Each control's right edge, mapped into the side bar's content, must lie within the reach
        // and also within the viewport alone, so no horizontal scrolling is needed.
        const int right = w->mapTo(side->widget(), QPoint(w->width(), 0)).x();
        EXPECT_LE(right, reach) << w->metaObject()->className();
        EXPECT_LE(right, side->viewport()->width()) << "without scrolling: " << w->metaObject()->className();
    }
    form.hide();
}

// "Zoom in" is off as soon as the next zoom could not be drawn, and on again after a zoom out.
TEST_F(EditorWindow, ZoomInStopsAtTheSizeLimit) {
    TDefineNet& map = *form.LandformMap;
    // Zoom z paints (257 * z)^2 pixels. Zoom 3 needs 257 * 257 * 9 = 594441 pixels, exactly this
    // limit, while zoom 4 would need 257 * 257 * 16.
    map.PaintedPixelLimit = int64_t(257) * 257 * 9; // zoom 3 is the largest that can be drawn
    // ForceRedraw makes the window work out the Zoom In state against the new limit before the
    // first check.
    form.ForceRedraw();
    EXPECT_TRUE(form.ZoomInButton->isEnabled());
    form.ZoomInButton->trigger();
    EXPECT_EQ(map.Zoom, 2);
    EXPECT_TRUE(form.ZoomInButton->isEnabled());
    form.ZoomInButton->trigger();
    EXPECT_EQ(map.Zoom, 3);
    EXPECT_FALSE(form.ZoomInButton->isEnabled()) << "zoom 4 cannot be drawn";
    form.ZoomOutButton->trigger();
    EXPECT_EQ(map.Zoom, 2);
    EXPECT_TRUE(form.ZoomInButton->isEnabled());
    // The limit is set back to 2^26 pixels once the checks are done. Only EXPECTs come before it,
    // so this line always runs.
    map.PaintedPixelLimit = int64_t(1) << 26;
}

TEST_F(EditorWindow, EditCommandsAskFirst) {
    form.Grid().At(3, 3).Water = true;
    {
        o4ui::TScriptedUi ui;
        // No leaves the water in place and Yes removes it. Each answer is queued just before the
        // click that uses it.
        ui.Answer(o4ui::mrNo);
        form.RemoveWaterMenuItemClick();
        EXPECT_TRUE(form.Grid().At(3, 3).Water);
        ui.Answer(o4ui::mrYes);
        form.RemoveWaterMenuItemClick();
        EXPECT_FALSE(form.Grid().At(3, 3).Water);
        EXPECT_EQ(ui.Texts().front(), QStringLiteral("This action will remove all water.  Are you sure?"));
    }
    form.Grid().At(4, 4).Water = true;
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    // Clear All nulls every height and removes every water flag, but leaves the height range at
    // its 1000 maximum.
    form.ClearAllMenuItemClick();
    EXPECT_EQ(form.Grid().Height(127, 127), GRID_NULL_HEIGHT);
    EXPECT_FALSE(form.Grid().At(4, 4).Water);
    EXPECT_EQ(form.Grid().MaxHeight, 1000.0); // height range unchanged
}

TEST_F(EditorWindow, UndoAfterClearAllOrRemoveWaterDoesNothing) {
    // PointIndexToCanvas gives the canvas pixel of grid point (10, 10) at the current zoom, where
    // the default-height edit below is applied.
    const QPoint px = form.LandformMap->PointIndexToCanvas(QPoint(10, 10));
    for (const bool clearAll : {true, false}) {
        form.Grid().At(10, 10).Water = true;
        // A default-height edit at that pixel puts an entry on the undo list, which the next
        // ASSERT checks through the enabled Undo item.
        form.LandformMap->DoDefaultHeight(px.x(), px.y());
        ASSERT_TRUE(form.UndoMenuItem->isEnabled());
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        if (clearAll) form.ClearAllMenuItemClick();
        else form.RemoveWaterMenuItemClick();
        // Clear All and Remove Water both disable Undo. A forced Undo afterwards changes neither
        // the height nor the water flag at (10, 10).
        EXPECT_FALSE(form.UndoMenuItem->isEnabled());
        const double h = form.Grid().Height(10, 10);
        form.UndoMenuItemClick();
        EXPECT_EQ(form.Grid().Height(10, 10), h);
        EXPECT_FALSE(form.Grid().At(10, 10).Water);
    }
}

TEST_F(EditorWindow, SideBarControlsSetWhatTheToolsUse) {
    TDefineNet& map = *form.LandformMap;
    // The mask size starts at 5 on both the map and its spin, and the mask density track starts at
    // 50.
    EXPECT_EQ(map.MaskSize, 5);
    EXPECT_EQ(form.SpinEditMaskSize->value(), 5);
    EXPECT_EQ(form.TrackBarMaskDensity->value(), 50);
    form.SpinEditMaskSize->setValue(12);
    form.TrackBarMaskDensity->setValue(80);
    form.RadioButtonLighten->setChecked(true);
    form.AutoToleranceBar->setValue(20);
    form.DensityEdit->setValue(7);
    // Clicking the Density button copies the field's 7 into the map's contour step, which is
    // checked below as ContourStep.
    form.DensityButton->click();
    form.MaxHeightSpin->setValue(2500);
    form.MinHeightSpin->setValue(-300);
    form.TrackBarZoom->setValue(30);
    EXPECT_EQ(map.MaskSize, 12);
    EXPECT_EQ(map.MaskDensity, 80);
    EXPECT_FALSE(map.MaskDarken);
    EXPECT_EQ(map.ContourTolerance, 20);
    EXPECT_EQ(map.ContourStep, 7);
    EXPECT_EQ(map.Grid.MaxHeight, 2500.0);
    EXPECT_EQ(map.Grid.MinHeight, -300.0);
    EXPECT_EQ(form.MagnifierZoom, 80);
    form.RadioButtonDarken->setChecked(true);
    EXPECT_TRUE(map.MaskDarken);

    // The trace and mask buttons open their own band and close the other's.
    o4ui::TScriptedUi ui;
    form.AutoToolButton->trigger();
    EXPECT_TRUE(form.BandTracing->Expanded());
    EXPECT_FALSE(form.BandMask->Expanded());
    form.ToolButtonMask->trigger();
    EXPECT_TRUE(form.BandMask->Expanded());
    EXPECT_FALSE(form.BandTracing->Expanded());
    // The show boxes hide and show the map's layers.
    form.ShowHeightsCheck->click();
    EXPECT_FALSE(map.ShowHeights);
    EXPECT_EQ(form.PieListLayers->item(0)->checkState(), Qt::Unchecked); // the list says the same
    form.ShowHeightsCheck->click();
    EXPECT_TRUE(map.ShowHeights);
    form.ShowBackgroundCheck->click();
    EXPECT_FALSE(map.ShowBackground);
}

TEST_F(EditorWindow, LegendColoursAndHint) {
    const TColorRamp& ramp = form.LandformMap->ColorRamp;
    // Row 95 of 100 blends ramp colours 9 and 10 half and half.
    const QRgb c = TGradientBox::LegendColor(95, 100, false, ramp);
    const TRampColor a = ramp.Entry(9), b = ramp.Entry(10);
    // The expected channel blends the two ramp entries half and half, each scaled from 0..1 to
    // 0..255, and int() truncates the sum.
    EXPECT_EQ(qRed(c), int(0.5 * a.R * 255 + 0.5 * b.R * 255));
    EXPECT_EQ(qGreen(c), int(0.5 * a.G * 255 + 0.5 * b.G * 255));
    // With the flag set, row 0 is pure blue, compared with the alpha byte masked off.
    EXPECT_EQ(TGradientBox::LegendColor(0, 100, true, ramp), qRgb(0, 0, 255) & 0xFFFFFF);
    form.PaintBoxGradient->resize(40, 100);
    form.MaxHeightSpin->setValue(1000);
    form.MinHeightSpin->setValue(0);
    // A hint at y = 25 in a 100-pixel box with the range 0..1000 reads 1000 - 25 / 100 * 1000 =
    // 750.
    form.UpdateGradientHint(25);
    EXPECT_EQ(form.PaintBoxGradient->toolTip(), QStringLiteral("750"));
    // "RGB" is stored and the map colours by the spectrum.
    form.RGBCheck->click();
    EXPECT_TRUE(TWinRegistry().ReadBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("RGB"), false));
}

TEST_F(EditorWindow, SelectionMessagesChooseThePopupMenu) {
    TDefineNet* map = form.LandformMap;
    const struct {
        int64_t Param;
        QMenu* Expected;
    } cases[] = {
        {MakeMapParam(1, skPolygon), form.SelectPolyPopupMenu}, {MakeMapParam(1, skModel), form.SelectModelPopupMenu},
        {MakeMapParam(1, skLine), form.SelectLinePopupMenu},     {MakeMapParam(1, skFileLink), form.SelectFilePopupMenu},
        {MakeMapParam(1, 9), form.SelectFilePopupMenu}, // unknown kind: unchanged
        {MakeMapParam(0, skModel), nullptr},
    };
    // MakeMapParam(selected, kind). Each message from the window's map picks the popup for that
    // kind, nothing selected picks none, and the unknown kind 9 keeps the previous menu.
    for (const auto& c : cases) {
        Send(MSG_MAP_SELECTION, c.Param, map);
        EXPECT_EQ(map->PopupMenu, c.Expected);
    }
    int other = 0;
    // A selection from another map leaves the popup as it is. It is already null from the last
    // case.
    Send(MSG_MAP_SELECTION, MakeMapParam(1, skLine), &other); // another map's selection
    EXPECT_EQ(map->PopupMenu, nullptr);
    QStringList texts;
    // Separators are skipped, so the list holds only the polygon menu's six entries in order.
    for (QAction* a : form.SelectPolyPopupMenu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Insert point"), QStringLiteral("Delete this point"),
                                  QStringLiteral("Bring this terrain to front"), QStringLiteral("Send this terrain to back"),
                                  QStringLiteral("Delete this terrain area"),
                                  QStringLiteral("Delete all terrain areas in this layer")}));
    EXPECT_EQ(form.SelectModelPopupMenu->actions().size(), 3);
    EXPECT_EQ(form.SelectFilePopupMenu->actions().size(), 2);
}

// Each popup edit of an object shows on the editor's map at once, without "Redraw Map".
TEST_F(EditorWindow, PopupEditsOfObjectsShowAtOnce) {
    // The stored grid is replaced by an empty 60 x 40 grid at 25 m before any objects are written
    // and drawn.
    THeightGrid g;
    ASSERT_TRUE(g.SetGridSize(60, 40));
    g.SpacingX = g.SpacingY = 25.0;
    g.UpdateWorldSize();
    ASSERT_TRUE(SaveGridToProject(ProjectId, g, {}).Done());
    // Layer 31 and polygon 1 are the ids the inserts below use and that the selection later points
    // to.
    constexpr int Layer = 31, Area = 1;
    auto exec = [](const QString& sql) {
        o4db::TffQuery q(sql);
        q.ExecSQL();
    };
    // clear deletes project 7's vertices, then its polygons, then its layers, leaving the tables
    // as they were before the test.
    auto clear = [&] {
        for (const char* table : {"tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon", "tblTerrainLayer"})
            exec(QStringLiteral("delete from %1 where TID = %2").arg(QLatin1String(table)).arg(ProjectId));
    };
    // TCleanup runs clear when the test leaves its scope, also when an ASSERT returns early, so
    // these rows do not reach later tests.
    struct TCleanup {
        std::function<void()> Run;
        ~TCleanup() { Run(); }
    } cleanup{clear};
    struct Case {
        const char* Entry;
        QPointF Cleared; // a place the object covered before the edit and not after it
        QPointF Kept;    // a place it still covers (none when the object is gone)
    } cases[] = {
        {"Delete this point", {0.8, 0.8}, {0.2, 0.2}}, // the square's third corner goes
        {"Delete this terrain area", {0.2, 0.2}, {-1, -1}},
        {"Delete all terrain areas in this layer", {0.5, 0.3}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        // Each case starts from empty tables and writes one layer, one polygon in it, and the
        // square's four vertices.
        clear();
        exec(QStringLiteral("insert into tblTerrainLayer (TID, intLayerID, intLayerType, intLayerOrder, boolShowLayer, "
                            "boolDrawLayer, lngLandscapeColor, intHitSize) values (%1, %2, 0, 0, 1, 1, 255, 5)")
                 .arg(ProjectId)
                 .arg(Layer));
        exec(QStringLiteral("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) "
                            "values (%1, %2, %3, 0)")
                 .arg(ProjectId)
                 .arg(Layer)
                 .arg(Area));
        // A square from 0.1 to 0.9 of the map. Deleting vertex 3 at (0.9, 0.9) leaves the triangle
        // x + y <= 1, so (0.8, 0.8), with a sum of 1.6, is cleared and (0.2, 0.2) stays covered.
        const QPointF square[] = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
        for (int i = 0; i < 4; ++i)
            exec(QStringLiteral("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, "
                                "dblX, dblY) values (%1, %2, %3, %4, %5, %6)")
                     .arg(ProjectId)
                     .arg(Layer)
                     .arg(Area)
                     .arg(i + 1)
                     .arg(square[i].x())
                     .arg(square[i].y()));
        form.FormShow();
        TDefineNet& map = *form.LandformMap;
        // VectorsChanged makes DrawPolygonLayer rebuild the objects layer from the rows just
        // written.
        map.VectorsChanged = true;
        map.DrawPolygonLayer();
        const QImage& objects = map.LayerBitmap(mlObjects);
        ASSERT_FALSE(objects.isNull());
        // A point counts as drawn when the objects layer's pixel at that fraction of its width and
        // height has an alpha above zero.
        auto drawn = [&](QPointF f) {
            return qAlpha(objects.pixel(int(f.x() * objects.width()), int(f.y() * objects.height()))) > 0;
        };
        ASSERT_TRUE(drawn(c.Cleared)) << "the area is drawn";
        // The layer, polygon and vertex 3 are selected directly, as a click would leave them. The
        // popup entry is then found by its text and triggered.
        map.SetCurrentLayer(Layer);
        map.SelectedPolygonID = Area;
        map.SelectedVertex = 3;
        QAction* entry = nullptr;
        for (QAction* a : form.SelectPolyPopupMenu->actions())
            if (a->text() == QLatin1String(c.Entry)) entry = a;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        EXPECT_FALSE(drawn(c.Cleared));
        // A negative Kept x marks the cases that remove the whole object, so no point should still
        // be covered.
        if (c.Kept.x() >= 0) {
            EXPECT_TRUE(drawn(c.Kept));
        }
    }
}

TEST_F(EditorWindow, HelpButtonOpensTheGuideOnTheToolsPage) {
    form.InterToolButton->trigger();
    form.ButtonHelp->click();
    ASSERT_NE(form.HelpGuide(), nullptr);
    EXPECT_TRUE(form.HelpGuide()->isVisible());
    // After the Interpolate tool is chosen, the help button opens the guide at page 5, titled
    // Interpolation.
    EXPECT_EQ(form.HelpGuide()->CurrentPage(), 5);
    EXPECT_EQ(form.HelpGuide()->PageTitle(5), QStringLiteral("Interpolation"));
    EXPECT_EQ(form.HelpGuide()->windowTitle(), QStringLiteral("Help Guide"));
    form.HelpGuide()->hide();
    o4ui::TScriptedUi ui;
    // Help Contents does not show the guide. It raises exactly one OpenUrl request.
    form.HelpContentsClick();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::OpenUrl);
}

TEST_F(EditorWindow, ClearProjectRemovesTheProjectsObjectsAndKeepsItsLayers) {
    // rows counts one table's rows for a single TID through a count(*) query.
    auto rows = [](const char* table, int tid) {
        o4db::TffQuery q(QStringLiteral("select count(*) as n from %1 where TID = %2").arg(QLatin1String(table)).arg(tid));
        q.Open();
        return q.FieldByName(QStringLiteral("n")).AsInteger();
    };
    const char* tables[] = {"tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon"};
    // Project 8 gets the same three kinds of rows, so the counts below show the clear touches
    // project 7 alone.
    o4test::AddProject(ProjectId + 1);
    for (const char* table : tables)
        for (int tid : {ProjectId, ProjectId + 1}) {
            o4db::TffTable t(QString::fromLatin1(table));
            t.Open();
            t.Append();
            t.FieldByName(QStringLiteral("TID")).SetAsInteger(tid);
            t.Post();
        }
    {
        // A layer row for project 7 with id 21. The clear must keep it while it removes the
        // objects in it.
        o4db::TffTable t(QStringLiteral("tblTerrainLayer"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("TID")).SetAsInteger(ProjectId);
        t.FieldByName(QStringLiteral("intLayerID")).SetAsInteger(21);
        t.Post();
    }
    form.FormShow();
    // A water flag is set, so the clear can be seen to remove water as well as heights.
    form.Grid().At(1, 1).Water = true;
    {
        o4ui::TScriptedUi ui;
        // No leaves the polygon row of project 7 in place.
        ui.Answer(o4ui::mrNo);
        form.ClearProjectMenuItemClick();
        EXPECT_EQ(rows("tblTerrainLayerPolygon", ProjectId), 1);
    }
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    form.ClearProjectMenuItemClick();
    EXPECT_EQ(ui.Texts().front(), QStringLiteral("This action will reset this project.  All height, water and terrain "
                                                 "layer data will be reset.  Are you sure?"));
    for (const char* table : tables) {
        EXPECT_EQ(rows(table, ProjectId), 0) << table;
        EXPECT_EQ(rows(table, ProjectId + 1), 1) << table;
    }
    // The layer row survives. The grid's heights become null and the water flag at (1, 1) is
    // cleared.
    EXPECT_EQ(rows("tblTerrainLayer", ProjectId), 1);
    EXPECT_EQ(form.Grid().Height(3, 2), GRID_NULL_HEIGHT);
    EXPECT_FALSE(form.Grid().At(1, 1).Water);
}

// Both hints name the keyboard's way to finish: the Menu key or Shift+F10 on the map.
const QString ContourHintText =
    QStringLiteral("Right click to finish defining contour, or press the Menu key or Shift+F10 on the map");
const QString MaskHintText =
    QStringLiteral("Right click to finish defining mask, or press the Menu key or Shift+F10 on the map");

TEST_F(EditorWindow, ContourHintShowsOnceAcrossRestarts) {
    {
        o4ui::TScriptedUi ui;
        form.ContourToolButton->trigger();
        // The second trigger of the contour tool shows no second hint. Exactly one text is
        // recorded.
        form.ContourToolButton->trigger();
        QCoreApplication::processEvents(); // the hint follows the choice of the tool
        EXPECT_EQ(ui.Texts(), QStringList{ContourHintText});
        EXPECT_EQ(form.LandformMap->CurrentTool, etManualContour);
    }
    o4ui::TScriptedUi ui;
    // A second editor window shows no contour hint, but it still shows the mask hint, which had
    // not been shown yet.
    TFo3LandformMain again;
    again.ContourToolButton->trigger();
    again.ToolButtonMask->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.Texts(), QStringList{MaskHintText});
}

// A screen reader's Toggle on the contour or the mask tool returns at once
// with the tool chosen, the hint comes after it; the keyboard's right click
// (Menu, Shift+F10) then finishes the contour or the mask as the hint says.
TEST_F(EditorWindow, ContourAndMaskToolsAreChosenAtOnceAndFinishFromTheKeyboard) {
    struct TCase {
        QAction* tool;
        TEditTool code;
        QString hint;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // The window is shown and exposed, because the accessible Toggle acts on the tool bar's button
    // widget.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const TCase& c : {TCase{form.ContourToolButton, etManualContour, ContourHintText, Qt::Key_Menu, Qt::NoModifier},
                           TCase{form.ToolButtonMask, etMask, MaskHintText, Qt::Key_F10, Qt::ShiftModifier}}) {
        SCOPED_TRACE(c.hint.toStdString());
        bool returned = false;
        QStringList messages, dialogs;
        const o4ui::TUiTestHandler previous = o4ui::CurrentTestHandler();
        // The handler checks that any hint arrives only after doAction has returned, with the tool
        // already set. It records dialog captions and answers every request with Cancel.
        o4ui::SetTestHandler([&](const o4ui::TUiRequest& r) {
            if (r.Kind == o4ui::TUiRequestKind::Message) {
                EXPECT_TRUE(returned) << "the box waits until the Toggle has returned";
                EXPECT_EQ(form.LandformMap->CurrentTool, c.code);
                messages << r.Text;
            } else if (r.Kind == o4ui::TUiRequestKind::Dialog) {
                dialogs << r.Caption;
            }
            o4ui::TUiAnswer cancel;
            cancel.Result = o4ui::mrCancel;
            return cancel;
        });
        QWidget* button = nullptr;
        // widgetForAction finds the button that shows the tool's action, on whichever tool bar
        // holds it.
        for (QToolBar* bar : form.findChildren<QToolBar*>())
            if (QWidget* w = bar->widgetForAction(c.tool)) button = w;
        ASSERT_NE(button, nullptr);
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(button)->actionInterface();
        ASSERT_NE(actions, nullptr);
        // The Toggle action of the button's accessible interface, as a screen reader would call
        // it.
        actions->doAction(QAccessibleActionInterface::toggleAction());
        returned = true;
        // The tool is already chosen when doAction returns. The hint arrives only once
        // processEvents runs the event loop.
        EXPECT_EQ(form.LandformMap->CurrentTool, c.code);
        QCoreApplication::processEvents();
        EXPECT_EQ(messages, QStringList{c.hint});

        TDefineNet* map = form.LandformMap;
        // The contour case first starts a contour with a left click at (10, 10). The mask case
        // goes straight to the key.
        if (c.code == etManualContour) {
            map->MouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
            map->MouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
            ASSERT_TRUE(map->ContourInProgress);
        }
        map->setFocus();
        // Menu finishes the contour and Shift+F10 finishes the mask. Either key must open one
        // height dialog, which the handler cancels.
        QTest::keyClick(map, c.key, c.modifiers);
        EXPECT_FALSE(map->ContourInProgress);
        EXPECT_EQ(dialogs.size(), 1) << "the contour's or the mask's height dialog";
        // The previous handler is restored, so the second case and later tests get it back.
        o4ui::SetTestHandler(previous);
    }
}

TEST(EditorPlugins, PluginsOfTheProgramFolderFillTheMenu) {
    // The plugin subfolder of the program folder. twin.qpl is copied there before the window is
    // built, and it must give one Plugins entry, "Twin".
    const QString folder = QDir(o4::ProgramDir()).filePath(QStringLiteral("plugin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(O4_TEST_PLUGIN_DIR "/twin.qpl"), QDir(folder).filePath(QStringLiteral("twin.qpl"))));
    TFo3LandformMain form;
    ASSERT_EQ(form.Plugins().Entries().size(), 1u);
    ASSERT_EQ(form.PluginsMenu->actions().size(), 1);
    EXPECT_EQ(form.PluginsMenu->actions().front()->text(), QStringLiteral("Twin"));
}

// The MIF plugin pressed in the Plugins menu as a reader presses it: the
// request is answered before the plugin runs, whose window (or the box saying
// there is no layer to import into) is modal and would hold it until it closes.
TEST(EditorPlugins, APluginPressedByAReaderRunsOnceThePressIsAnswered) {
    const QString plugin = QDir(o4::ProgramDir()).filePath(QStringLiteral("plugin/mifplug.qpl"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(plugin).path()));
    ASSERT_TRUE(QFile::copy(o4test::BuildBinDir() + "plugin/mifplug.qpl", plugin));
    // TRemove deletes the copied plugin when the test's scope ends.
    struct TRemove {
        QString Path;
        ~TRemove() { QFile::remove(Path); }
    } const remove{plugin}; // the menu of the other tests' editors stays as it was
    o4ui::InstallAccessibleRepairs();
    TFo3LandformMain form;
    const QList<QAction*> entries = form.PluginsMenu->actions();
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [](QAction* a) { return a->text() == QStringLiteral("Mifplug MIF import"); });
    ASSERT_NE(at, entries.end());
    // The plugin shows its own windows (not through the tests' handler): each
    // modal one that opens is closed at once.
    QStringList opened;
    // A zero-interval timer records and closes the active modal window each time the event loop
    // runs.
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened << modal->windowTitle();
            modal->close();
        }
    });
    closer.start();
    // The accessible child of the menu is looked up by the entry's position in the menu's actions.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(form.PluginsMenu)->child(int(at - entries.begin()));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->actionInterface(), nullptr);
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Nothing may open during doAction. A modal window there would have held the press until the
    // window closed.
    EXPECT_EQ(opened.join(", ").toStdString(), "") << "a modal window opened before the press returned";
    // qWaitFor runs the event loop until the plugin's window, or its no-layer box, has opened and
    // the timer has closed it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); })) << "the plugin did not run";
}

TEST(MapParameters, SizeTextAndPresets) {
    TMapParametersDialog dlg;
    struct TCase {
        int X, Y;
        const char* Text;
    };
    // At the dialog's 1 m default spacing, 2001 points span 2000 m, written "2.0km". 2002 x 2001
    // is over the limit and shows the refusal text instead.
    for (const TCase& c : {TCase{2001, 2001, "MapSize: 2.0km x 2.0km"}, TCase{2002, 2001, "Map has too many grid points"}}) {
        dlg.XMaskEdit->setValue(c.X);
        dlg.YMaskEdit->setValue(c.Y);
        EXPECT_EQ(dlg.MapSizeLabel->text(), QString::fromLatin1(c.Text));
    }
    // Preset 2, applied through SetDefaultClick, sets a map 20.0km across.
    dlg.DefaultCombo->setCurrentIndex(2);
    dlg.SetDefaultClick();
    EXPECT_EQ(dlg.MapSizeLabel->text(), QStringLiteral("MapSize: 20.0km x 20.0km"));
    dlg.XSpacingMaskEdit->setValue(12.5);
    EXPECT_EQ(dlg.YSpacingMaskEdit->value(), 12.5); // equal spacing follows
    // With equal spacing off, setting Y leaves X at 12.5.
    dlg.EqualSpacingCheck->setChecked(false);
    dlg.YSpacingMaskEdit->setValue(3.0);
    EXPECT_EQ(dlg.XSpacingMaskEdit->value(), 12.5);
    EXPECT_FALSE(dlg.DefaultHeightFloatEdit->isEnabled());
    // The default-height field is enabled only while the Height radio is checked.
    dlg.HeightRadio->setChecked(true);
    EXPECT_TRUE(dlg.DefaultHeightFloatEdit->isEnabled());
}

// Typed into the spacing and the default height and ended with Return: "."
// and the desktop's own mark are the decimal point, no thousands separator is
// dropped, and text that is no number is refused and keeps the dialog open.
TEST(MapParameters, TypedNumbersKeepTheirPointOnEveryDesktop) {
    struct TCase {
        const char* Locale;
        const char* Text;
        double Value; // 0: refused
    };
    // "." is read in every locale, and "," only where it is the desktop's mark. "1.234,5" is
    // refused everywhere, "30,5" is refused in C, and "2.75" ends as 2.7.
    const TCase cases[] = {
        {"C", "30.5", 30.5},     {"C", "30,5", 0},     {"C", "2.75", 2.7}, {"C", "1.234,5", 0},     {"C", "12.7", 12.7},
        {"de_DE", "30.5", 30.5}, {"de_DE", "30,5", 30.5}, {"de_DE", "2.75", 2.7}, {"de_DE", "1.234,5", 0},
        {"de_DE", "12.7", 12.7}, {"fr_FR", "30.5", 30.5}, {"fr_FR", "30,5", 30.5}, {"fr_FR", "2.75", 2.7},
        {"fr_FR", "1.234,5", 0}, {"fr_FR", "12,7", 12.7},
    };
    for (const TCase& c : cases)
        for (const bool height : {false, true}) {
            const std::string where = std::string(c.Locale) + " '" + c.Text + (height ? "' height" : "' spacing");
            o4test::TDesktopLocale desktop(c.Locale);
            o4ui::TScriptedUi ui;
            TMapParametersDialog dlg;
            // The Height radio is checked so the height field is enabled, and it is set to 3 so
            // the value before typing is known.
            dlg.HeightRadio->setChecked(true);
            dlg.DefaultHeightFloatEdit->setValue(3);
            QDoubleSpinBox* edit = height ? dlg.DefaultHeightFloatEdit : dlg.XSpacingMaskEdit;
            const double before = edit->value();
            dlg.show();
            // Ctrl+A selects the field's text, so the typed text replaces it instead of adding to
            // it.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromLatin1(c.Text));
            // Return ends the edit and presses the dialog's default button, which accepts unless
            // the text is refused.
            QTest::keyClick(edit, Qt::Key_Return);
            if (c.Value != 0) {
                EXPECT_EQ(dlg.result(), QDialog::Accepted) << where;
                EXPECT_DOUBLE_EQ(edit->value(), c.Value) << where;
                if (!height) {
                    // Equal spacing copies an accepted X spacing into the Y field.
                    EXPECT_DOUBLE_EQ(dlg.YSpacingMaskEdit->value(), c.Value) << where;
                }
                EXPECT_TRUE(ui.Texts().isEmpty()) << where;
            } else {
                EXPECT_TRUE(dlg.isVisible()) << where;
                EXPECT_DOUBLE_EQ(edit->value(), before) << where;
                // After a refusal the Y spacing still holds the dialog's default of 1.0, so
                // nothing was copied.
                EXPECT_DOUBLE_EQ(dlg.YSpacingMaskEdit->value(), 1.0) << where;
                ASSERT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError).size(), 1) << where;
                EXPECT_TRUE(ui.Texts()[0].endsWith(QStringLiteral("' is not a valid number."))) << where;
            }
        }
}

// The map's sizes beside the number fields are written as those fields write
// their numbers: in the desktop's notation, without thousands separators.
TEST(MapSizes, TheSideBarAndTheNewMapDialogWriteTheDesktopsNotation) {
    struct TCase {
        const char* Locale;
        const char* Typed;
        const char* Spacing, *MapSize;
    };
    const TCase cases[] = {
        {"C", "30.5", "30.5 x 30.5M", "7.8km x 7.8km"},
        {"de_DE", "30,5", "30,5 x 30,5M", "7,8km x 7,8km"},
        {"de_DE", "30.5", "30,5 x 30,5M", "7,8km x 7,8km"},
        {"fr_FR", "30,5", "30,5 x 30,5M", "7,8km x 7,8km"},
    };
    // A typed spacing of 30.5 on the default 257 points: 256 * 30.5 = 7808 m, written 7.8km in the
    // desktop's notation.
    for (const TCase& c : cases) {
        const std::string where = std::string(c.Locale) + " '" + c.Typed + "'";
        o4test::TDesktopLocale desktop(c.Locale);
        TFo3LandformMain form;
        QString dialogSize;
        form.NewMapPreset = [&](TMapParametersDialog& dlg) {
            dlg.show();
            QTest::keyClick(dlg.XSpacingMaskEdit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dlg.XSpacingMaskEdit, QString::fromLatin1(c.Typed));
            // Tab ends the edit, so the size label is updated before the preset reads it.
            QTest::keyClick(dlg.XSpacingMaskEdit, Qt::Key_Tab);
            dialogSize = dlg.MapSizeLabel->text();
        };
        o4ui::TScriptedUi ui;
        ui.Answer(QDialog::Accepted);
        form.NewMenuItemClick();
        EXPECT_EQ(dialogSize.toStdString(), std::string("MapSize: ") + c.MapSize) << where;
        // A SpacingY of 30.5 shows that equal spacing carried the typed X value through to the new
        // grid.
        ASSERT_DOUBLE_EQ(form.Grid().SpacingY, 30.5) << where;
        EXPECT_EQ(form.GridSpacingLabel->text().toStdString(), c.Spacing) << where;
        EXPECT_EQ(form.MapSizeLabel->text().toStdString(), c.MapSize) << where;
        EXPECT_EQ(form.GridSizeLabel->text().toStdString(), "257 x 257") << where;
    }
    // Large sizes carry no thousands separator, which no number field takes.
    o4test::TDesktopLocale desktop("de_DE");
    // (2001 - 1) * 9999.9 = 19999800 m, written "19999,8km", with no grouping mark that a number
    // field would refuse.
    EXPECT_EQ(TFo3LandformMain::DisplayMapSize(9999.9, 9999.9, 2001, 2001).toStdString(), "19999,8km x 19999,8km");
}

TEST(NumberFields, TheEditorsDialogsReadBothDecimalMarksAndWholeNumbersNoPoint) {
    o4test::TDesktopLocale desktop("de_DE");
    o4ui::TScriptedUi ui; // Return on a refused text says so
    TMapParametersDialog map;
    map.HeightRadio->setChecked(true);
    // The helpers type into every number field of each dialog: fields with decimals must take both
    // marks, and whole-number fields must refuse a point.
    o4test::ExpectNumberFieldsReadBothMarks(&map, "map parameters");
    o4test::ExpectWholeNumberFieldsRefuseAPoint(&map, "map parameters");
    TImportForm import;
    o4test::ExpectWholeNumberFieldsRefuseAPoint(&import, "import");
    TPGMImportForm pgm;
    o4test::ExpectNumberFieldsReadBothMarks(&pgm, "pgm import");
    TBMPImportForm bmp;
    o4test::ExpectNumberFieldsReadBothMarks(&bmp, "bmp import");
    o4test::ExpectWholeNumberFieldsRefuseAPoint(&bmp, "bmp import");
    TFGeorefencing georef;
    o4test::ExpectNumberFieldsReadBothMarks(&georef, "georeferencing");
    TModelPlacementDlg model;
    o4test::ExpectNumberFieldsReadBothMarks(&model, "model placement");
}

TEST_F(EditorWindow, NewMapAtAHeight) {
    form.NewMapPreset = [](TMapParametersDialog& dlg) {
        // The dialog opens preset from the current grid's 257 columns.
        EXPECT_EQ(dlg.XMaskEdit->value(), 257); // preset from the current grid
        // Preset 1 gives 258 points at 30 m, the size checked after the accepted run.
        dlg.DefaultCombo->setCurrentIndex(1);
        dlg.SetDefaultClick();
        dlg.HeightRadio->setChecked(true);
        dlg.DefaultHeightFloatEdit->setValue(50.0);
    };
    {
        o4ui::TScriptedUi ui; // cancelled: nothing changes
        ui.Answer(QDialog::Rejected);
        form.NewMenuItemClick();
        EXPECT_EQ(form.Grid().NetSizeX(), 257);
    }
    o4ui::TScriptedUi ui;
    ui.Answer(QDialog::Accepted);
    form.NewMenuItemClick();
    ASSERT_EQ(form.Grid().NetSizeX(), 258);
    EXPECT_EQ(form.Grid().SpacingY, 30.0);
    // Every point takes the default height of 50. The range starts at it and reaches 1000 above
    // it, 1050.
    EXPECT_EQ(form.Grid().Height(200, 7), 50.0);
    EXPECT_EQ(form.Grid().MinHeight, 50.0);
    EXPECT_EQ(form.Grid().MaxHeight, 1050.0);
    EXPECT_EQ(form.GridSizeLabel->text(), QStringLiteral("258 x 258"));
}

TEST_F(EditorWindow, NewMapHasNoWaterWhateverItsSize) {
    for (const int size : {257, 258}) {
        SCOPED_TRACE(size);
        // Water flags are set before each new map, including at (200, 7), which lies outside a
        // 257-point grid only on neither axis.
        form.Grid().At(3, 3).Water = true;
        form.Grid().At(200, 7).Water = true;
        form.NewMapPreset = [size](TMapParametersDialog& dlg) {
            dlg.XMaskEdit->setValue(size);
            dlg.YMaskEdit->setValue(size);
        };
        o4ui::TScriptedUi ui;
        ui.Answer(QDialog::Accepted);
        form.NewMenuItemClick();
        ASSERT_EQ(form.Grid().NetSizeX(), size);
        int water = 0;
        // All size * size points are counted, and none may be water.
        for (int c = 0; c < size; ++c)
            for (int r = 0; r < size; ++r) water += form.Grid().At(c, r).Water;
        EXPECT_EQ(water, 0);
    }
}

// The legend and a click on a spin use the spins' range: it follows every height change.
TEST_F(EditorWindow, HeightRangeSpinsFollowEveryHeightChange) {
    TDefineNet& map = *form.LandformMap;
    ASSERT_TRUE(form.CreateNewGrid(40, 30, 10, 10));
    form.SetAllHeights(100);
    form.Grid().MinHeight = 0;
    form.Grid().MaxHeight = 1000;
    form.ForceRedraw();
    // The spins must show the grid's range rounded to whole numbers after every change.
    auto spinsShowTheGrid = [&] {
        EXPECT_EQ(form.MaxHeightSpin->value(), std::lround(form.Grid().MaxHeight));
        EXPECT_EQ(form.MinHeightSpin->value(), std::lround(form.Grid().MinHeight));
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        double max, min;
    } cases[] = {
        // A spot height, level or flood: points set and their part redrawn.
        {"points set", [&] {
             // Each point's old height is put on the undo list before it changes, so Undo can
             // restore it.
             map.ClearUndoList();
             map.AddUndoList({5, 5, form.Grid().Height(5, 5)});
             form.Grid().SetPointHeight(QPoint(5, 5), haExactHeight, 2500, 0, 1);
             map.AddUndoList({6, 6, form.Grid().Height(6, 6)});
             form.Grid().SetPointHeight(QPoint(6, 6), haExactHeight, -300, 0, 1);
             // Redrawing the changed 2 x 2 part widens the range to 2500 at the top and -300 at
             // the bottom.
             map.DrawTheBitmap(false, QRect(5, 5, 2, 2));
         }, 2500, -300},
        {"undo", [&] { map.Undo(); }, 1000, 0},
        // Smoothing (and trend) set the range to what they computed.
        {"smoothing", [&] { map.SmoothingTransform(); }, 100, 100},
    };
    // The cases run in order: Undo brings back the 100s and the 0..1000 range, and smoothing a
    // flat 100 grid sets both ends to 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_DOUBLE_EQ(form.Grid().MaxHeight, c.max);
        EXPECT_DOUBLE_EQ(form.Grid().MinHeight, c.min);
        spinsShowTheGrid();
    }
    // A step of the spin starts from the range shown, not a stale one.
    form.MaxHeightSpin->stepUp();
    // The step starts from the shown maximum of 100 and gives 200, not a step from the stale 1000.
    EXPECT_DOUBLE_EQ(form.Grid().MaxHeight, 200);
}

TEST_F(EditorWindow, GeoreferencingReachesTheGridRowWithTheNextSave) {
    form.FormShow();
    form.GeoreferencingPreset = [](TFGeorefencing& dlg) {
        // The dialog opens with a bottom of 1.0, the value a new grid's georeference carries.
        EXPECT_EQ(dlg.BottomEdit->value(), 1.0);
        dlg.LeftEdit->setValue(1000.5);
        dlg.TopEdit->setValue(2000.25);
        dlg.GridSpacingEdit->setValue(12.5);
        dlg.ShowGridCheck->setChecked(true);
    };
    o4ui::TScriptedUi ui;
    ui.Answer(QDialog::Accepted);
    // Accepting copies the values into the grid and turns the map's grid display on. The row gets
    // them only with the following save.
    form.GeoreferencingMenuItemClick();
    EXPECT_EQ(form.Grid().GeoRefTopLeftX, 1000.5);
    EXPECT_TRUE(form.LandformMap->ShowGrid);
    form.SaveMenuItemClick();
    THeightGrid back;
    TGridRowSettings settings;
    ASSERT_TRUE(LoadGridFromProject(ProjectId, back, settings).Done());
    EXPECT_EQ(back.GeoRefTopLeftX, 1000.5);
    EXPECT_EQ(back.GeoRefTopLeftY, 2000.25);
    EXPECT_EQ(back.GridMeshSize, 12.5);
}

TEST_F(EditorWindow, LayerChoiceEnablesTheVectorTools) {
    // With no terrain layers, the list has three fixed lines and the combo one entry.
    EXPECT_EQ(form.PieListLayers->count(), 3);
    EXPECT_EQ(form.LayersComboBox->count(), 1);
    {
        o4db::TffTable t(QStringLiteral("tblTerrainLayer"));
        t.Open();
        struct TRow {
            int Id, Type, Order;
            const char* Name;
        };
        // Three layers of types 3, 0 and 1, with orders 2, 1 and 0.
        for (const TRow& r : {TRow{11, 3, 2, "Trees"}, TRow{12, 0, 1, "Grass"}, TRow{13, 1, 0, "Roads"}}) {
            t.Append();
            t.FieldByName(QStringLiteral("TID")).SetAsInteger(ProjectId);
            t.FieldByName(QStringLiteral("intLayerID")).SetAsInteger(r.Id);
            t.FieldByName(QStringLiteral("intLayerType")).SetAsInteger(r.Type);
            t.FieldByName(QStringLiteral("intLayerOrder")).SetAsInteger(r.Order);
            t.FieldByName(QStringLiteral("strLayerName")).SetAsString(QString::fromLatin1(r.Name));
            t.Post();
        }
    }
    form.FormShow();
    ASSERT_EQ(form.PieListLayers->count(), 5); // the type-1 layer is not listed
    EXPECT_EQ(form.PieListLayers->item(3)->text(), QStringLiteral("Grass"));
    EXPECT_EQ(form.LayerIDs.at(4), 11);
    ASSERT_EQ(form.LayersComboBox->count(), 3);

    // Unticking a layer clears its draw flag; unticking "Heights" hides the heights.
    auto drawFlag = [] {
        // TID = 7 in the query matches ProjectId.
        o4db::TffQuery q(QStringLiteral("select boolDrawLayer from tblTerrainLayer where TID = 7 and intLayerID = 11"));
        q.Open();
        return q.FieldByName(QStringLiteral("boolDrawLayer")).AsBoolean();
    };
    form.PieListLayers->item(4)->setCheckState(Qt::Checked);
    QCoreApplication::processEvents();
    EXPECT_TRUE(drawFlag());
    EXPECT_EQ(form.PieListLayers->item(4)->checkState(), Qt::Checked);
    form.PieListLayers->item(4)->setCheckState(Qt::Unchecked);
    QCoreApplication::processEvents();
    EXPECT_FALSE(drawFlag());
    EXPECT_EQ(form.PieListLayers->count(), 5);
    form.PieListLayers->item(0)->setCheckState(Qt::Unchecked);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.LandformMap->ShowHeights);

    // Combo index 2 is Trees, the type-3 layer: only the select and actor tools stay enabled, and
    // the current tool becomes Select.
    form.LayersComboBoxChange(2); // the model layer
    EXPECT_TRUE(form.SelectToolButton->isEnabled());
    EXPECT_TRUE(form.ActorToolButton->isEnabled());
    EXPECT_FALSE(form.TerrainToolButton->isEnabled());
    EXPECT_FALSE(form.LineToolButton->isEnabled());
    EXPECT_FALSE(form.SpotToolButton->isEnabled());
    EXPECT_EQ(form.LandformMap->CurrentTool, etSelect);
    form.LayersComboBoxChange(0);
    EXPECT_TRUE(form.SpotToolButton->isEnabled());
    EXPECT_FALSE(form.SelectToolButton->isEnabled());
    EXPECT_EQ(form.LandformMap->CurrentTool, etSpotHeight);
}

} // namespace

// A row whose sizes are damaged but whose heights are intact: the user is told
// the stored grid could not be read, and nothing writes over the row without a yes.
TEST_F(EditorWindow, ARowThatCannotBeReadIsToldAndOnlyWrittenOverWithTheUsersYes) {
    NameProject(QStringLiteral("Ben Nevis"));
    // A full 257 x 257 blob with heights c + r. Only the size fields of the row are damaged.
    const QByteArray heights = EncodeGridBlob(257, 257, [](int32_t c, int32_t r) {
        return TGridBlobPoint{double(c + r), 0};
    });
    // row reads both sizes and the blob back as one tuple, so the stored row can be compared
    // whole.
    auto row = [] {
        o4db::TffTable t(QStringLiteral("tblGrid"));
        t.SetFilter(QStringLiteral("TID = %1").arg(ProjectId));
        t.SetFiltered(true);
        t.Open();
        return std::tuple(t.FieldByName(QStringLiteral("intNetSizeX")).AsInteger(),
                          t.FieldByName(QStringLiteral("intNetSizeY")).AsInteger(),
                          t.FieldByName(QStringLiteral("blobLandscapeGrid")).AsBytes());
    };
    // A stored size of 3 x 30000000 cannot match the 257 x 257 blob.
    ASSERT_TRUE(o4test::Update("tblGrid", ProjectId,
                               {{"intNetSizeX", 3}, {"intNetSizeY", 30000000}, {"blobLandscapeGrid", heights}}));
    const auto stored = row();

    o4ui::TScriptedUi ui;
    form.FormShow();
    ASSERT_EQ(ui.Texts().size(), 1);
    EXPECT_TRUE(ui.Texts()[0].startsWith(QStringLiteral("The height grid of project \"Ben Nevis\" could not be read")))
        << ui.Texts()[0].toStdString();
    EXPECT_TRUE(ui.Texts()[0].contains(QStringLiteral("3 x 30000000")));
    // Whatever grid the window falls back to stays within GridMaxPoints.
    EXPECT_LE(form.Grid().PointCount(), GridMaxPoints);

    // File > Save asks; No writes nothing. Closing after an edit asks both questions.
    form.Grid().SetHeight(0, 0, 5.0);
    ui.Answer(o4ui::mrNo);
    form.SaveMenuItemClick();
    ASSERT_EQ(ui.Texts().size(), 2);
    EXPECT_EQ(ui.Requests[1].Type, o4ui::TMsgDlgType::mtConfirmation);
    EXPECT_EQ(ui.Requests[1].DefaultButton, o4ui::mbNo) << "a stray Enter writes nothing";
    EXPECT_TRUE(ui.Texts()[1].contains(QStringLiteral("Write this grid over the stored one?")));
    EXPECT_EQ(row(), stored);
    ui.Answer(o4ui::mrYes); // "Save heightfield changes?"
    ui.Answer(o4ui::mrNo);  // not over the stored grid
    form.done(0);
    // The load error, the save question and the two close questions make four texts, and the row
    // is still as stored.
    EXPECT_EQ(ui.Texts().size(), 4);
    EXPECT_EQ(row(), stored);

    // With a yes the user's grid is written, and later saves ask no more.
    form.FormShow();
    ui.Answer(o4ui::mrYes);
    form.SaveMenuItemClick();
    // After Yes, the row's sizes are the window's grid sizes.
    EXPECT_EQ(std::get<0>(row()), form.Grid().NetSizeX());
    EXPECT_EQ(std::get<1>(row()), form.Grid().NetSizeY());
    // The text count before a second save. That save must add no question.
    const qsizetype asked = ui.Texts().size();
    form.SaveMenuItemClick();
    EXPECT_EQ(ui.Texts().size(), asked);
}

// A save that fails keeps the editor open with its grid and edits, whichever
// way it is closed; the error names the project though its row cannot be read.
TEST_F(EditorWindow, AFailedSaveKeepsTheEditorOpenOnEveryWayOfClosing) {
    NameProject(QStringLiteral("Ben Nevis"));
    form.show();
    ASSERT_EQ(form.Grid().NetSizeX(), 4);
    // RefuseStatements, under the name nosave, makes updates of tblGrid fail with "disk full"
    // until DropRefusal removes it.
    o4test::RefuseStatements(QStringLiteral("nosave"), QStringLiteral("before"), QStringLiteral("update"),
                             QStringLiteral("tblGrid"), QStringLiteral("disk full"));
    // tblMain is renamed away so the project row cannot be read when the save fails. The error
    // must still name Ben Nevis.
    o4test::Exec(QStringLiteral("alter table tblMain rename to tblMainAway"));
    const struct {
        const char* Way;
        std::function<void()> Close;
    } ways[] = {
        {"Exit", [&] {
             for (QAction* a : form.findChildren<QAction*>())
                 if (a->text() == QStringLiteral("E&xit")) a->trigger();
         }},
        {"Escape", [&] { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"window", [&] { form.close(); }},
    };
    // In each way of closing, a fresh edit, a Yes to saving and the failed save must leave the
    // window visible with 777 at (1, 1).
    for (const auto& w : ways) {
        SCOPED_TRACE(w.Way);
        form.Grid().SetHeight(1, 1, 777.0);
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        w.Close();
        // processEvents lets the Escape key and the close event be handled before the texts are
        // counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(ui.Texts().size(), 2);
        EXPECT_EQ(ui.Texts()[0], QStringLiteral("Save heightfield changes?"));
        EXPECT_TRUE(ui.Texts()[1].startsWith(QStringLiteral("The height grid of project \"Ben Nevis\" could not be saved")))
            << ui.Texts()[1].toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.Grid().Height(1, 1), 777.0);
    }
    // Both the table and the refusal are put back, so the last close saves and hides the window.
    o4test::Exec(QStringLiteral("alter table tblMainAway rename to tblMain"));
    o4test::DropRefusal(QStringLiteral("nosave"), QStringLiteral("tblGrid"));
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    form.close();
    EXPECT_FALSE(form.isVisible());
    THeightGrid back;
    TGridRowSettings settings;
    ASSERT_TRUE(LoadGridFromProject(ProjectId, back, settings).Done());
    EXPECT_EQ(back.Height(1, 1), 777.0);
}

// A load that fails shows no grid (not the last project's under this one's
// name) and saves nothing over the project until a load succeeds.
TEST_F(EditorWindow, AFailedLoadShowsNoGridAndCannotSaveOverTheProject) {
    form.FormShow();
    ASSERT_EQ(form.Grid().NetSizeX(), 4);
    form.done(0);
    constexpr int32_t other = 8;
    o4test::Insert("tblMain", {{"TID", other}, {"strName", QStringLiteral("Cairn Gorm")}});
    // Project 8 gets a row of its own holding a 9 x 9 grid, so a wrong save over it would show in
    // its size.
    o4test::Insert("tblGrid", {{"TID", other}});
    THeightGrid big;
    ASSERT_TRUE(big.SetGridSize(9, 9));
    ASSERT_TRUE(SaveGridToProject(other, big, {}).Done());
    form.SetProjectSource([] { return other; });

    // tblGrid is away only during FormShow, so the load fails while the restore below still leaves
    // the table in place.
    o4test::Exec(QStringLiteral("alter table tblGrid rename to tblGridAway"));
    o4ui::TScriptedUi ui;
    form.FormShow();
    o4test::Exec(QStringLiteral("alter table tblGridAway rename to tblGrid"));
    ASSERT_EQ(ui.Texts().size(), 1);
    EXPECT_TRUE(ui.Texts()[0].startsWith(QStringLiteral("The height grid of project \"Cairn Gorm\" could not be loaded")))
        << ui.Texts()[0].toStdString();
    // The window shows an empty grid, not project 7's 4 x 3 grid under project 8's name.
    EXPECT_TRUE(form.Grid().IsEmpty());
    EXPECT_FALSE(form.SaveMenuItem->isEnabled());
    // SaveMenuItemClick returns false and writes nothing. The 9 x 9 row read back below proves it.
    EXPECT_FALSE(form.SaveMenuItemClick());
    form.done(0);
    THeightGrid back;
    TGridRowSettings settings;
    ASSERT_TRUE(LoadGridFromProject(other, back, settings).Done());
    EXPECT_EQ(back.NetSizeX(), 9);

    // A successful load shows the 9 x 9 grid and enables Save again.
    form.FormShow();
    EXPECT_EQ(form.Grid().NetSizeX(), 9);
    EXPECT_TRUE(form.SaveMenuItem->isEnabled());
}

// An export that cannot be written whole (a full disk) is told and leaves the
// old file as it was, or no file, in every format.
TEST_F(EditorWindow, AnExportThatFailsIsToldAndKeepsTheOldFile) {
    form.FormShow();
    const QString folder = PrivateTempDir();
    const QByteArray old = QByteArrayLiteral("the old file");
    // All eight export entries are tried, each into a new file and over an existing file.
    for (int filter = 1; filter <= 8; ++filter)
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << (overwrite ? " over a file" : " new file"));
            const QString name = JoinFolderFile(folder, QStringLiteral("full%1%2.out").arg(filter).arg(overwrite));
            if (overwrite) {
                QFile f(name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(old);
            }
            o4ui::TScriptedUi ui;
            {
                // TFileSizeLimit full(4) lasts only for this block, around the export call, and
                // ends before the file is read back.
                const o4test::TFileSizeLimit full(4);
                form.ExportFile(filter, name);
            }
            // Vistapro files have a message of their own, after the spacing warning.
            ASSERT_EQ(ui.Texts().size(), filter == 8 ? 2 : 1) << ui.Texts().join('|').toStdString();
            if (filter == 8)
                EXPECT_EQ(ui.Texts().last(), QString::fromLatin1(VistaSaveErrorText));
            else
                EXPECT_TRUE(ui.Texts().last().contains(name)) << ui.Texts().last().toStdString();
            if (overwrite) {
                QFile f(name);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), old);
            } else {
                EXPECT_FALSE(QFile::exists(name));
            }
        }
}

TEST_F(EditorWindow, SpaceInTheLayerListTicksTheCurrentLineAndKeepsIt) {
    {
        o4db::TffTable t(QStringLiteral("tblTerrainLayer"));
        t.Open();
        for (const auto& [id, name] : {std::pair{21, "Valley woods"}, std::pair{22, "Water"}}) {
            t.Append();
            t.FieldByName(QStringLiteral("TID")).SetAsInteger(ProjectId);
            t.FieldByName(QStringLiteral("intLayerID")).SetAsInteger(id);
            t.FieldByName(QStringLiteral("intLayerType")).SetAsInteger(0);
            t.FieldByName(QStringLiteral("intLayerOrder")).SetAsInteger(id);
            t.FieldByName(QStringLiteral("strLayerName")).SetAsString(QString::fromLatin1(name));
            t.FieldByName(QStringLiteral("boolDrawLayer")).SetAsBoolean(false);
            t.Post();
        }
    }
    form.FormShow();
    ASSERT_EQ(form.PieListLayers->count(), 5);
    ASSERT_EQ(form.PieListLayers->item(3)->text(), QStringLiteral("Valley woods"));
    form.show();
    QApplication::setActiveWindow(&form);
    form.PieListLayers->setFocus();
    form.PieListLayers->setCurrentRow(3);
    for (Qt::CheckState expected : {Qt::Checked, Qt::Unchecked, Qt::Checked}) {
        QTest::keyClick(form.PieListLayers, Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.PieListLayers->currentRow(), 3);
        EXPECT_EQ(form.PieListLayers->item(3)->checkState(), expected);
        EXPECT_EQ(form.PieListLayers->item(4)->checkState(), Qt::Unchecked) << "Water stays as it was";
    }
    // A fixed line keeps its place too.
    form.PieListLayers->setCurrentRow(1);
    QTest::keyClick(form.PieListLayers, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.PieListLayers->currentRow(), 1);
    form.hide();
}

TEST_F(EditorWindow, ARefusedImportNamesTheFileTypeItWasReadAs) {
    form.FormShow();
    THeightGrid source;
    ASSERT_TRUE(source.SetGridSize(6, 5));
    source.SpacingX = source.SpacingY = 30;
    // A valid Terragen file, opened below under two other file types.
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("terrain.ter"));
    ASSERT_EQ(ExportTerragen(file, source), THeightFileResult::Done);
    const int32_t columns = form.Grid().NetSizeX();
    struct TCase {
        int Filter;
        const char* Refusal;
        const char* Type;
    };
    // Ascii text (entry 1) and Vistapro (entry 9) both refuse the file. The error starts with the
    // reader's refusal, quotes the entry read as, and says to choose that file type.
    for (const TCase& c : {TCase{1, TextInvalidText, "Ascii text (*.txt)"},
                           TCase{9, VistaInvalidText, "Vistapro DEM (*.dem)"}}) {
        o4ui::TScriptedUi ui;
        ui.AnswerPath(file, c.Filter);
        form.ImportMenuItemClick();
        const QStringList errors = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(errors.size(), 1) << ui.Texts().join('|').toStdString();
        EXPECT_TRUE(errors[0].startsWith(QString::fromLatin1(c.Refusal))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.Type))))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("choose that file type"))) << errors[0].toStdString();
        EXPECT_EQ(form.Grid().NetSizeX(), columns) << "the grid stays";
    }
    // The note belongs to the editor's import alone: the reader shows nothing and only marks its refusal.
    o4ui::TScriptedUi ui;
    THeightGrid direct;
    ASSERT_TRUE(direct.SetGridSize(6, 5));
    // ImportText on its own asks nothing. It returns one message marked NotOfType, which the
    // editor's import turns into the note.
    const THeightFileResult r = ImportText(file, direct);
    EXPECT_TRUE(ui.Requests.empty());
    ASSERT_EQ(r.Messages.size(), 1u);
    EXPECT_EQ(r.Messages[0].Text, QString::fromLatin1(TextInvalidText));
    EXPECT_TRUE(r.Messages[0].NotOfType);
}

// A file refused as x,y,z text gets its first line quoted with what the header
// holds, and is told to be imported as another type only where one reads it.
TEST_F(EditorWindow, ARefusedXyzFileNamesAnotherTypeOnlyWhereOneReadsIt) {
    form.FormShow();
    struct TCase {
        const char* Bytes;
        const char* Line;
        bool Note;
    };
    // Three first lines: an x,y,z heading, a blank line and a P2 greymap heading. Only the P2 case
    // gets the note.
    for (const TCase& c : {TCase{"Y X Z\n500015 4099985 -25\n", "line 1 holds \"Y X Z\"", false},
                           TCase{"\n1,2,3\n", "line 1 is blank", false},
                           TCase{"P2\n2 2\n255\n1 2 3 4\n", "line 1 holds \"P2\"", true}}) {
        SCOPED_TRACE(c.Line);
        const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("refused.xyz"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.Bytes);
        out.close();
        o4ui::TScriptedUi ui;
        ui.AnswerPath(file, 2); // "Orovale2 xyz (*.xyz)"
        ui.Answer(QDialog::Accepted);
        form.ImportMenuItemClick();
        const QStringList errors = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(errors.size(), 1) << ui.Texts().join('|').toStdString();
        const std::string box = errors[0].toStdString();
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("%1: %2, not the header: the first three lines must be the "
                                                        "header of an Orovale2 xyz file")
                                             .arg(QString::fromLatin1(XyzInvalidText), QString::fromLatin1(c.Line))))
            << box;
        EXPECT_EQ(errors[0].contains(QStringLiteral("choose that file type")), c.Note) << box;
        // The text must not contain "..", where a quoted line and a following full stop could
        // meet.
        EXPECT_FALSE(errors[0].contains(QStringLiteral(".."))) << box;
    }
}

TEST(ImportDialogs, TheDigitalDataImportFollowsItsRadioAndNullCheck) {
    TImportForm form;
    EXPECT_EQ(form.windowTitle(), "Digital Data Import");
    // The origin spins stay disabled until Load is chosen, while Overwrite is enabled from the
    // start.
    EXPECT_FALSE(form.XOriginSpin->isEnabled());
    EXPECT_TRUE(form.OverwriteCheck->isEnabled());
    form.LoadRadio->click();
    EXPECT_TRUE(form.XOriginSpin->isEnabled());
    EXPECT_TRUE(form.NullCheck->isEnabled());
    EXPECT_FALSE(form.DefaultSpin->isEnabled());
    // After clicking the null check, the default spin is enabled and Params() reports UseNull
    // false.
    form.NullCheck->click();
    EXPECT_TRUE(form.DefaultSpin->isEnabled());
    EXPECT_FALSE(form.Params().UseNull);
    form.OverwriteCheck->click(); // nothing is overwritten: no default height is taken
    EXPECT_FALSE(form.DefaultSpin->isEnabled());
    EXPECT_FALSE(form.NullCheck->isEnabled());
    form.OverwriteCheck->click();
    TImportParams p = form.Params();
    // PrepareImportForNTF sets AutoSize. Under the NTF use, the default height stays enabled and
    // the null check disabled.
    PrepareImportForNTF(p);
    form.SetUse(NtfImportUse);
    form.SetParams(p);
    EXPECT_TRUE(form.Params().AutoSize);
    EXPECT_TRUE(form.DefaultSpin->isEnabled()) << "the NTF import takes it whatever the null check holds";
    EXPECT_FALSE(form.NullCheck->isEnabled());
    EXPECT_TRUE(form.XOriginSpin->isEnabled());

    TBMPImportForm bmp;
    // The BMP form starts with RGB order and a maximum of 1000, and the BGR radio switches the
    // order. The PGM form starts at 30 m spacing.
    EXPECT_EQ(bmp.Params().Order, TChannelOrder::RGB);
    EXPECT_EQ(bmp.Params().MaxHeight, 1000);
    bmp.BGRRadio->click();
    EXPECT_EQ(bmp.Params().Order, TChannelOrder::BGR);
    TPGMImportForm pgm;
    EXPECT_EQ(pgm.Params().XSpacing, 30.0);
}

// An auto-sized USGS DEM import takes the default height, the overwrite choice
// and the origin: each is enabled, answers its keys, and the import of GDAL's
// file puts what was typed where it belongs.
TEST(ImportDialogs, AnAutoSizedUsgsImportTakesTheDefaultHeightAndOriginTyped) {
    TImportForm form;
    TImportParams prepared;
    PrepareImportForDEM(prepared);
    // AutoSize is set after PrepareImportForDEM, so the form opens as an auto-sized USGS import.
    prepared.AutoSize = true;
    form.SetUse(UsgsImportUse);
    form.SetParams(prepared);
    form.show();
    QApplication::setActiveWindow(&form);
    for (QWidget* w : std::initializer_list<QWidget*>{form.XOriginSpin, form.YOriginSpin, form.OverwriteCheck,
                                                      form.NullCheck})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(form.DefaultSpin->isEnabled()) << "null is the default height";
    form.NullCheck->setFocus();
    // Space on the null check enables the default-height spin.
    QTest::keyClick(form.NullCheck, Qt::Key_Space);
    ASSERT_TRUE(form.DefaultSpin->isEnabled());
    // type replaces a spin's text by keystrokes and Tabs on, so the value is committed as it would
    // be for a user.
    auto type = [](QSpinBox* spin, const char* text) {
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::fromLatin1(text));
        QTest::keyClick(spin, Qt::Key_Tab);
    };
    type(form.DefaultSpin, "50");
    type(form.XOriginSpin, "1");
    form.OverwriteCheck->setFocus();
    // Space twice on Overwrite disables the default height and then enables it again.
    QTest::keyClick(form.OverwriteCheck, Qt::Key_Space);
    EXPECT_FALSE(form.DefaultSpin->isEnabled());
    QTest::keyClick(form.OverwriteCheck, Qt::Key_Space);
    EXPECT_TRUE(form.DefaultSpin->isEnabled());

    const TImportParams p = form.Params();
    EXPECT_TRUE(p.AutoSize);
    EXPECT_EQ(p.DefaultHeight, 50);
    EXPECT_EQ(p.XOrigin, 1);
    THeightGrid g;
    // GDAL's file has 7 x 5 points.
    ASSERT_EQ(ImportDEM5(QStringLiteral(O4_FORMATS_DATA "gdal_utm.dem"), g, p), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 7);
    ASSERT_EQ(g.NetSizeY(), 5);
    // An X origin of 1 shifts the file one column east, so each of the five rows in column 0 gets
    // the default 50.
    for (int r = 0; r < 5; ++r) EXPECT_EQ(g.Height(0, r), 50) << "row " << r;
    EXPECT_EQ(g.Height(1, 0), -25); // the file's north-western point, one column east
    EXPECT_EQ(g.Height(6, 4), 515);
}

// Under a window manager the caption stands beside the title bar's buttons.
TEST(ImportDialogs, EachIsWideEnoughForItsTitle) {
    TImportForm digital;
    TPGMImportForm greymap;
    TBMPImportForm bmp;
    for (QDialog* d : std::initializer_list<QDialog*>{&digital, &greymap, &bmp}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->show();
        QCoreApplication::processEvents();
        QFont title = d->font();
        title.setBold(true);
        // The dialog must be wider than its title in bold plus 100 pixels, leaving room for the
        // title bar's buttons.
        EXPECT_GT(d->width(), QFontMetrics(title).horizontalAdvance(d->windowTitle()) + 100);
        d->hide();
    }
}

TEST_F(EditorWindow, QuestionsThatClearDefaultToNo) {
    form.FormShow();
    form.Grid().At(2, 2).Water = true;
    form.Grid().SetHeight(1, 1, 50.0);
    // Each clearing command runs with no answer scripted. Its single question must default to No,
    // and afterwards the water and the height are still there.
    for (const std::function<void()>& ask : std::initializer_list<std::function<void()>>{
             [&] { form.RemoveWaterMenuItemClick(); }, [&] { form.ClearAllMenuItemClick(); },
             [&] { form.ClearProjectMenuItemClick(); }}) {
        o4ui::TScriptedUi ui;
        ask();
        ASSERT_EQ(ui.Requests.size(), 1u);
        EXPECT_EQ(ui.Requests[0].DefaultButton, o4ui::mbNo) << ui.Requests[0].Text.toStdString();
    }
    EXPECT_TRUE(form.Grid().At(2, 2).Water);
    EXPECT_EQ(form.Grid().Height(1, 1), 50.0);
}

namespace {
// The editor shown and active, with a new map zoomed larger than its scroll box.
void ShowAMapLargerThanItsBox(TFo3LandformMain& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(form.CreateNewGrid(257, 257, 30.0, 30.0));
    form.ForceRedraw();
    // Three zoom-ins from zoom 1 reach zoom 4, drawn at 257 * 4 pixels across, which is larger
    // than the scroll box.
    for (int k = 0; k < 3; ++k) form.ZoomInButton->trigger();
}

// The tool-bar button that shows Action.
QToolButton* ButtonOf(QAction* action) {
    // Returns the first QToolButton among the action's associated objects, or nullptr when no tool
    // bar shows the action.
    for (QObject* o : action->associatedObjects())
        if (auto* b = qobject_cast<QToolButton*>(o)) return b;
    return nullptr;
}
} // namespace

// Every tool is chosen by keyboard alone: its button is in the Tab order and
// Space presses it; the map takes the focus and scrolls with the arrow keys.
TEST_F(EditorWindow, ToolsAndTheMapWorkByKeyboard) {
    // ASSERT_NO_FATAL_FAILURE ends this test if an ASSERT inside the helper failed.
    ASSERT_NO_FATAL_FAILURE(ShowAMapLargerThanItsBox(form));
    QCoreApplication::processEvents();

    // The widgets Tab reaches, once round the window.
    form.SpotToolButton->setChecked(true);
    ButtonOf(form.SpotToolButton)->setFocus();
    const QList<QWidget*> reached = o4test::TabRound(200);
    const struct {
        QAction* Button;
        TEditTool Tool;
    } tools[] = {{form.DefHeightToolButton, etDefaultHeight}, {form.LevelToolButton, etLevelArea},
                 {form.FloodToolButton, etFlood},             {form.InterToolButton, etInterpolate},
                 {form.SpotToolButton, etSpotHeight}};
    for (const auto& t : tools) {
        QToolButton* b = ButtonOf(t.Button);
        ASSERT_NE(b, nullptr) << t.Button->text().toStdString();
        EXPECT_TRUE(reached.contains(b)) << t.Button->text().toStdString();
        b->setFocus();
        // Space on the focused button picks its tool, the same as a click.
        QTest::keyClick(b, Qt::Key_Space);
        EXPECT_EQ(form.LandformMap->CurrentTool, t.Tool) << t.Button->text().toStdString();
    }
    for (QAction* a : {form.ZoomInButton, form.ZoomOutButton})
        EXPECT_TRUE(reached.contains(ButtonOf(a))) << a->text().toStdString();
    ASSERT_TRUE(reached.contains(form.LandformMap));

    form.LandformMap->setFocus();
    QScrollBar* across = form.CanvasScrollBox->horizontalScrollBar();
    QScrollBar* down = form.CanvasScrollBox->verticalScrollBar();
    // A horizontal scroll maximum above 0 shows that the zoomed map is larger than its box. The
    // message prints the sizes if it is not.
    ASSERT_GT(across->maximum(), 0) << form.LandformMap->width() << " in " << form.CanvasScrollBox->viewport()->width() << " zoom " << form.LandformMap->Zoom;
    ASSERT_GT(down->maximum(), 0);
    const struct {
        Qt::Key Key;
        int Across, Down; // the sign of the change
    } keys[] = {{Qt::Key_Right, 1, 0}, {Qt::Key_Down, 0, 1}, {Qt::Key_Left, -1, 0}, {Qt::Key_Up, 0, -1}};
    for (const auto& k : keys) {
        const int x = across->value(), y = down->value();
        QTest::keyClick(form.LandformMap, k.Key);
        // (a > b) - (a < b) is the sign of the change, 1, 0 or -1, compared with the direction
        // each arrow key should scroll.
        EXPECT_EQ((across->value() > x) - (across->value() < x), k.Across) << k.Key;
        EXPECT_EQ((down->value() > y) - (down->value() < y), k.Down) << k.Key;
        EXPECT_EQ(QApplication::focusWidget(), form.LandformMap);
    }
    form.hide();
}

// Return typed into a side-bar field presses no button: the window names no
// default button, so it must not open the help guide or the background picker.
TEST_F(EditorWindow, ReturnInAFieldPressesNoButton) {
    form.show();
    QApplication::setActiveWindow(&form);
    // ExpectReturnPressesNoButton types Return into the window's fields. The hidden help guide
    // shows no button was pressed.
    o4test::ExpectReturnPressesNoButton(&form, "height-field editor");
    EXPECT_FALSE(form.HelpGuide()->isVisible());
    form.hide();
}

namespace {
// The map as it stands on screen: the part in sight of its scroll box.
QImage MapInSight(TDefineNet* map) {
    // processEvents completes pending paints before the part of the map in sight is grabbed.
    QCoreApplication::processEvents();
    return map->grab(map->visibleRegion().boundingRect()).toImage();
}
} // namespace

// With the keyboard's focus the map shows a focus frame round the part in
// sight, also after scrolling; the Menu key and Shift+F10 open the popup menu
// of the selected object, as the right button does.
TEST_F(EditorWindow, TheMapShowsItsFocusAndOpensItsMenuByKeyboard) {
    ASSERT_NO_FATAL_FAILURE(ShowAMapLargerThanItsBox(form));
    TDefineNet* map = form.LandformMap;
    // Walks back along the focus chain to the nearest visible widget that takes Tab focus, so a
    // Tab from it lands on the map.
    QWidget* before = map->previousInFocusChain();
    while (before != map && !(before->focusPolicy() & Qt::TabFocus && before->isVisible()))
        before = before->previousInFocusChain();
    ASSERT_NE(before, map);

    // Key_unknown means no scroll. Right and Down first scroll the map, then hand the focus back
    // before the Tab.
    for (const Qt::Key scroll : {Qt::Key_unknown, Qt::Key_Right, Qt::Key_Down}) {
        before->setFocus(Qt::TabFocusReason);
        if (scroll != Qt::Key_unknown) {
            // The map needs the focus for the arrow key to scroll it. Focus then returns to the
            // widget before it.
            map->setFocus(Qt::TabFocusReason);
            QTest::keyClick(map, scroll);
            before->setFocus(Qt::TabFocusReason);
        }
        const QImage unfocused = MapInSight(map);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), map);
        const QImage focused = MapInSight(map);
        ASSERT_EQ(focused.size(), unfocused.size());
        EXPECT_NE(focused, unfocused) << "no focus frame after key " << scroll;
        // A frame only: the map's colours within stay as they are.
        const QPoint middle = focused.rect().center();
        // The centre pixel must match with and without focus, so the focus shows as a frame and
        // not as a tint.
        EXPECT_EQ(focused.pixel(middle), unfocused.pixel(middle)) << "the map tinted after key " << scroll;
    }

    // SendPopupMenuMsg(true, skPolygon) reports a selected polygon, as a right click on one would.
    map->SendPopupMenuMsg(true, skPolygon);
    ASSERT_EQ(map->PopupMenu, form.SelectPolyPopupMenu);
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    } keys[] = {{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& k : keys) {
        QTest::keyClick(map, k.Key, k.Modifiers);
        EXPECT_TRUE(form.SelectPolyPopupMenu->isVisible()) << k.Key;
        form.SelectPolyPopupMenu->hide();
    }
    map->SendPopupMenuMsg(false, skPolygon); // nothing selected: no menu
    QTest::keyClick(map, Qt::Key_Menu);
    EXPECT_FALSE(form.SelectPolyPopupMenu->isVisible());
    form.hide();
}
// Tab stops only where the focus can be seen: on controls, never on the tool
// bar's separators or on a scroll box round controls or round the map.
TEST_F(EditorWindow, TabStopsOnlyWhereTheFocusShows) {
    form.show();
    QApplication::setActiveWindow(&form);
    ButtonOf(form.SpotToolButton)->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> reached = o4test::TabRound(200);
    for (QWidget* w : reached) {
        // Any widget whose parent is a tool bar must be a tool button, and no scroll area may be
        // reached at all.
        const bool inToolBar = qobject_cast<QToolBar*>(w->parentWidget());
        EXPECT_FALSE(inToolBar && !qobject_cast<QToolButton*>(w)) << w->metaObject()->className();
        EXPECT_EQ(qobject_cast<QScrollArea*>(w), nullptr) << w->objectName().toStdString();
    }
    EXPECT_TRUE(reached.contains(form.LandformMap));
    EXPECT_TRUE(reached.contains(form.MaxHeightSpin));
    form.hide();
}
