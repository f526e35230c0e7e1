// Atmosphere, cloud, water and fractal surface editors on the template project.
#include "app/editors/o3atmospheremain.h"
#include "app/editors/o3cloudsmain.h"
#include "app/editors/o3dbcontrols.h"
#include "app/editors/o3fractalmain.h"
#include "app/editors/o3layersmain.h"
#include "app/editors/o3vegetationmain.h"
#include "app/editors/o3watermain.h"
#include "app/mainwindow/o4main.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DbFaults.h"
#include "tests/support/FocusShown.h"
#include "view3d/render/dialog/RenderDialogSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using o4db::TDataSetState;
using o4db::TffQuery;
using o4db::TffTable;
using o4ui::TScriptedUi;

namespace {

// A column of project 0's row as stored in the database.
QVariant Stored(const QString& table, const QString& column, const QString& where = QString()) {
    // Appends the extra clause as raw SQL after the project filter, so callers pass it starting
    // with "and", for example "and intSurfaceID = 2". Only the first selected column of the first
    // row is read.
    TffQuery q(QStringLiteral("select %1 from %2 where TID = 0 %3").arg(column, table, where));
    q.Open();
    // An invalid QVariant means no row matched, which the removal tests use to prove a surface row
    // is gone.
    return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
}

// Counts every surface row of project 0, whether or not the tree shows it.
int CountSurfaces() {
    TffQuery q(QStringLiteral("select count(*) from tblFractalLayer where TID = 0"));
    q.Open();
    return q.Fields(0).AsInteger();
}

// Writes the row through a separate table object, so the main window's cursor has not seen it yet.
void InsertSurface(int id, int parent, const QString& name) {
    TffTable t("tblFractalLayer");
    t.Open();
    t.Append();
    t.FieldByName("TID").SetAsInteger(0);
    t.FieldByName("intSurfaceID").SetAsInteger(id);
    t.FieldByName("intParentID").SetAsInteger(parent);
    t.FieldByName("strSurfaceName").SetAsString(name);
    t.Post();
    // The refresh lets the fractal form, when it is next shown, build its tree from the new row as
    // well.
    TFO4Main::Instance()->ffTblFractalLayer->Refresh();
}

// The point of the picker's disc that gives the wanted azimuth (and some altitude).
QPoint PointFor(o4::THemisphere& picker, int wantedAzimuth) {
    // Scans row by row from the top left and returns the first pixel whose angles have the wanted
    // azimuth, so the point found is the same on every run.
    for (int y = 0; y < picker.height(); ++y)
        for (int x = 0; x < picker.width(); ++x) {
            int az = 0, alt = 0;
            if (picker.AnglesAt(x, y, az, alt) && az == wantedAzimuth) return {x, y};
        }
    // No pixel gives that azimuth; each caller asserts that x is not negative before using the
    // point.
    return {-1, -1};
}

// Each test gets a fresh main window over the template project, with the scene cursors narrowed to
// project 0.
class SceneEditors : public ::testing::Test {
protected:
    void SetUp() override {
        Main = std::make_unique<TFO4Main>(QStringList{});
        // A fatal failure here stops the test before its body runs, so no test goes on against a
        // database that failed to open.
        ASSERT_FALSE(Main->DatabaseFailed);
        // The project's scene rows, as loading the template project leaves them.
        for (TffTable* t : {Main->ffTblFractal.get(), Main->ffTblFractalLayer.get(), Main->ffTblAtmosphere.get(),
                            Main->ffTblCloud.get(), Main->ffTblWater.get()}) {
            // An open cursor is closed first, so each one is reopened with the filter already set.
            if (t->Active()) t->Close();
            t->SetFilter("TID = 0");
            t->SetFiltered(true);
            t->Open();
        }
    }
    // Destroying the main window after each test keeps one test's cursors and edits out of the
    // next.
    void TearDown() override { Main.reset(); }
    // The layer and plant rows of project 0, for their editors.
    void OpenLayersAndPlants() {
        // Only the layer and vegetation editors need these two tables, so only the tests that open
        // those editors call this.
        for (TffTable* t : {Main->ffTblTerrain.get(), Main->ffTblVegetation.get()}) {
            if (t->Active()) t->Close();
            t->SetFilter("TID = 0");
            t->SetFiltered(true);
            t->Open();
        }
        // Sets the current project to 0, matching the filter on the two tables.
        Main->CurrentTID = 0;
    }
    // Owned by the fixture; every editor in these tests reads and posts through this window's
    // cursors.
    std::unique_ptr<TFO4Main> Main;
};

// ---------------------------------------------------------------------------
// Atmosphere

TEST_F(SceneEditors, AtmosphereShowsTheRowAndPostsUserChangesOnClose) {
    {
        // The angles are set with decimals, so the test can see how the picker rounds them and
        // that showing writes nothing back.
        TffQuery q("update tblAtmosphere set dblLightAzimuth = 123.4, dblLightAltitude = 33.6 where TID = 0");
        q.ExecSQL();
        Main->ffTblAtmosphere->Refresh();
    }
    TFo3Atmosphere f;
    f.show();
    // The values expected here are the template project's, except for the two angles set just
    // above.
    EXPECT_DOUBLE_EQ(f.ESBDbFloatSpinEditDiffuse->value(), 0.92);
    EXPECT_DOUBLE_EQ(f.ESBDbFloatSpinEditFloor->value(), -100);
    EXPECT_EQ(f.ESBDbIntSpinEditSkyDisplacement->value(), -50);
    EXPECT_EQ(f.SkyColorButton->FaceColor(), 0xFFA382u);
    EXPECT_EQ(f.DecayButton->FaceColor(), 0xFF8240u);
    // The picker rounds to the nearest degree: 123.4 shows as 123 and 33.6 as 34, while the row
    // keeps the decimals.
    EXPECT_EQ(f.LightHemisphere->Azimuth(), 123);
    EXPECT_EQ(f.LightHemisphere->Altitude(), 34);
    // Showing leaves the row as it was: no rounded angles written back.
    EXPECT_EQ(Main->ffTblAtmosphere->State(), TDataSetState::dsBrowse);

    // These two edits only put the cursor into edit mode; the stored row changes when Close is
    // pressed.
    f.ESBDbFloatSpinEditAmbient->setValue(1.25);
    f.ESBDbIntSpinEditSkyDisplacement->setValue(300);
    EXPECT_DOUBLE_EQ(f.ESBDbFloatSpinEditAmbient->value(), 1.25);
    EXPECT_EQ(Main->ffTblAtmosphere->State(), TDataSetState::dsEdit);
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblAmbient").toDouble(), 0.35); // not yet posted
    // Close posts the pending edits and ends the dialog with mrOk.
    f.ButtonCloseClick();
    EXPECT_EQ(f.result(), o4ui::mrOk);
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblAmbient").toDouble(), 1.25);
    EXPECT_EQ(Stored("tblAtmosphere", "lngSkyDisplacement").toInt(), 300);
    // The azimuth was never edited, so Close stores it with its decimals rather than the picker's
    // rounded 123.
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAzimuth").toDouble(), 123.4);
}

// The angle fields keep their decimals while the picker shows them rounded: 100.6 shows as 101 and
// 12.4 as 12.
TEST_F(SceneEditors, AtmosphereAngleEditsMoveThePickerAndKeepTheirDecimals) {
    TFo3Atmosphere f;
    f.show();
    f.ESBDbFloatSpinEditAzimuth->setValue(100.6);
    EXPECT_EQ(f.LightHemisphere->Azimuth(), 101);
    f.ESBDbFloatSpinEditAltitude->setValue(12.4);
    EXPECT_EQ(f.LightHemisphere->Altitude(), 12);
    f.ButtonCloseClick();
    // After Close the row holds the typed values, not the picker's rounded degrees.
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAzimuth").toDouble(), 100.6);
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAltitude").toDouble(), 12.4);
}

// A click on the picker's disc sets the sun's angles in the cursor and in the azimuth field
// together.
TEST_F(SceneEditors, AtmospherePickerDragWritesTheSunAngles) {
    TFo3Atmosphere f;
    f.show();
    // Uses a real pixel that gives 90 degrees, so the click lands where the picker can resolve
    // angles.
    const QPoint p = PointFor(*f.LightHemisphere, 90);
    ASSERT_GE(p.x(), 0);
    int az = 0, alt = 0;
    // The click is sent only after this check confirms the point lies on the disc.
    ASSERT_TRUE(f.LightHemisphere->AnglesAt(p.x(), p.y(), az, alt));
    // A press followed by a release at the same point is enough to set both angles.
    QTest::mousePress(f.LightHemisphere, Qt::LeftButton, {}, p);
    QTest::mouseRelease(f.LightHemisphere, Qt::LeftButton, {}, p);
    EXPECT_EQ(f.LightHemisphere->Azimuth(), 90);
    // The cursor's value is checked before Close, so the drag has already written the angles into
    // the row being edited.
    EXPECT_DOUBLE_EQ(Main->ffTblAtmosphere->FieldByName("dblLightAzimuth").AsFloat(), 90);
    EXPECT_DOUBLE_EQ(Main->ffTblAtmosphere->FieldByName("dblLightAltitude").AsFloat(),
                     f.LightHemisphere->Altitude());
    EXPECT_DOUBLE_EQ(f.ESBDbFloatSpinEditAzimuth->value(), 90);
    f.ButtonCloseClick();
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAzimuth").toDouble(), 90);
}

// The colour dialog opens on the button's current colour; a chosen colour is posted at once, and a
// cancelled dialog leaves the row unchanged.
TEST_F(SceneEditors, AtmosphereColourStartsAtTheButtonsAndIsPostedAtOnce) {
    TFo3Atmosphere f;
    f.show();
    {
        TScriptedUi ui; // cancelled: nothing changes
        f.FogColorButtonClick();
        ASSERT_EQ(ui.Requests.size(), 1u);
        // The single request carries the fog button's colour as the dialog's starting value.
        EXPECT_EQ(ui.Requests[0].Color, 0xFFF7F7u);
    }
    EXPECT_EQ(Main->ffTblAtmosphere->State(), TDataSetState::dsBrowse);
    TScriptedUi ui;
    // A scripted answer stands for the user choosing this colour in the dialog.
    ui.AnswerColor(0x123456);
    f.FogColorButtonClick();
    EXPECT_EQ(f.FogColorButton->FaceColor(), 0x123456u);
    // The cursor is back in browse mode right after the pick, so the colour has been posted
    // without Close.
    EXPECT_EQ(Main->ffTblAtmosphere->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored("tblAtmosphere", "lngFogColor").toInt(), 0x123456);
}

// The editors store a colour picked by keys alike: posted at once, with the
// row's other edits; one the database refuses stays in the window with those
// edits, the button showing it, a box says so, and "Close" stores them all
// once the database takes them.
TEST_F(SceneEditors, ColoursArePostedAtOnceAndARefusedOneIsKeptToTryAgain) {
    // The layer and vegetation editors in the table below need their cursors open on project 0.
    OpenLayersAndPlants();
    // Each case names one editor, its colour column and a numeric field whose pending edit must be
    // posted or kept together with the colour.
    struct TCase {
        const char* Table;
        const char* Column;
        const char* Key; // the row's key column, none for a project's one row
        // Each case builds a new dialog, so no state passes from one editor to the next.
        std::function<std::unique_ptr<QDialog>()> Make;
        // The button and field getters cast the generic dialog back to the case's own editor type.
        std::function<o4::THemisphereButton*(QDialog&)> Button;
        std::function<o4::TDBSpinEdit*(QDialog&)> Field; // an edit pending when the colour is picked
        const char* FieldColumn;
    };
    // Six editors, each checked through the same three phases: the colour is taken, then refused,
    // then stored on Close.
    const TCase cases[] = {
        {"tblAtmosphere", "lngSkyColor", nullptr, [] { return std::make_unique<TFo3Atmosphere>(); },
         [](QDialog& f) { return static_cast<TFo3Atmosphere&>(f).SkyColorButton; },
         [](QDialog& f) { return static_cast<TFo3Atmosphere&>(f).ESBDbFloatSpinEditAmbient; }, "dblAmbient"},
        {"tblCloud", "lngCloudColor2", nullptr, [] { return std::make_unique<TFo3Clouds>(); },
         [](QDialog& f) { return static_cast<TFo3Clouds&>(f).CloudColor2Button; },
         [](QDialog& f) { return static_cast<TFo3Clouds&>(f).ESBDbFloatSpinEditDensity; }, "dblDensity"},
        {"tblWater", "lngPrimaryColor", nullptr, [] { return std::make_unique<TFo3water>(); },
         [](QDialog& f) { return static_cast<TFo3water&>(f).WaterPrimaryButton; },
         [](QDialog& f) { return static_cast<TFo3water&>(f).ESBDbFloatSpinEditWaveLength; }, "dblWaveLength"},
        {"tblFractalLayer", "lngPrimaryColor", "intSurfaceID", [] { return std::make_unique<TFo3fractal>(); },
         [](QDialog& f) { return static_cast<TFo3fractal&>(f).PrimaryColorButton; },
         [](QDialog& f) { return static_cast<TFo3fractal&>(f).ESBDbFloatSpinEditShininess; }, "dblShininess"},
        {"tblTerrainLayer", "lngSecondaryColor", "intLayerID", [] { return std::make_unique<TFo3Layers>(); },
         [](QDialog& f) { return static_cast<TFo3Layers&>(f).SecondaryColorButton; },
         [](QDialog& f) { return static_cast<TFo3Layers&>(f).DBSpinEditLineWidth; }, "dblLineWidth"},
        {"tblVegetation", "lngColor03", "intVegetationID", [] { return std::make_unique<TF3oVegetation>(); },
         [](QDialog& f) { return static_cast<TF3oVegetation&>(f).Color[3]; },
         [](QDialog& f) { return static_cast<TF3oVegetation&>(f).ESBDbFloatSpinEditHue; }, "dblHueVariability"},
    };
    // SCOPED_TRACE adds the table name to any failure inside the loop.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        std::unique_ptr<QDialog> f = c.Make();
        f->show();
        // Making the dialog the active window lets the key clicks below reach the focused control.
        QApplication::setActiveWindow(f.get());
        o4::THemisphereButton* button = c.Button(*f);
        o4::TDBSpinEdit* field = c.Field(*f);
        // Focuses the field, selects all its text with Ctrl+A and types over it, the way a user
        // replaces a value.
        const auto type = [&](const char* text) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QString::fromLatin1(text));
        };
        // Scripts the colour answer first, then presses Space on the focused button so the dialog
        // opens through the keyboard.
        const auto pick = [&](uint32_t colour, TScriptedUi& ui) {
            ui.AnswerColor(colour);
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        };
        // The field's data source is the cursor both the field and the colour button write into.
        o4db::TDataSet* cursor = field->DataLink.DataSource();
        ASSERT_FALSE(cursor->IsEmpty());
        // Multi-row tables need the current row's key to read back the right row, for example "and
        // intSurfaceID = 2"; tables holding one row per project need no clause.
        const QString row =
            c.Key ? QStringLiteral("and %1 = %2").arg(c.Key).arg(cursor->FieldByName(c.Key).AsInteger()) : QString();

        // Taken: the colour and the pending edit are stored at once.
        {
            // A typed value leaves the cursor in edit mode, so the colour pick that follows has a
            // pending edit to carry along.
            type("0.5");
            ASSERT_EQ(cursor->State(), TDataSetState::dsEdit);
            TScriptedUi ui;
            pick(0x405060, ui);
            // No error box appears, and the single post stores both the colour and 0.5.
            EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError), QStringList());
        }
        EXPECT_EQ(cursor->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(button->FaceColor(), 0x405060u);
        EXPECT_EQ(Stored(c.Table, c.Column, row).toInt(), 0x405060);
        EXPECT_DOUBLE_EQ(Stored(c.Table, c.FieldColumn, row).toDouble(), 0.5);

        // Refused: the colour and the typed value stay in the window, not stored.
        o4test::RefuseStatements("no_update", "before", "update", c.Table, "refused");
        {
            // From here the database refuses updates to this table with the cause "refused", until
            // the refusal is dropped after this phase.
            type("0.3");
            TScriptedUi ui;
            pick(0x102030, ui);
            const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
            // On failure, every text shown is printed so the wrong box can be seen.
            ASSERT_EQ(boxes.size(), 1) << ui.Texts().join('|').toStdString();
            // The box begins with the colour sentence followed by the shared kept-change text, and
            // it must also carry the database's cause.
            EXPECT_TRUE(boxes[0].startsWith("The colour could not be stored. " + o4::KeptChangeText()))
                << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("refused")) << boxes[0].toStdString();
        }
        // After the refusal the cursor stays in edit mode, holding both the colour and 0.3, while
        // the stored row still has the taken values.
        EXPECT_EQ(cursor->State(), TDataSetState::dsEdit);
        EXPECT_EQ(button->FaceColor(), 0x102030u);
        EXPECT_EQ(cursor->FieldByName(c.Column).AsInteger(), 0x102030);
        EXPECT_DOUBLE_EQ(field->value(), 0.3);
        EXPECT_DOUBLE_EQ(cursor->FieldByName(c.FieldColumn).AsFloat(), 0.3);
        // The stored values are still the first phase's 0x405060 and 0.5, so nothing of the
        // refused post reached the database.
        EXPECT_EQ(Stored(c.Table, c.Column, row).toInt(), 0x405060);
        EXPECT_DOUBLE_EQ(Stored(c.Table, c.FieldColumn, row).toDouble(), 0.5);

        // The database takes them again: "Close" stores both.
        o4test::DropRefusal("no_update", c.Table);
        {
            TScriptedUi ui;
            // Closing the window once the refusal is dropped posts the kept edits, and shows no
            // box at all.
            f->close();
            EXPECT_EQ(ui.Texts(), QStringList());
        }
        // The window closed, and both kept values are now stored.
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(cursor->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Stored(c.Table, c.Column, row).toInt(), 0x102030);
        EXPECT_DOUBLE_EQ(Stored(c.Table, c.FieldColumn, row).toDouble(), 0.3);
    }
}

// Each preset writes fixed colours and values; the columns a preset does not vary are checked
// against the same number for all four.
TEST_F(SceneEditors, AtmospherePresetsWriteTheirValues) {
    struct Case {
        int Item;
        uint32_t Sun, Sky, Horizon, Fog, Decay;
        double Ambient, Blueing, Glowing, FogDensity, Distance;
    };
    // The row lists item, sun, sky, horizon, fog and decay colours, then ambient, blueing,
    // glowing, fog density and distance.
    const Case cases[] = {
        {0, 0xECFFFF, 0xFF4646, 0xFFCCCC, 0xFFF4F4, 0xFFCCCC, 0.05, 0.8, 1.0, 0.13, 250},
        {1, 0xECFFFF, 0xF17333, 0xFF7777, 0xFFF4F4, 0xFFCCCC, 0.35, 0.4, 0.8, 0.05, 250},
        {2, 0xECFFFF, 0x3C0000, 0xFF1717, 0xFFD5D5, 0xFF9B9B, 0.35, 0.6, 0.4, 0.03, 300},
        {3, 0x046DFB, 0xC60000, 0x0080FF, 0xFFF4F4, 0x0449D9, 0.05, 0.8, 1.0, 0.13, 250},
    };
    // One form is reused for every preset, so each pass also checks that a second Apply overwrites
    // the first.
    TFo3Atmosphere f;
    f.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Item);
        // Other values first, so each preset has something to overwrite.
        Main->ffTblAtmosphere->Edit();
        // Filler values unlike any preset value, so every checked column must have been written by
        // Apply.
        for (const char* column : {"dblDiffuse", "dblAmbient", "dblBlueing", "dblGlowing", "dblGlowIntensity",
                                   "dblShadowDepth", "dblFogDensity", "dblMistHeight"})
            Main->ffTblAtmosphere->FieldByName(column).SetAsFloat(0.777);
        for (const char* column : {"dblCeiling", "dblFloor", "dblDistance", "dblInfinity", "dblLightAzimuth",
                                   "dblLightAltitude"})
            Main->ffTblAtmosphere->FieldByName(column).SetAsFloat(7.5);
        for (const char* column : {"lngSkyDisplacement", "lngSkyColor", "lngFogColor"})
            Main->ffTblAtmosphere->FieldByName(column).SetAsInteger(7);
        // Posting puts the cursor back in browse mode before the controls are read again.
        Main->ffTblAtmosphere->Post();
        // Reloads the controls, so the form shows the filler values and not those of the last
        // preset.
        f.RefreshControls();

        // Selecting an item alone changes nothing; Apply writes the preset.
        f.QuickSettingsCombo->setCurrentIndex(c.Item);
        // Close follows, so what is checked is the stored row, not only the cursor.
        f.JvHTBApplyClick();
        f.ButtonCloseClick();
        // Only these five colours and the five values in the table differ between the presets.
        EXPECT_EQ(Stored("tblAtmosphere", "lngPrimaryLightColor").toUInt(), c.Sun);
        EXPECT_EQ(Stored("tblAtmosphere", "lngSkyColor").toUInt(), c.Sky);
        EXPECT_EQ(Stored("tblAtmosphere", "lngHorizonColor").toUInt(), c.Horizon);
        EXPECT_EQ(Stored("tblAtmosphere", "lngFogColor").toUInt(), c.Fog);
        EXPECT_EQ(Stored("tblAtmosphere", "lngDecayColor").toUInt(), c.Decay);
        EXPECT_EQ(f.SkyColorButton->FaceColor(), c.Sky);
        // Diffuse, glow intensity, shadow depth, mist height, ceiling, floor, infinity and sky
        // displacement come out the same for every preset.
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblDiffuse").toDouble(), 0.92);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblAmbient").toDouble(), c.Ambient);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblBlueing").toDouble(), c.Blueing);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblGlowing").toDouble(), c.Glowing);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblGlowIntensity").toDouble(), 0.2);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblShadowDepth").toDouble(), 0.5);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblFogDensity").toDouble(), c.FogDensity);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblMistHeight").toDouble(), 0.1);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblCeiling").toDouble(), 200);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblFloor").toDouble(), -100);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblDistance").toDouble(), c.Distance);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblInfinity").toDouble(), 10000);
        EXPECT_EQ(Stored("tblAtmosphere", "lngSkyDisplacement").toInt(), -50);
        // Every preset sets the sun to altitude 70 and azimuth 220, and the picker follows those
        // whole degrees.
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAltitude").toDouble(), 70);
        EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAzimuth").toDouble(), 220);
        EXPECT_EQ(f.LightHemisphere->Azimuth(), 220);
        EXPECT_EQ(f.LightHemisphere->Altitude(), 70);
    }
}

// Apply with no item chosen leaves the row as it was.
TEST_F(SceneEditors, AtmosphereApplyWithoutPresetChangesNothing) {
    TFo3Atmosphere f;
    f.show();
    // A freshly shown form has no preset chosen, which this test needs.
    ASSERT_EQ(f.QuickSettingsCombo->currentIndex(), -1);
    Main->ffTblAtmosphere->Edit();
    Main->ffTblAtmosphere->FieldByName("lngSkyColor").SetAsInteger(7);
    Main->ffTblAtmosphere->Post();
    // With the index at -1, Apply writes nothing, so the sky colour keeps its 7.
    f.JvHTBApplyClick();
    f.ButtonCloseClick();
    EXPECT_EQ(Stored("tblAtmosphere", "lngSkyColor").toInt(), 7);
    // The azimuth is still the template's 220.
    EXPECT_DOUBLE_EQ(Stored("tblAtmosphere", "dblLightAzimuth").toDouble(), 220);
}

// ---------------------------------------------------------------------------
// Clouds

TEST_F(SceneEditors, CloudsShowTheRowAndPostHeightAndColoursAtOnce) {
    {
        // The height is set with a decimal, so the test can check that the bar rounds it and that
        // showing writes nothing back.
        TffQuery q("update tblCloud set dblHeight = 62.4 where TID = 0");
        q.ExecSQL();
        Main->ffTblCloud->Refresh();
    }
    TFo3Clouds f;
    f.show();
    EXPECT_TRUE(f.ESBDbCheckBoxDrawClouds->isChecked());
    EXPECT_DOUBLE_EQ(f.ESBDbFloatSpinEditCover->value(), 40);
    // The bar shows the height less 40: 62.4 gives 22.4, shown as 22.
    EXPECT_EQ(f.HeightTrackBar->value(), 22);
    EXPECT_EQ(f.CloudColor2Button->FaceColor(), 0xB4A8A0u);
    EXPECT_EQ(Main->ffTblCloud->State(), TDataSetState::dsBrowse);
    EXPECT_DOUBLE_EQ(Stored("tblCloud", "dblHeight").toDouble(), 62.4);

    // Each position stores 40 more as the height: 0 stores 40, 50 stores 90, 13 stores 53.
    for (const auto& [position, height] : {std::pair{0, 40.0}, std::pair{50, 90.0}, std::pair{13, 53.0}}) {
        f.HeightTrackBar->setValue(position);
        // The cursor is already back in browse mode, so moving the bar posts the height at once.
        EXPECT_EQ(Main->ffTblCloud->State(), TDataSetState::dsBrowse);
        EXPECT_DOUBLE_EQ(Stored("tblCloud", "dblHeight").toDouble(), height) << position;
    }
    TScriptedUi ui;
    ui.AnswerColor(0x010203);
    // The first cloud colour is posted at once, as the second is in the colour test above.
    f.CloudColor1ButtonClick();
    EXPECT_EQ(Stored("tblCloud", "lngCloudColor1").toInt(), 0x010203);
    EXPECT_EQ(f.CloudColor1Button->FaceColor(), 0x010203u);

    // The check box and the offset are only pending edits until Close stores them.
    f.ESBDbCheckBoxDrawClouds->setChecked(false);
    f.ESBDbFloatSpinEditYOffset->setValue(-1234.5);
    f.ButtonCloseClick();
    EXPECT_FALSE(Stored("tblCloud", "boolDraw").toBool());
    EXPECT_DOUBLE_EQ(Stored("tblCloud", "dblYOffset").toDouble(), -1234.5);
}

// A stored height the bar cannot show stays as it is when the form is shown and then closed.
TEST_F(SceneEditors, CloudsShowingAnOutOfRangeHeightKeepsIt) {
    {
        TffQuery q("update tblCloud set dblHeight = 25 where TID = 0");
        q.ExecSQL();
        Main->ffTblCloud->Refresh();
    }
    TFo3Clouds f;
    f.show(); // a height of 25 lies below the bar's range
    // A height of 25 would be position -15, so the bar sits at its lowest position, 0.
    EXPECT_EQ(f.HeightTrackBar->value(), 0);
    f.ButtonCloseClick();
    // Close does not write the bar's position back, so 25 survives.
    EXPECT_DOUBLE_EQ(Stored("tblCloud", "dblHeight").toDouble(), 25);
}

// ---------------------------------------------------------------------------
// Water

TEST_F(SceneEditors, WaterShowsTheRowAndPostsChanges) {
    // Showing the water form puts the wave picker's altitude at 90 and its azimuth at the row's
    // wind direction.
    TFo3water f;
    // An altitude set before the form is shown is replaced by 90 when it shows.
    f.WaveDirectionHemisphere->SetAltitude(10);
    f.show();
    // Showing reset the 10 set above to 90.
    EXPECT_EQ(f.WaveDirectionHemisphere->Altitude(), 90);
    EXPECT_EQ(f.WaveDirectionHemisphere->Azimuth(), 45);
    EXPECT_EQ(f.WaterPrimaryButton->FaceColor(), 0x804020u);
    EXPECT_DOUBLE_EQ(f.ESBDbFloatSpinEditFrequency->value(), 0.1);
    EXPECT_EQ(f.ESBDbIntSpinEditGPlaneSeed->value(), 4321);
    EXPECT_EQ(Main->ffTblWater->State(), TDataSetState::dsBrowse);
    // Hiding and showing again resets the altitude once more, so each showing sets it, not only
    // the first.
    f.hide();
    f.WaveDirectionHemisphere->SetAltitude(20);
    f.show();
    EXPECT_EQ(f.WaveDirectionHemisphere->Altitude(), 90);

    // A click at 270 degrees on the wave picker stores the wind direction at once.
    const QPoint p = PointFor(*f.WaveDirectionHemisphere, 270);
    ASSERT_GE(p.x(), 0);
    QTest::mousePress(f.WaveDirectionHemisphere, Qt::LeftButton, {}, p);
    QTest::mouseRelease(f.WaveDirectionHemisphere, Qt::LeftButton, {}, p);
    // The cursor is in browse mode right after the click, so the direction was posted without
    // Close.
    EXPECT_EQ(Main->ffTblWater->State(), TDataSetState::dsBrowse);
    EXPECT_DOUBLE_EQ(Stored("tblWater", "dblWindDirection").toDouble(), 270);

    TScriptedUi ui;
    ui.AnswerColor(0x0A0B0C);
    // A picked secondary colour is posted at once, like the atmosphere colours.
    f.WaterSecondaryButtonClick();
    EXPECT_EQ(Stored("tblWater", "lngSecondaryColor").toInt(), 0x0A0B0C);

    f.ESBDbFloatSpinEditRoughness->setValue(12.34);
    f.ESBDbIntSpinEditGPlaneSeed->setValue(99);
    // Before Close the stored roughness is still the template's 1; the typed 12.34 is pending.
    EXPECT_DOUBLE_EQ(Stored("tblWater", "dblRoughness").toDouble(), 1);
    f.ButtonCloseClick();
    EXPECT_DOUBLE_EQ(Stored("tblWater", "dblRoughness").toDouble(), 12.34);
    EXPECT_EQ(Stored("tblWater", "intWaterSeed").toInt(), 99);
}

// ---------------------------------------------------------------------------
// Numbers typed into the fields

// Text typed with real keys over what Field shows, then "Close".
template <class Form>
std::function<QString(const char*)> TypeInto(o4::TDBSpinEdit* Form::*field) {
    // Each call builds, types into and closes its own form, so every case starts from the stored
    // value.
    return [field](const char* text) {
        // The form is a local, so it is destroyed as soon as the lambda returns.
        Form f;
        f.show();
        o4::TDBSpinEdit* edit = f.*field;
        // Ctrl+A then typed keys replace the field's text with exactly the given characters.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromLatin1(text));
        // Reads the text of the spin box's inner line edit, so the check sees exactly what the
        // user sees, before Close runs.
        const QString shown = edit->findChild<QLineEdit*>()->text();
        f.ButtonCloseClick();
        return shown;
    };
}

// Typed numbers keep their decimals when stored, and a number past a field's limit stays on screen
// but is not stored.
TEST_F(SceneEditors, NumbersTypedIntoTheFieldsAreStoredWithTheirDecimals) {
    struct TCase {
        const char* Table;
        const char* Column;
        const char* Text;
        double Value;
        std::function<QString(const char*)> Type;
    };
    // Whole and decimal inputs are paired for several fields, so both forms of a number are
    // covered.
    const TCase cases[] = {
        {"tblAtmosphere", "dblBlueing", "1.25", 1.25, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditBlueing)},
        {"tblAtmosphere", "dblBlueing", "3", 3, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditBlueing)},
        {"tblAtmosphere", "dblCeiling", "350.5", 350.5, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditCeiling)},
        {"tblAtmosphere", "dblCeiling", "12", 12, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditCeiling)},
        {"tblAtmosphere", "dblFogDensity", "0.2", 0.2, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditFoging)},
        {"tblCloud", "dblCover", "62.5", 62.5, TypeInto(&TFo3Clouds::ESBDbFloatSpinEditCover)},
        {"tblCloud", "dblCover", "12", 12, TypeInto(&TFo3Clouds::ESBDbFloatSpinEditCover)},
        {"tblWater", "dblWaveLength", "12.5", 12.5, TypeInto(&TFo3water::ESBDbFloatSpinEditWaveLength)},
        {"tblWater", "dblWaveLength", "12", 12, TypeInto(&TFo3water::ESBDbFloatSpinEditWaveLength)},
        {"tblWater", "dblRoughness", "2.75", 2.75, TypeInto(&TFo3water::ESBDbFloatSpinEditRoughness)},
        // Past the field's limit: kept as typed, nothing of it stored.
        {"tblAtmosphere", "dblMistHeight", "2.75", 0.1, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditMistHeight)},
        {"tblAtmosphere", "dblMistHeight", "1.5", 0.1, TypeInto(&TFo3Atmosphere::ESBDbFloatSpinEditMistHeight)},
        {"tblCloud", "dblCover", "150", 0.1, TypeInto(&TFo3Clouds::ESBDbFloatSpinEditCover)},
        {"tblWater", "dblSpecularity", "12.5", 0.1, TypeInto(&TFo3water::ESBDbFloatSpinEditSpecularity)},
    };
    // Each case starts from a stored 0.1, which is also the value expected when the typed number
    // is past the limit.
    for (const TCase& c : cases) {
        // A trace label such as "dblBlueing '1.25'", naming the column and the text typed.
        const std::string where = std::string(c.Column) + " '" + c.Text + "'";
        TffQuery q(QStringLiteral("update %1 set %2 = 0.1 where TID = 0").arg(c.Table, c.Column));
        q.ExecSQL();
        // All three cursors are refreshed, since the case's table may be any one of them.
        for (TffTable* t : {Main->ffTblAtmosphere.get(), Main->ffTblCloud.get(), Main->ffTblWater.get()}) t->Refresh();
        // Nothing under the cursor is rewritten while the user types.
        EXPECT_EQ(c.Type(c.Text), QString::fromLatin1(c.Text)) << where;
        // In-range text is stored as the number typed; past the limit, 0.1 remains.
        EXPECT_DOUBLE_EQ(Stored(c.Table, c.Column).toDouble(), c.Value) << where;
    }
}

// ---------------------------------------------------------------------------
// Leaving without "Close"

// "Close" is each editor's only way out: Escape and the title bar's close
// button close it as "Close" does, and what was typed or picked by keys is
// posted, not dropped.
TEST_F(SceneEditors, EscapeAndTheTitleBarCloseAsCloseDoesAndPostTheEdits) {
    // The layer and plant editors in this test need their cursors open on project 0.
    OpenLayersAndPlants();
    // Types Text into the field that Field names, as a user does.
    const auto typeInto = [](QWidget* field, const char* text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromLatin1(text));
    };
    // Each case pairs an editor with the column one of its controls writes and the cursor that
    // control edits.
    struct TCase {
        const char* Name;
        const char* Table;
        const char* Column;
        // The cursor's state after the window closes shows whether the edit was posted.
        TffTable* Cursor;
        const char* Key;                                // the row's key column, none for a project's one row
        std::function<std::unique_ptr<QDialog>()> Make; // a form of the editor
        // Edits the column by keys on the shown form (a different value on
        // each pass) and returns the value then expected.
        std::function<double(QDialog&, int)> Edit;
    };
    // Seven editors, each closed once by Escape and once by the title bar's close button.
    const TCase cases[] = {
        {"water height", "tblWater", "dblWaveHeight", Main->ffTblWater.get(), nullptr,
         [] { return std::make_unique<TFo3water>(); },
         [&](QDialog& f, int pass) {
             typeInto(static_cast<TFo3water&>(f).ESBDbFloatSpinEditWaveHeight, pass ? "2.25" : "1.5");
             return pass ? 2.25 : 1.5;
         }},
        {"direct light", "tblAtmosphere", "dblDiffuse", Main->ffTblAtmosphere.get(), nullptr,
         [] { return std::make_unique<TFo3Atmosphere>(); },
         [&](QDialog& f, int pass) {
             typeInto(static_cast<TFo3Atmosphere&>(f).ESBDbFloatSpinEditDiffuse, pass ? "0.75" : "1.5");
             return pass ? 0.75 : 1.5;
         }},
        {"sun direction", "tblAtmosphere", "dblLightAzimuth", Main->ffTblAtmosphere.get(), nullptr,
         [] { return std::make_unique<TFo3Atmosphere>(); },
         [](QDialog& f, int) {
             // The sun's direction is changed only through keys on the focused picker, not by
             // typing.
             o4::THemisphere* sun = static_cast<TFo3Atmosphere&>(f).LightHemisphere;
             sun->setFocus();
             // The azimuth is read first, so the expected value follows from whatever the row
             // holds.
             const int azimuth = sun->Azimuth();
             for (int k = 0; k < 3; ++k) QTest::keyClick(sun, Qt::Key_Right);
             // Three Right presses add three degrees, and the result turns round past 360: an
             // azimuth of 358 gives 1.
             return double((azimuth + 3) % 360);
         }},
        {"cloud cover", "tblCloud", "dblCover", Main->ffTblCloud.get(), nullptr,
         [] { return std::make_unique<TFo3Clouds>(); },
         [&](QDialog& f, int pass) {
             typeInto(static_cast<TFo3Clouds&>(f).ESBDbFloatSpinEditCover, pass ? "12" : "62.5");
             return pass ? 12 : 62.5;
         }},
        {"snow line", "tblFractal", "dblSnowLine", Main->ffTblFractal.get(), nullptr,
         [] { return std::make_unique<TFo3fractal>(); },
         [&](QDialog& f, int pass) {
             typeInto(static_cast<TFo3fractal&>(f).ESBDbFloatSpinEditSnow, pass ? "0.65" : "0.55");
             return pass ? 0.65 : 0.55;
         }},
        {"line width", "tblTerrainLayer", "dblLineWidth", Main->ffTblTerrain.get(), "intLayerID",
         [] { return std::make_unique<TFo3Layers>(); },
         [&](QDialog& f, int pass) {
             typeInto(static_cast<TFo3Layers&>(f).DBSpinEditLineWidth, pass ? "3.75" : "2.5");
             return pass ? 3.75 : 2.5;
         }},
        {"hue variability", "tblVegetation", "dblHueVariability", Main->ffTblVegetation.get(), "intVegetationID",
         [] { return std::make_unique<TF3oVegetation>(); },
         [&](QDialog& f, int pass) {
             typeInto(static_cast<TF3oVegetation&>(f).ESBDbFloatSpinEditHue, pass ? "0.35" : "0.75");
             return pass ? 0.35 : 0.75;
         }},
    };
    // Each editor is closed both ways, in its own new form.
    for (const TCase& c : cases) {
        // The Escape pass types one value and the close-button pass a different one, so the second
        // pass must store a change again.
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (escape ? " by Escape" : " by the close button"));
            std::unique_ptr<QDialog> f = c.Make();
            f->show();
            QApplication::setActiveWindow(f.get());
            // The row's key is read before editing, while the cursor is on the row the form
            // opened.
            const QString row =
                c.Key ? QStringLiteral("and %1 = %2").arg(c.Key).arg(c.Cursor->FieldByName(c.Key).AsInteger()) : QString();
            // Pass 0 belongs to Escape and pass 1 to the close button.
            const double wanted = c.Edit(*f, escape ? 0 : 1);
            // The stored value must differ before closing, so the final check proves that closing
            // posted the edit.
            ASSERT_NE(Stored(c.Table, c.Column, row).toDouble(), wanted);
            // Escape goes to the focused control if there is one, otherwise to the form, as a real
            // key press would.
            if (escape)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.get(), Qt::Key_Escape);
            else
                f->close(); // what the window manager's close button asks
            // Both ways close the window and leave mrOk as its result, the same as Close.
            EXPECT_FALSE(f->isVisible());
            EXPECT_EQ(f->result(), o4ui::mrOk);
            // Browse mode after closing means the edit was posted rather than cancelled.
            EXPECT_EQ(c.Cursor->State(), TDataSetState::dsBrowse);
            EXPECT_DOUBLE_EQ(Stored(c.Table, c.Column, row).toDouble(), wanted);
        }
    }
}

// ---------------------------------------------------------------------------
// Fractal surfaces

class FractalEditor : public SceneEditors {
protected:
    // Top-level items are the basic surfaces and any other surface whose parent has no node.
    QTreeWidgetItem* Node(int index) const { return F->SurfaceTreeView->topLevelItem(index); }
    // Reads the surface id that the form keeps on each tree item under SurfaceIdRole.
    int Id(const QTreeWidgetItem* node) const { return node->data(0, TFo3fractal::SurfaceIdRole).toInt(); }
    // Builds a new form each time, so its tree reflects the rows that exist now.
    void ShowForm() {
        F = std::make_unique<TFo3fractal>();
        F->show();
    }
    // The form is destroyed before the main window, whose cursor its edits follow.
    void TearDown() override {
        F.reset();
        SceneEditors::TearDown();
    }
    std::unique_ptr<TFo3fractal> F;
};

// A new form shows three root surfaces and selects the first, and its controls show that surface's
// row.
TEST_F(FractalEditor, BasicSurfacesShowAsRootsWithTheFirstSelected) {
    ShowForm();
    // The template project has three basic surfaces, with ids 0 to 2.
    ASSERT_EQ(F->SurfaceTreeView->topLevelItemCount(), 3);
    EXPECT_EQ(Node(0)->text(0), "Tree Line");
    EXPECT_EQ(Node(2)->text(0), "Snow Line");
    EXPECT_EQ(F->SurfaceTreeView->currentItem(), Node(0));
    EXPECT_EQ(F->PrimaryColorButton->FaceColor(), 0x206020u);
    EXPECT_EQ(F->SecondaryColorButton->FaceColor(), 0x308040u);
    EXPECT_EQ(F->DBEditSurfaceName->text(), "Tree Line");
    EXPECT_EQ(F->ESBDbIntSpinEditFractal->value(), 5);
    // The highest id among the rows is 2, the last basic surface.
    EXPECT_EQ(F->HighestSurfaceID(), 2);

    // Choosing another node moves the cursor to that surface's row, and the controls follow it.
    F->SurfaceTreeView->setCurrentItem(Node(1));
    EXPECT_EQ(Main->ffTblFractalLayer->FieldByName("intSurfaceID").AsInteger(), 1);
    EXPECT_EQ(F->PrimaryColorButton->FaceColor(), 0x306080u);
    EXPECT_DOUBLE_EQ(F->ESBDbFloatSpinEditRoughness->value(), 1.5);
}

// The tree shows when it has the keys, with its current surface framed.
TEST_F(FractalEditor, TheTreeShowsTheFocusAndItsCurrentSurface) {
    // The tree's frame and its current row show a focus mark only while the tree has the focus.
    ShowForm();
    QApplication::setActiveWindow(F.get());
    F->AddChildButton->setFocus();
    // Shift+Tab from the add button moves the focus back to the tree.
    QTest::keyClick(F->AddChildButton, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), F->SurfaceTreeView);
    EXPECT_TRUE(o4test::FrameShowsFocus(F->SurfaceTreeView));
    EXPECT_TRUE(o4test::CurrentRowMarked(F->SurfaceTreeView));
    // Tab moves the focus on to the add button, and both marks go away.
    QTest::keyClick(F->SurfaceTreeView, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), F->AddChildButton);
    EXPECT_FALSE(o4test::FrameShowsFocus(F->SurfaceTreeView));
    EXPECT_FALSE(o4test::CurrentRowMarked(F->SurfaceTreeView));
}

// Each fractal setting writes its own column of tblFractal, and each surface field writes only the
// selected surface's row.
TEST_F(FractalEditor, SettingsEditsWriteTheirOwnColumnsOnClose) {
    ShowForm();
    F->ESBDbPosEditRFreqSeed->setValue(111);
    F->ESBDbPosEditBFreqSeed->setValue(222);
    F->ESBDbPosEditRPlaneSeed->setValue(333);
    F->ESBDbPosEditBPlaneSeed->setValue(444);
    F->ESBDbFloatSpinEditSnow->setValue(0.9);
    F->ESBDbFloatSpinEditTree->setValue(0.4);
    F->ESBDbFloatSpinEditEdgeFuzzyness->setValue(0.3);
    F->ESBDbFloatSpinEditBias->setValue(0.2);
    F->ESBDbIntSpinEditFractal->setValue(3);
    // The surface is changed to Snow Line, id 2, before its fields are edited.
    F->SurfaceTreeView->setCurrentItem(Node(2));
    F->ESBDbFloatSpinEditShininess->setValue(3.5);
    F->ESBDbCheckBoxMaxSlope->setChecked(true);
    F->ESBDbFloatSpinEditMaxSlopeValue->setValue(45.5);
    // Close posts both the fractal row and the edited surface row.
    F->ButtonCloseClick();
    EXPECT_EQ(F->result(), o4ui::mrOk);
    EXPECT_EQ(Stored("tblFractal", "intPrimaryFrequency").toInt(), 111);
    EXPECT_EQ(Stored("tblFractal", "intSecondaryFrequency").toInt(), 222);
    EXPECT_EQ(Stored("tblFractal", "intPrimarySeed").toInt(), 333);
    EXPECT_EQ(Stored("tblFractal", "intSecondarySeed").toInt(), 444);
    EXPECT_DOUBLE_EQ(Stored("tblFractal", "dblSnowLine").toDouble(), 0.9);
    EXPECT_DOUBLE_EQ(Stored("tblFractal", "dblTreeLine").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(Stored("tblFractal", "dblBandEdgeFuzziness").toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(Stored("tblFractal", "dblBaseTerrainBias").toDouble(), 0.2);
    EXPECT_EQ(Stored("tblFractal", "intFractalDepth").toInt(), 3);
    EXPECT_DOUBLE_EQ(Stored("tblFractalLayer", "dblShininess", "and intSurfaceID = 2").toDouble(), 3.5);
    EXPECT_TRUE(Stored("tblFractalLayer", "boolMaxSlope", "and intSurfaceID = 2").toBool());
    EXPECT_DOUBLE_EQ(Stored("tblFractalLayer", "dblMaxSlopeValue", "and intSurfaceID = 2").toDouble(), 45.5);
    // Surface 0 keeps its shininess of 0.5, so the 3.5 went to surface 2 alone.
    EXPECT_DOUBLE_EQ(Stored("tblFractalLayer", "dblShininess", "and intSurfaceID = 0").toDouble(), 0.5);
}

// Every depth the field takes, typed or stepped, is one the full render accepts.
TEST_F(FractalEditor, EveryDepthTheFieldTakesRenders) {
    // Every value the depth field can hold, typed or stepped with the arrow keys, is accepted by
    // the render's input check.
    ShowForm();
    o4::TDBSpinEdit* depth = F->ESBDbIntSpinEditFractal;
    // A scene input with only a fractal at this depth renders when SceneInputProblems reports
    // nothing.
    auto renders = [](int value) {
        o4::TSceneInput input;
        input.HasFractal = true;
        input.FractalDepth = value;
        return o4::SceneInputProblems(input).isEmpty();
    };
    // Checks the whole range from the field's minimum to its maximum, one value at a time.
    for (int v = int(depth->minimum()); v <= int(depth->maximum()); ++v) EXPECT_TRUE(renders(v)) << v;
    // 9999 is typed to see what the field settles on past its maximum; Tab leaves the field so the
    // typed text is taken.
    for (const char* typed : {"6", "9999", "5"}) {
        depth->setFocus();
        depth->selectAll();
        QTest::keyClicks(depth, typed);
        // Tab moves the focus away, so the typed text becomes the field's value.
        QTest::keyClick(depth, Qt::Key_Tab);
        EXPECT_TRUE(renders(int(depth->value()))) << typed;
    }
    // The last text typed was 5, so the field holds 5.
    EXPECT_EQ(depth->value(), 5);
    // Three Up presses step the value; the check then holds for wherever the field settles.
    for (int k = 0; k < 3; ++k) QTest::keyClick(depth, Qt::Key_Up);
    EXPECT_TRUE(renders(int(depth->value())));
    F->ButtonCloseClick();
    EXPECT_TRUE(renders(Stored("tblFractal", "intFractalDepth").toInt()));
}

// A new surface takes the id after the highest stored one and the selected surface as its parent,
// and is stored at once.
TEST_F(FractalEditor, AddedChildrenTakeTheNextIdsAndTheirParent) {
    InsertSurface(7, 99, "Orphan"); // its parent has no node: left out, but its id counts
    ShowForm();
    EXPECT_EQ(F->SurfaceTreeView->topLevelItemCount(), 3);
    // The orphan's id 7 counts though it has no node, so the next id is 8.
    EXPECT_EQ(F->HighestSurfaceID(), 7);

    // Bare Ground, id 1, is the parent for the first new surface.
    F->SurfaceTreeView->setCurrentItem(Node(1));
    F->AddChildButtonClick();
    ASSERT_EQ(Node(1)->childCount(), 1);
    QTreeWidgetItem* child = Node(1)->child(0);
    EXPECT_EQ(child->text(0), "New Layer");
    // The first added surface gets id 8, one past the orphan's 7.
    EXPECT_EQ(Id(child), 8);
    EXPECT_EQ(Node(1)->text(0), "Bare Ground");
    // The new surface is selected and is the row the edits show.
    EXPECT_EQ(F->SurfaceTreeView->currentItem(), child);
    EXPECT_EQ(Main->ffTblFractalLayer->FieldByName("intSurfaceID").AsInteger(), 8);
    EXPECT_EQ(F->DBEditSurfaceName->text(), "New Layer");
    EXPECT_EQ(Main->ffTblFractalLayer->State(), TDataSetState::dsBrowse);
    // Browse mode and the stored row together show the new surface was posted straight away.
    EXPECT_EQ(Stored("tblFractalLayer", "intParentID", "and intSurfaceID = 8").toInt(), 1);
    EXPECT_EQ(Stored("tblFractalLayer", "strSurfaceName", "and intSurfaceID = 8").toString(), "New Layer");

    // A grandchild, and a second child without showing the form again.
    F->SurfaceTreeView->setCurrentItem(child);
    // The first add under surface 8 creates id 9, a grandchild of Bare Ground.
    F->AddChildButtonClick();
    // The child is chosen again before the second add, so id 10 also gets 8 as its parent.
    F->SurfaceTreeView->setCurrentItem(child);
    F->AddChildButtonClick();
    EXPECT_EQ(child->text(0), "New Layer");
    // Adding needs a selected parent.
    F->SurfaceTreeView->setCurrentItem(nullptr);
    // With nothing selected no surface is added: 3 basic, the orphan, 8, 9 and 10 make 7 rows.
    F->AddChildButtonClick();
    EXPECT_EQ(Stored("tblFractalLayer", "intParentID", "and intSurfaceID = 9").toInt(), 8);
    EXPECT_EQ(Stored("tblFractalLayer", "intParentID", "and intSurfaceID = 10").toInt(), 8);
    EXPECT_EQ(CountSurfaces(), 7);

    // Shown again, the tree is built from the rows.
    F->hide();
    // Showing the form again rebuilds the tree from the rows, so the nesting and the highest id
    // come from the database.
    F->show();
    ASSERT_EQ(Node(1)->childCount(), 1);
    EXPECT_EQ(Node(1)->child(0)->childCount(), 2);
    // The highest id is 10, the last one added.
    EXPECT_EQ(F->HighestSurfaceID(), 10);
}

// Basic surfaces and surfaces with children cannot be removed, each with its own message; a leaf
// is deleted without a box.
TEST_F(FractalEditor, RemoveRefusesBasicSurfacesAndParentsAndDeletesLeaves) {
    InsertSurface(3, 0, "Child");
    InsertSurface(4, 3, "Grandchild");
    ShowForm();
    ASSERT_EQ(Node(0)->childCount(), 1);
    {
        TScriptedUi ui;
        // Snow Line is a basic surface, so removing it is refused.
        F->SurfaceTreeView->setCurrentItem(Node(2));
        F->RemoveChildButtonClick();
        // Child 3 still has grandchild 4, so removing it is refused too.
        F->SurfaceTreeView->setCurrentItem(Node(0)->child(0));
        F->RemoveChildButtonClick();
        EXPECT_EQ(ui.Texts(), (QStringList{"Cannot delete basic layers",
                                           "Cannot delete layer with children - delete these first"}));
    }
    // Both refusals leave all five rows: 3 basic, child 3 and grandchild 4.
    EXPECT_EQ(CountSurfaces(), 5);

    TScriptedUi ui;
    // Grandchild 4 is a leaf, so this removal goes through.
    F->SurfaceTreeView->setCurrentItem(Node(0)->child(0)->child(0));
    F->RemoveChildButtonClick();
    // No message or dialog was requested for the leaf's removal.
    EXPECT_TRUE(ui.Requests.empty());
    // One row fewer: 5 become 4.
    EXPECT_EQ(CountSurfaces(), 4);
    EXPECT_FALSE(Stored("tblFractalLayer", "intSurfaceID", "and intSurfaceID = 4").isValid());
    EXPECT_EQ(Node(0)->child(0)->childCount(), 0);
    // The selection and the current row agree again.
    ASSERT_NE(F->SurfaceTreeView->currentItem(), nullptr);
    EXPECT_EQ(Main->ffTblFractalLayer->FieldByName("intSurfaceID").AsInteger(),
              Id(F->SurfaceTreeView->currentItem()));
}

// A removal the database refuses is said with its cause; the surface stays,
// in the tree and in the database.
TEST_F(FractalEditor, ARefusedRemovalIsSaidAndKeepsTheSurface) {
    // A child under Tree Line gives the test a leaf that may be removed.
    InsertSurface(3, 0, "Child");
    ShowForm();
    QTreeWidgetItem* child = Node(0)->child(0);
    F->SurfaceTreeView->setCurrentItem(child);
    // From here deletes on tblFractalLayer are refused with the cause "refused", until the refusal
    // is dropped below.
    o4test::RefuseStatements("no_delete", "before", "delete", "tblFractalLayer", "refused");
    {
        TScriptedUi ui;
        // A real mouse click on the button, so the removal goes the way a user's does.
        QTest::mouseClick(F->RemoveChildButton, Qt::LeftButton);
        const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
        // The box starts with its fixed sentence and a line break, and must also carry the
        // database's cause.
        EXPECT_TRUE(boxes[0].startsWith("The surface could not be removed; it is kept as it was.\n")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("refused")) << "the cause: " << boxes[0].toStdString();
    }
    // The refusal is dropped before the checks, which read the database.
    o4test::DropRefusal("no_delete", "tblFractalLayer");
    // Still 4 rows: the 3 basic surfaces and child 3.
    EXPECT_EQ(CountSurfaces(), 4);
    ASSERT_EQ(Node(0)->childCount(), 1);
    EXPECT_EQ(F->SurfaceTreeView->currentItem(), Node(0)->child(0));
    EXPECT_EQ(Main->ffTblFractalLayer->FieldByName("intSurfaceID").AsInteger(), 3);
}

// A surface colour is posted at once, and typing in the name field renames the selected node as
// the user types.
TEST_F(FractalEditor, SurfaceColoursPostAtOnceAndTheNameRenamesTheNode) {
    ShowForm();
    F->SurfaceTreeView->setCurrentItem(Node(2));
    TScriptedUi ui;
    ui.AnswerColor(0x112233);
    F->SecondaryColorButtonClick();
    ASSERT_EQ(ui.Requests.size(), 1u);
    // The colour dialog opens on Snow Line's current secondary colour.
    EXPECT_EQ(ui.Requests[0].Color, 0xF0E8E8u);
    EXPECT_EQ(Stored("tblFractalLayer", "lngSecondaryColor", "and intSurfaceID = 2").toInt(), 0x112233);
    EXPECT_EQ(F->SecondaryColorButton->FaceColor(), 0x112233u);

    // Moves the cursor to the end without selecting, so the insert appends "!" to the name.
    F->DBEditSurfaceName->end(false);
    F->DBEditSurfaceName->insert("!");
    ASSERT_EQ(F->DBEditSurfaceName->text(), "Snow Line!");
    ASSERT_EQ(F->SurfaceTreeView->currentItem(), Node(2));
    // The node shows the new name before anything is posted.
    EXPECT_EQ(Node(2)->text(0), "Snow Line!");
    F->ButtonCloseClick();
    // The name itself is stored only by Close.
    EXPECT_EQ(Stored("tblFractalLayer", "strSurfaceName", "and intSurfaceID = 2").toString(), "Snow Line!");
}

} // namespace

// ---------------------------------------------------------------------------
// Keyboard

TEST_F(FractalEditor, ReturnInAFieldAddsNoSurfaceAndTheFormOpensOnItsFirstField) {
    // The fractal form opens with the focus on the depth field, and Return in a text or number
    // field neither adds a surface nor closes the form.
    ShowForm();
    QApplication::setActiveWindow(F.get());
    // The active window is set first, so the form's focus widget is the one it gives on opening.
    EXPECT_EQ(F->focusWidget(), F->ESBDbIntSpinEditFractal);
    // The count taken now lets the check below show that Return added no row.
    const int before = CountSurfaces();
    // One text field and one number field, each given the focus and then Return.
    for (QWidget* field : std::initializer_list<QWidget*>{F->DBEditSurfaceName, F->ESBDbFloatSpinEditRoughness}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
    }
    // The count is unchanged and the form is still shown after both presses.
    EXPECT_EQ(CountSurfaces(), before);
    EXPECT_TRUE(F->isVisible());
}

// Return in a field does not apply the chosen preset, and the fields' accessible names match their
// labels.
TEST_F(SceneEditors, ReturnInTheAtmosphereAppliesNoPresetAndItsFieldsCarryTheirLabels) {
    TFo3Atmosphere f;
    f.show();
    QApplication::setActiveWindow(&f);
    EXPECT_EQ(f.focusWidget(), f.ESBDbFloatSpinEditDiffuse);
    f.QuickSettingsCombo->setCurrentIndex(3); // "Sunset"
    // The sky colour is noted after choosing an item; Apply would change it to that preset's
    // colour.
    const uint32_t sky = f.SkyColorButton->FaceColor();
    f.ESBDbFloatSpinEditDiffuse->setFocus();
    // Return in the diffuse field leaves the sky colour as noted, so no preset was applied.
    QTest::keyClick(f.ESBDbFloatSpinEditDiffuse, Qt::Key_Return);
    EXPECT_EQ(f.SkyColorButton->FaceColor(), sky);

    // Each control is paired with the caption it must carry as its accessible name.
    const std::pair<QWidget*, const char*> named[] = {
        {f.ESBDbFloatSpinEditDiffuse, "Direct light"},  {f.ESBDbFloatSpinEditAzimuth, "Azimuth Angle"},
        {f.ESBDbIntSpinEditSkyDisplacement, "Sky Displacement"}, {f.SkyColorButton, "Sky"},
    };
    // Compares each control's accessible name with its label's caption.
    for (const auto& [widget, name] : named) EXPECT_EQ(widget->accessibleName(), QString::fromLatin1(name));
}

// Tab reaches the water form's two swatches and then its wind picker; the picker turns by arrow
// and page keys, and Space on a swatch opens the colour dialog.
TEST_F(SceneEditors, WindDirectionAndColoursWorkByKeyboard) {
    TFo3water f;
    f.show();
    QApplication::setActiveWindow(&f);
    EXPECT_EQ(f.focusWidget(), f.ESBDbFloatSpinEditWaveHeight);
    // Tab from the seed reaches the swatches and then the picker.
    QWidget* focused = f.ESBDbIntSpinEditGPlaneSeed;
    // Tab starts from the seed field, the control before the swatches.
    focused->setFocus();
    std::vector<QWidget*> reached;
    // Three presses, with each reached widget recorded, so the expected order can be compared as a
    // whole.
    for (int presses = 0; presses < 3; ++presses) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached.push_back(focused);
    }
    EXPECT_EQ(reached, (std::vector<QWidget*>{f.WaterPrimaryButton, f.WaterSecondaryButton,
                                              f.WaveDirectionHemisphere}));
    // The test relies on the template's wind direction of 45 degrees.
    ASSERT_EQ(f.WaveDirectionHemisphere->Azimuth(), 45);
    struct TStep {
        Qt::Key Key;
        int Azimuth;
    };
    // Right and Left turn by one degree, PageUp and PageDown by ten: 45, then 46, 56, 55 and back
    // to 45, each stored at once.
    for (const TStep& s : {TStep{Qt::Key_Right, 46}, TStep{Qt::Key_PageUp, 56}, TStep{Qt::Key_Left, 55},
                           TStep{Qt::Key_PageDown, 45}}) {
        QTest::keyClick(f.WaveDirectionHemisphere, s.Key);
        EXPECT_EQ(f.WaveDirectionHemisphere->Azimuth(), s.Azimuth);
        EXPECT_DOUBLE_EQ(Stored("tblWater", "dblWindDirection").toDouble(), s.Azimuth);
    }
    // The direction turns round through north.
    f.WaveDirectionHemisphere->SetAzimuth(359);
    // One degree past 359 turns to 0.
    QTest::keyClick(f.WaveDirectionHemisphere, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(Stored("tblWater", "dblWindDirection").toDouble(), 0);
    // One degree back from 0 turns to 359.
    QTest::keyClick(f.WaveDirectionHemisphere, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(Stored("tblWater", "dblWindDirection").toDouble(), 359);

    // One scripted answer: only the first request receives this colour.
    TScriptedUi ui;
    ui.AnswerColor(0x00FF00);
    // Space on a swatch opens the colour dialog, and the colour is stored at once.
    QTest::keyClick(f.WaterSecondaryButton, Qt::Key_Space);
    EXPECT_EQ(Stored("tblWater", "lngSecondaryColor").toInt(), 0x00FF00);
    // Return on a swatch opens no dialog: the request count is still one.
    QTest::keyClick(f.WaterSecondaryButton, Qt::Key_Return);
    EXPECT_EQ(ui.Requests.size(), 1u) << "Return is not Space";
}

// The clouds window is wide enough for its caption.
TEST_F(SceneEditors, CloudsCaptionFitsItsWindow) {
    TFo3Clouds f;
    f.show();
    QCoreApplication::processEvents();
    QFont title = f.font();
    title.setBold(true); // title bars often draw their caption bold
    // The window must be more than 100 pixels wider than the caption as drawn in bold, leaving
    // room for the title bar's buttons.
    EXPECT_GT(f.width(), QFontMetrics(title).horizontalAdvance(f.windowTitle()) + 100);
}

// Every control a form's Tab order reaches is named, and each swatch and
// picker by the caption beside it.
TEST_F(SceneEditors, EveryControlCarriesTheCaptionOfItsLabel) {
    // All four forms are built before any is shown, and each is checked after it shows.
    TFo3Atmosphere atmosphere;
    TFo3Clouds clouds;
    TFo3water water;
    TFo3fractal fractal;
    // Each form is checked in turn for controls its Tab order reaches that have no name.
    for (QWidget* form : std::initializer_list<QWidget*>{&atmosphere, &clouds, &water, &fractal}) {
        form->show();
        // An empty list means every reached control is named; the form's object name tells which
        // form failed.
        EXPECT_EQ(o4test::UnnamedControls(form).join(", ").toStdString(), "") << form->objectName().toStdString();
    }
    // Each swatch, picker and some fields must be spoken by the caption beside them.
    const std::pair<QWidget*, const char*> named[] = {
        {atmosphere.LightHemisphere, "Sun direction"},
        {atmosphere.FogColorButton, "Mist"},
        {clouds.CloudColor1Button, "Light"},
        {clouds.CloudColor2Button, "Dark"},
        {clouds.HeightTrackBar, "Cumulus to Stratus"},
        {clouds.ESBDbFloatSpinEditCover, "Cover"},
        {water.WaterPrimaryButton, "Primary colour"},
        {water.WaterSecondaryButton, "Secondary colour"},
        {water.WaveDirectionHemisphere, "Wind direction"},
        {water.ESBDbFloatSpinEditWaveLength, "Wavelength"},
        {fractal.PrimaryColorButton, "Colours: primary"},
        {fractal.SecondaryColorButton, "Colours: secondary"},
        {fractal.ESBDbFloatSpinEditMaxAltitudeValue, "Max Altitude"},
        {fractal.ESBDbFloatSpinEditMaxAltitudeEdge, "Max Altitude edge"},
        {fractal.ESBDbFloatSpinEditMinSlopeEdge, "Min Slope edge"},
        {fractal.ESBDbFloatSpinEditRoughness, "Roughness"},
    };
    // SpokenName gives the name a screen reader announces for the control.
    for (const auto& [widget, name] : named)
        EXPECT_EQ(o4test::SpokenName(widget).toStdString(), name);
}
