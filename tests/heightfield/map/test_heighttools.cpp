// The map's height, contour and interpolation tools on small grids, with their
// dialogs answered by the tests.
#include "common/Errors.h"
#include "common/MessageBus.h"
#include "common/Paths.h"
#include "heightfield/map/DefNet.h"
#include "heightfield/map/HeightDlg.h"
#include "heightfield/map/interpolate.h"
#include "heightfield/map/longprogress.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/DesktopLocale.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace o4;

namespace {

// The grid's marker for a point without height; the tests compare it with exact equality, both as
// an input height and as an expected result.
constexpr double Null = GRID_NULL_HEIGHT;

// A Columns x Rows grid with heights from F (column, row), sized at Zoom 4.
void MakeGrid(TDefineNet& map, int columns, int rows, const std::function<double(int, int)>& f) {
    ASSERT_TRUE(map.Grid.SetGridSize(columns, rows));
    // Heights are filled column by column from F(column, row), so every test describes its grid as
    // a function of the index pair rather than as a table.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) map.Grid.At(c, r).Height = f(c, r);
    // With a spacing of 10 the world coordinate of a point is ten times its index: the export test
    // expects column 2 to be written as x = 20.
    map.Grid.SpacingX = map.Grid.SpacingY = 10;
    map.Grid.UpdateWorldSize();
    // The range is fixed at 0 to 1000 whatever the heights are. Several tests rely on this, for
    // example the colouring test expects MaxHeight to return to 1000 after an undo.
    map.Grid.MinHeight = 0;
    map.Grid.MaxHeight = 1000;
    // The zoom is set before the size and the pixels per point are computed last. Pixel and every
    // mouse-driven tool below rely on this canvas geometry.
    map.SetZoom(4);
    ASSERT_TRUE(map.SetSize());
    map.CalculatePixelsPerPoint();
}

// Converts a grid index to the canvas pixel of that point, so the tools that take mouse
// coordinates can be aimed at a known point.
QPoint Pixel(const TDefineNet& map, int column, int row) { return map.PointIndexToCanvas(QPoint(column, row)); }

// Answers the program's dialogs: each answer may set the dialog's controls
// first; message texts are recorded. An unscripted dialog is cancelled.
class TAnswers {
public:
    using TStep = std::function<int()>;
    // Saves the handler that was active and installs this one. The destructor puts the saved
    // handler back, so answer sets can be nested and each test leaves no handler behind.
    TAnswers() : m_previous(o4ui::CurrentTestHandler()) {
        o4ui::SetTestHandler([this](const o4ui::TUiRequest& r) {
            o4ui::TUiAnswer a;
            // Cancel is the default, so a dialog with no scripted step, for example a second
            // dialog the test did not expect, is refused.
            a.Result = o4ui::mrCancel;
            if (r.Kind == o4ui::TUiRequestKind::Dialog) {
                // The request text names the dialog, as in "SetHeightDlg" or "InterpolateDlg", and
                // the tests compare this list to count and identify the dialogs shown.
                Dialogs << r.Text;
                // Steps are taken first in, first out: each dialog uses up one step, and the int
                // the step returns becomes the dialog's result.
                if (!m_steps.empty()) {
                    TStep step = m_steps.front();
                    m_steps.erase(m_steps.begin());
                    a.Result = step();
                }
            } else {
                // Any request that is not a dialog is treated as a message. Its text is kept for
                // the test, and it is answered OK so that the code under test continues.
                Messages << r.Text;
                a.Result = o4ui::mrOk;
            }
            return a;
        });
    }
    ~TAnswers() { o4ui::SetTestHandler(m_previous); }
    // Queues the answer for the next dialog that has not yet been answered.
    void Then(TStep step) { m_steps.push_back(std::move(step)); }
    QStringList Dialogs, Messages;

private:
    // Pending answers in the order the dialogs are expected; the front entry is erased as it is
    // used.
    std::vector<TStep> m_steps;
    o4ui::TUiTestHandler m_previous;
};

// The set-height dialog answered OK with a mode and the two numbers.
TAnswers::TStep SetHeight(TDefineNet& map, QRadioButton* TSetHeightDlg::*radio, QString height,
                          QString difference = "0", bool ellipse = false) {
    // The map is captured by reference, so it must outlive the step. The radio is a pointer to a
    // member and is resolved against whichever dialog instance the map hands out when the step
    // runs.
    return [&map, radio, height, difference, ellipse] {
        TSetHeightDlg& d = map.HeightDialog();
        // Choosing the mode through CheckAction rather than by setting the radio directly also
        // enables or disables the two edits, as the dialog test checks case by case.
        d.CheckAction(d.*radio);
        d.HeightEdit->setText(height);
        // ActionHeight holds the difference used by the add and subtract modes; the exact-height
        // mode reads only HeightEdit.
        d.ActionHeight->setText(difference);
        (ellipse ? d.RadioButtonEllipse : d.RadioButtonRectangle)->setChecked(true);
        // OK is returned after the controls are set, so the code under test reads the values
        // written above.
        return int(QDialog::Accepted);
    };
}

// Counts the entries of the log that carry the given message id; the bool comparison adds 0 or 1
// per entry.
int CountMessages(uint32_t msg, const std::vector<TMessage>& log) {
    int n = 0;
    for (const TMessage& m : log) n += m.Msg == msg;
    return n;
}

} // namespace

// ---------------------------------------------------------------- point tools

TEST(SpotHeight, DialogPresetsAndEachMode) {
    // Before is the point's height, Radio and the two texts are the dialog's answer, and After is
    // the expected height. For example, add with difference 5 turns 10 into 15, subtract with 2.5
    // turns 10 into 7.5, and -5000 typed as an exact height ends at GRID_MIN_HEIGHT.
    struct Case {
        double Before;
        QRadioButton* TSetHeightDlg::*Radio;
        QString Height, Difference;
        double After;
    } cases[] = {
        {10, &TSetHeightDlg::HeightRadio, "50", "0", 50},
        {10, &TSetHeightDlg::AddRadio, "10", "5", 15},
        {10, &TSetHeightDlg::SubtractRadio, "10", "2.5", 7.5},
        {10, &TSetHeightDlg::NullRadio, "10", "0", Null},
        {10, &TSetHeightDlg::HeightRadio, "-5000", "0", GRID_MIN_HEIGHT},
        {Null, &TSetHeightDlg::AddRadio, "-1001", "5", Null}, // no base height: nothing changes
    };
    for (const Case& c : cases) {
        // A fresh map for each case, so each case starts with an empty undo list and its own
        // dialog.
        TDefineNet map;
        MakeGrid(map, 6, 5, [&](int, int) { return c.Before; });
        TAnswers answers;
        answers.Then(SetHeight(map, c.Radio, c.Height, c.Difference));
        // Point (0, 4), the last row, which the label test shows is labelled as row 0.
        const QPoint px = Pixel(map, 0, 4);
        map.DoSpotHeight(px.x(), px.y());
        EXPECT_EQ(map.Grid.Height(0, 4), c.After) << c.Height.toStdString();
        // One spot edit leaves exactly one undo record, including the case in which the point
        // without height stays unchanged.
        ASSERT_EQ(map.Grid.UndoList().size(), 1u);
        map.Undo();
        EXPECT_EQ(map.Grid.Height(0, 4), c.Before);
    }
}

// Three presses, each cancelled. The first two read the label of the bottom and the top point in
// column 0. The third, on a point without height, reads the dialog's preset mode.
TEST(SpotHeight, LabelCountsRowsFromTheBottomAndCancelKeepsTheHeight) {
    TDefineNet map;
    MakeGrid(map, 6, 5, [](int c, int) { return c == 0 ? 100.0 : Null; });
    TAnswers answers;
    QString bottom, top, preset;
    bool nullChecked = false, editEnabled = true;
    // Steps run in the order of the presses below: the bottom point first, then the top point,
    // then (3, 2).
    answers.Then([&] {
        bottom = map.HeightDialog().InfoLabel->text();
        preset = map.HeightDialog().HeightEdit->text();
        return int(QDialog::Rejected);
    });
    answers.Then([&] {
        top = map.HeightDialog().InfoLabel->text();
        return int(QDialog::Rejected);
    });
    answers.Then([&] {
        nullChecked = map.HeightDialog().NullRadio->isChecked();
        editEnabled = map.HeightDialog().HeightEdit->isEnabled();
        return int(QDialog::Rejected);
    });
    // Grid row 4 is expected to read as "Grid Point 0,0" and row 0 as "0,4". In other words, the
    // label's row is counted from the bottom: 4 − row.
    QPoint px = Pixel(map, 0, 4);
    map.DoSpotHeight(px.x(), px.y());
    px = Pixel(map, 0, 0);
    map.DoSpotHeight(px.x(), px.y());
    px = Pixel(map, 3, 2);
    map.DoSpotHeight(px.x(), px.y());
    EXPECT_EQ(bottom, "Grid Point 0,0");
    EXPECT_EQ(top, "Grid Point 0,4");
    // The preset shows the point's current height of 100 with three decimals.
    EXPECT_EQ(preset, "100.000");
    // For a point without height the dialog opens in the null mode with the height edit disabled.
    EXPECT_TRUE(nullChecked);
    EXPECT_FALSE(editEnabled);
    EXPECT_EQ(map.Grid.Height(0, 4), 100.0);
    // A cancelled dialog changes no height and leaves no undo record.
    EXPECT_TRUE(map.Grid.UndoList().empty());
    EXPECT_EQ(answers.Dialogs, QStringList({"SetHeightDlg", "SetHeightDlg", "SetHeightDlg"}));
}

// One dialog is reused for all cases, so each case also shows that switching the mode resets the
// enable state left by the previous mode.
TEST(SetHeightDlg, RadiosEnableTheEditsAndMaskEditSetsTheLength) {
    TSetHeightDlg d;
    struct Case {
        QRadioButton* TSetHeightDlg::*Radio;
        THeightAction Action;
        bool HeightEnabled, DifferenceEnabled;
    } cases[] = {
        {&TSetHeightDlg::HeightRadio, haExactHeight, true, false},
        {&TSetHeightDlg::NullRadio, haSetNull, false, false},
        {&TSetHeightDlg::AddRadio, haAddHeight, true, true},
        {&TSetHeightDlg::SubtractRadio, haSubtractHeight, true, true},
    };
    for (const Case& c : cases) {
        // d.*c.Radio picks the radio member of this dialog instance from the pointer to member
        // stored in the table.
        d.CheckAction(d.*c.Radio);
        EXPECT_EQ(d.GetHeightAction(), c.Action);
        EXPECT_EQ(d.HeightEdit->isEnabled(), c.HeightEnabled);
        EXPECT_EQ(d.ActionHeight->isEnabled(), c.DifferenceEnabled);
    }
    // With 8 digits and 3 decimals the edit takes up to 12 characters; with no decimals it takes
    // 8. One call is checked on each edit.
    d.SetMaskEdit(8, 3);
    EXPECT_EQ(d.HeightEdit->maxLength(), 12);
    d.SetMaskEdit(8, 0);
    EXPECT_EQ(d.ActionHeight->maxLength(), 8);
    d.HeightEdit->setText("abc");
    // Height() converts the edit's text and throws EConvertError when the text is not a number,
    // rather than returning a default.
    EXPECT_THROW(d.Height(), EConvertError);
}

// Typed with real keys and ended with Return: "." and the desktop's mark are
// the decimal point; text that is no number keeps the dialog open and says so.
TEST(SetHeightDlg, HeightsTypedOnEveryDesktop) {
    // Locale is the desktop's locale name; Text is typed; Taken says whether Return closes the
    // dialog; Height is the number then read back.
    struct TCase {
        const char* Locale;
        const char* Text;
        bool Taken;
        double Height;
    };
    // In C only "." is a decimal point. In de_DE and fr_FR both "." and "," are accepted. A
    // grouped "1.234,5" is refused everywhere.
    const TCase cases[] = {
        {"C", "12.5", true, 12.5},      {"C", "12,5", false, 0},       {"C", "1.234,5", false, 0},
        {"de_DE", "12.5", true, 12.5},  {"de_DE", "12,5", true, 12.5}, {"de_DE", "1.234,5", false, 0},
        {"fr_FR", "-12,5", true, -12.5}, {"fr_FR", "12.5", true, 12.5}, {"fr_FR", "1.234,5", false, 0},
    };
    for (const TCase& c : cases) {
        const std::string where = std::string(c.Locale) + " '" + c.Text + "'";
        // The locale applies for the lifetime of this object, so each case restores the desktop
        // before the next case sets its own.
        o4test::TDesktopLocale desktop(c.Locale);
        // Records the message boxes shown during the case, split by type, in place of real
        // dialogs.
        o4ui::TScriptedUi ui;
        TSetHeightDlg d;
        // The mask is set before typing, as the program does, so the typed text passes through the
        // same length limit.
        d.SetMaskEdit(8, 3);
        d.show();
        // Ctrl+A selects any preset text so that the typed characters replace it instead of being
        // appended to it.
        QTest::keyClick(d.HeightEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d.HeightEdit, QString::fromLatin1(c.Text));
        QTest::keyClick(d.HeightEdit, Qt::Key_Return);
        // An accepted value closes the dialog; a refused one keeps it visible.
        EXPECT_EQ(d.isVisible(), !c.Taken) << where;
        if (c.Taken) {
            EXPECT_EQ(d.result(), QDialog::Accepted) << where;
            EXPECT_DOUBLE_EQ(d.Height(), c.Height) << where;
            EXPECT_TRUE(ui.Texts().isEmpty()) << where;
        } else {
            // The expected error quotes the text as the edit now holds it, and exactly one error
            // is shown.
            EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError),
                      QStringList{QStringLiteral("'%1' is not a valid number.").arg(d.HeightEdit->text())})
                << where;
        }
    }
}

// The height the dialog offers is in the desktop's notation, as the fields
// beside it are, and reads back as the same number; no thousands separator.
TEST(SetHeightDlg, OfferedHeightInTheDesktopsNotation) {
    // Locale and the text expected in the edit after offering 12345.5 with three decimals.
    const struct {
        const char* Locale;
        const char* Shown;
    } cases[] = {{"C", "12345.500"}, {"de_DE", "12345,500"}, {"fr_FR", "12345,500"}};
    for (const auto& c : cases) {
        o4test::TDesktopLocale desktop(c.Locale);
        TSetHeightDlg d;
        d.SetMaskEdit(8, 3);
        // The offered value must use the desktop's decimal mark with no group separator, so that
        // Height() reads back the same number.
        d.SetHeightValue(12345.5);
        EXPECT_EQ(d.HeightEdit->text().toStdString(), c.Shown) << c.Locale;
        EXPECT_DOUBLE_EQ(d.Height(), 12345.5) << c.Locale;
    }
}

// ---------------------------------------------------------------- level area

TEST(LevelArea, RectangleEllipseAndModes) {
    // Right sets the box's right column, Records the expected number of undo records, and the last
    // three fields give the expected heights of (3, 3), of the corner (1, 1) and of the point (3,
    // 1), which has no height.
    struct Case {
        QRadioButton* TSetHeightDlg::*Radio;
        bool Ellipse;
        int Right; // the box runs from (1, 1) to (Right, 6)
        size_t Records;
        double Centre, Corner, NullAfter;
    } cases[] = {
        {&TSetHeightDlg::HeightRadio, false, 6, 36, 40, 40, 40},
        {&TSetHeightDlg::AddRadio, false, 6, 36, 15, 15, Null}, // a point without height keeps none
        {&TSetHeightDlg::SubtractRadio, false, 6, 36, 5, 5, Null},
        // Centred on (3.5, 3.5) with semi-axes 2.5: the corners are left out.
        {&TSetHeightDlg::HeightRadio, true, 6, 0, 40, 10, 40},
        {&TSetHeightDlg::HeightRadio, true, 3, 0, 10, 10, Null}, // three points wide: nothing is cut
    };
    for (const Case& c : cases) {
        TDefineNet map;
        // Every point is at 10 except (3, 1), which has no height and shows how each mode treats a
        // missing base.
        MakeGrid(map, 8, 8, [](int col, int row) { return col == 3 && row == 1 ? Null : 10.0; });
        // An earlier record is added first. No case counts it, so the level tool begins a new undo
        // list even when nothing is cut, as the three-column ellipse expects 0 records.
        map.Grid.AddUndoList({0, 0, 1.0});
        TAnswers answers;
        answers.Then(SetHeight(map, c.Radio, "40", "5", c.Ellipse));
        // The corners are given far corner first, so the tool must order them itself to get the
        // box from (1, 1) to (Right, 6).
        map.BoxStart = Pixel(map, c.Right, 6);
        map.BoxEnd = Pixel(map, 1, 1);
        // The area comes from BoxStart and BoxEnd set above, and the two arguments are passed as
        // 0.
        map.DoLevelHeight(0, 0);
        size_t records = c.Records;
        // For the full ellipse the expected count is every box point that InsideEllipse reports as
        // on the rim (0) or inside (1); rim points are counted as level.
        if (c.Ellipse && c.Right == 6)
            for (int i = 1; i <= 6; ++i)
                for (int j = 1; j <= 6; ++j) records += TDefineNet::InsideEllipse({i, j}, {1, 1}, {6, 6}) >= 0;
        EXPECT_EQ(map.Grid.UndoList().size(), records);
        EXPECT_EQ(map.Grid.Height(3, 3), c.Centre);
        EXPECT_EQ(map.Grid.Height(1, 1), c.Corner);
        EXPECT_EQ(map.Grid.Height(3, 1), c.NullAfter);
        // (7, 7) lies outside every box and keeps its height.
        EXPECT_EQ(map.Grid.Height(7, 7), 10.0);
        map.Undo();
        // Undo brings back the centre's 10 and leaves (3, 1) without height.
        EXPECT_EQ(map.Grid.Height(3, 3), 10.0);
        EXPECT_EQ(map.Grid.Height(3, 1), Null);
    }
}

// InsideEllipse returns −1 for outside, 0 for the rim and 1 for inside the ellipse set in the box
// between A and B, in either order of the corners.
TEST(LevelArea, InsideEllipse) {
    struct Case {
        QPoint P, A, B;
        int Result;
    } cases[] = {
        {{2, 2}, {0, 0}, {2, 2}, -1}, // three points: no ellipse
        {{1, 1}, {0, 0}, {5, 5}, 0},  // centre (2.5, 2.5), semi-axes 2.5
        {{2, 2}, {0, 0}, {5, 5}, 1},
        {{0, 0}, {0, 0}, {5, 5}, -1},
        {{4, 2}, {0, 0}, {5, 5}, 1},
        {{5, 2}, {5, 5}, {0, 0}, 0},
        {{6, 3}, {0, 0}, {6, 6}, 0},  // the middle of each edge is on the rim
        {{3, 6}, {6, 6}, {0, 0}, 0},
        {{0, 3}, {0, 0}, {6, 6}, 0},
    };
    // The result is printed with the point that failed, since the table has no names.
    for (const Case& c : cases)
        EXPECT_EQ(TDefineNet::InsideEllipse(c.P, c.A, c.B), c.Result) << c.P.x() << "," << c.P.y();
    // Centred: the cut is the same mirrored left to right and top to bottom.
    for (const int size : {7, 8, 12})
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y) {
                // The box covers the whole square, so the ellipse is centred. Odd and even sizes
                // both check that the rounding used gives a symmetric cut.
                const QPoint a(0, 0), b(size - 1, size - 1);
                const int r = TDefineNet::InsideEllipse({x, y}, a, b);
                EXPECT_EQ(r, TDefineNet::InsideEllipse({size - 1 - x, y}, a, b)) << size << ":" << x << "," << y;
                EXPECT_EQ(r, TDefineNet::InsideEllipse({x, size - 1 - y}, a, b)) << size << ":" << x << "," << y;
            }
}

// ---------------------------------------------------------------- flood

TEST(Flood, TakesEdgeConnectedLowPointsAndUndoRestoresHeightsAndWater) {
    // A basin at 5 on columns 1..2 joined by an edge, and a diagonal neighbour at 5 that is not joined.
    const char* rows[] = {
        "99999",
        "95599",
        "95999",
        "99959",
        "99999",
    };
    // The character at rows[r][c] gives the height of column c, row r, so the picture reads as the
    // grid with row 0 at the top.
    TDefineNet map;
    MakeGrid(map, 5, 5, [&](int c, int r) { return double(rows[r][c] - '0'); });
    // This raises the start point's neighbour from 5 to 3 before flooding. The flood level is the
    // start point's height, so this point is raised to 5 and recorded for undo.
    map.Grid.At(2, 1).Height = 3; // lower than the level: flooded up to it
    std::vector<TMessage> log;
    // The token removes this handler once the flood has run, so later map calls do not push into a
    // log that is about to go out of scope.
    const int token = MessageBus::Instance().Register(&log, [&](TMessage& m) { log.push_back(m); });
    const QPoint px = Pixel(map, 1, 1);
    map.DoFlood(px.x(), px.y());
    MessageBus::Instance().Unregister(token);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 5; ++r) {
            // Exactly the start and its two edge neighbours are flooded: they are marked as water
            // and set to the level of 5.
            const bool flooded = (c == 1 && r == 1) || (c == 2 && r == 1) || (c == 1 && r == 2);
            EXPECT_EQ(map.Grid.At(c, r).Water, flooded) << c << "," << r;
            if (flooded) {
                EXPECT_EQ(map.Grid.Height(c, r), 5.0);
            }
        }
    // One undo record for each flooded point.
    EXPECT_EQ(map.Grid.UndoList().size(), 3u);
    EXPECT_EQ(CountMessages(MSG_MAP_UNDO_ENABLED, log), 4);
    // Undo restores the earlier heights and clears the water flag on every point.
    map.Undo();
    EXPECT_EQ(map.Grid.Height(2, 1), 3.0);
    EXPECT_EQ(map.Grid.Height(1, 1), 5.0);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 5; ++r) EXPECT_FALSE(map.Grid.At(c, r).Water) << c << "," << r;
}

TEST(Flood, APointWithoutHeightFloodsOnlyConnectedPointsWithoutHeight) {
    TDefineNet map;
    // The two left columns have no height and the right two are at 20; the flood starts in the
    // left part.
    MakeGrid(map, 4, 4, [](int c, int) { return c < 2 ? Null : 20.0; });
    const QPoint px = Pixel(map, 0, 0);
    map.DoFlood(px.x(), px.y());
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(map.Grid.At(c, r).Water, c < 2);
            // Flooding points without height gives them water but no height, and the points at 20
            // are untouched.
            EXPECT_EQ(map.Grid.Height(c, r), c < 2 ? Null : 20.0);
        }
}

// ---------------------------------------------------------------- mask

TEST(Mask, BrushDarkensAndLightensAndApplyWeighsByTheMask) {
    TDefineNet map;
    // A flat grid, so the height after ApplyMask shows only the mask's weight.
    MakeGrid(map, 10, 10, [](int, int) { return 100.0; });
    map.SetToolInUse(etMask);
    map.MaskSize = 3;
    const QPoint centre = Pixel(map, 5, 5);
    // The first stroke darkens every pixel within radius 3 by the factor 0.95; a second stroke on
    // the same spot multiplies again: 242 × 0.95 = 229.9, which truncates to 229.
    map.MoveMask(centre.x(), centre.y());
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre)), 242); // Trunc(255 x 0.95)
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre + QPoint(3, 0))), 242);
    // The offset (3, 1) is √10 from the centre, which is beyond the radius of 3, while (3, 0) is
    // exactly at it and is darkened.
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre + QPoint(3, 1))), 255); // outside the radius
    map.MoveMask(centre.x(), centre.y());
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre)), 229);
    // Brushes at the map's edge stay inside the mask.
    map.MoveMask(map.GetBitmapSize().width(), map.GetBitmapSize().height());

    // From here strokes lighten instead of darken.
    map.MaskDarken = false;
    map.MaskDensity = 1; // 229 x 1.001 truncates to 229, so the brush adds one
    map.MoveMask(centre.x(), centre.y());
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre)), 230);

    TAnswers answers;
    // Add mode with a difference of 51 is scaled by how dark the mask is: with the mask at 230 the
    // point gains 51 × (255 − 230) / 255 = 5, so it ends at 105.
    answers.Then(SetHeight(map, &TSetHeightDlg::AddRadio, "0", "51"));
    map.ApplyMask();
    // Point (5, 5) reads the mask at Round(39 x 5 / 10) = 20 (19.5 rounds to even).
    const int v = 230;
    EXPECT_NEAR(map.Grid.Height(5, 5), 100 + 51 * (255 - v) / 255.0, 1e-9);
    // (0, 0) was never brushed; its mask stays 255, so its weight is 0.
    EXPECT_EQ(map.Grid.Height(0, 0), 100.0);
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre)), 255); // the mask is reset
    EXPECT_FALSE(map.Grid.UndoList().empty());
    map.Undo();
    EXPECT_EQ(map.Grid.Height(5, 5), 100.0);
}

TEST(Mask, LeavingTheToolLeavesNoDarkenedPixel) {
    TDefineNet map;
    // Heights differ by point so that the heights layer has distinct colours and a darkened
    // preview can be told apart.
    MakeGrid(map, 10, 10, [](int c, int r) { return 100.0 + c * 50 + r * 20; });
    map.SetShowBackground(false);
    ASSERT_TRUE(map.DrawTheBitmap(true));
    // Copied before the mask tool is chosen; it is the reference the layer must return to.
    const QImage clean = map.LayerBitmap(mlHeights).copy();
    map.SetToolInUse(etMask);
    map.MaskSize = 6;
    // Eight strokes on the same spot, enough to change the preview pixels.
    for (int k = 0; k < 8; ++k) map.MoveMask(Pixel(map, 5, 5).x(), Pixel(map, 5, 5).y());
    ASSERT_NE(map.LayerBitmap(mlHeights), clean); // the preview darkens
    // Switching to another tool must restore the heights layer exactly as it was, pixel for pixel.
    map.SetToolInUse(etSpotHeight);
    EXPECT_EQ(map.LayerBitmap(mlHeights), clean);
}

TEST(Colouring, AnEditThatWidensTheRangeRecoloursUntouchedPoints) {
    TDefineNet map;
    // Heights run from 0 to 700 across the columns, within the fixed 0 to 1000 range.
    MakeGrid(map, 8, 8, [](int c, int) { return 100.0 * c; });
    ASSERT_TRUE(map.DrawTheBitmap(true));
    TAnswers answers;
    answers.Then(SetHeight(map, &TSetHeightDlg::HeightRadio, "5000"));
    const QPoint px = Pixel(map, 7, 7);
    map.DoSpotHeight(px.x(), px.y());
    ASSERT_EQ(map.Grid.MaxHeight, 5000.0);
    // The layer is read by grid index, one pixel per point. The reference is held across the undo
    // below, so the layer must stay the same image object.
    const QImage& layer = map.LayerBitmap(mlHeights);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(layer.pixel(c, r), map.HeightColor(map.Grid.At(c, r), false)) << c << "," << r;
    // Undo brings the range back, and the colours with it.
    map.Undo();
    EXPECT_EQ(map.Grid.MaxHeight, 1000.0);
    EXPECT_EQ(layer.pixel(3, 0), map.HeightColor(map.Grid.At(3, 0), false));
}

TEST(Mask, LightenedBackToWhiteIsUnmaskedAndCancelKeepsTheMask) {
    TDefineNet map;
    // A flat grid at 100, so the only heights that change are those of points with a darkened
    // mask.
    MakeGrid(map, 10, 10, [](int, int) { return 100.0; });
    map.SetToolInUse(etMask);
    map.MaskSize = 2;
    const QPoint centre = Pixel(map, 5, 5);
    map.MoveMask(centre.x(), centre.y());
    map.MaskDarken = false;
    // Five lightening strokes bring the darkened centre back to full white, where it counts as
    // unmasked.
    for (int k = 0; k < 5; ++k) map.MoveMask(centre.x(), centre.y());
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(centre)), 255);
    map.MaskDarken = true;
    map.MoveMask(Pixel(map, 2, 2).x(), Pixel(map, 2, 2).y());
    TAnswers answers;
    // No step is queued, so the dialog is cancelled; the darkened pixel at (2, 2) must survive.
    map.ApplyMask(); // cancelled
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(Pixel(map, 2, 2))), 242);
    answers.Then(SetHeight(map, &TSetHeightDlg::HeightRadio, "7"));
    // Only (2, 2) is still darkened, so only it takes the exact height of 7. The centre, brought
    // back to white, keeps 100.
    map.ApplyMask();
    EXPECT_EQ(map.Grid.Height(5, 5), 100.0);
    EXPECT_EQ(map.Grid.Height(2, 2), 7.0);
}

// ---------------------------------------------------------------- manual contour

TEST(ManualContour, EveryThirdVisitTakesTheHeight) {
    // Presses are left-button clicks in grid indices, and Set lists the points expected to receive
    // the height once the contour is closed.
    struct Case {
        std::vector<QPoint> Presses;
        std::vector<QPoint> Set; // points that received the height
    } cases[] = {
        {{{2, 2}}, {}},
        {{{1, 2}, {4, 2}}, {{2, 2}, {4, 2}}},
        {{{1, 1}, {1, 1}}, {}}, // a press on the same point adds nothing
    };
    for (const Case& c : cases) {
        TDefineNet map;
        MakeGrid(map, 8, 8, [](int, int) { return 1.0; });
        // The tool must be selected so that MouseDown and MouseUp are routed to the contour code.
        map.SetToolInUse(etManualContour);
        TAnswers answers;
        answers.Then(SetHeight(map, &TSetHeightDlg::HeightRadio, "30"));
        for (const QPoint& p : c.Presses) {
            const QPoint px = Pixel(map, p.x(), p.y());
            map.MouseDown(Qt::LeftButton, Qt::NoModifier, px.x(), px.y());
            map.MouseUp(Qt::LeftButton, Qt::NoModifier, px.x(), px.y());
        }
        // A right click ends the contour and asks for its height, even when the contour has only
        // one point or none.
        map.MouseDown(Qt::RightButton, Qt::NoModifier, 0, 0);
        map.MouseUp(Qt::RightButton, Qt::NoModifier, 0, 0);
        // Exactly one dialog per contour, including the cases in which no point receives the
        // height.
        EXPECT_EQ(answers.Dialogs.size(), 1);
        // After it ends, the contour state is cleared: nothing is in progress, no press is
        // swallowed, and the list is empty.
        EXPECT_FALSE(map.ContourInProgress);
        EXPECT_FALSE(map.ContourSkipPress);
        EXPECT_TRUE(map.ContourList.empty());
        for (int col = 0; col < 8; ++col)
            for (int row = 0; row < 8; ++row) {
                const bool set = std::find(c.Set.begin(), c.Set.end(), QPoint(col, row)) != c.Set.end();
                EXPECT_EQ(map.Grid.Height(col, row), set ? 30.0 : 1.0) << col << "," << row;
            }
        // One undo record for each point that received the height.
        EXPECT_EQ(map.Grid.UndoList().size(), c.Set.size());
    }
}

TEST(ManualContour, DiagonalWalkAndCancel) {
    TDefineNet map;
    MakeGrid(map, 8, 8, [](int, int) { return 1.0; });
    map.SetToolInUse(etManualContour);
    TAnswers answers;
    QString label;
    bool nullEnabled = true;
    // The first contour is cancelled; its dialog shows the contour label, and the null mode is
    // disabled because a contour must have a height.
    answers.Then([&] {
        label = map.HeightDialog().InfoLabel->text();
        nullEnabled = map.HeightDialog().NullRadio->isEnabled();
        return int(QDialog::Rejected);
    });
    QPoint px = Pixel(map, 0, 0);
    map.StartManualContour(px.x(), px.y());
    px = Pixel(map, 2, 6);
    map.MoveManualContour(px.x(), px.y());
    // One move with the button down keeps only the start and end points; the points between them
    // are produced only when the contour is stopped.
    EXPECT_EQ(map.ContourList, (std::vector<QPoint>{{0, 0}, {2, 6}}));
    map.StopManualContour();
    EXPECT_EQ(label, "Set contour height");
    EXPECT_FALSE(nullEnabled);
    // A cancelled contour leaves every height as it was.
    EXPECT_EQ(map.Grid.Height(1, 3), 1.0);
    // The list stays until the next contour; a new press is swallowed once.
    EXPECT_EQ(map.ContourList.size(), 2u);
    EXPECT_TRUE(map.ContourSkipPress);

    // Clearing the swallow flag by hand lets the next press start a contour at once. A step of 1
    // makes every walked point take the height.
    map.ContourSkipPress = false;
    map.ContourStep = 1;
    answers.Then(SetHeight(map, &TSetHeightDlg::HeightRadio, "9"));
    px = Pixel(map, 0, 0);
    map.StartManualContour(px.x(), px.y());
    px = Pixel(map, 2, 6);
    map.MoveManualContour(px.x(), px.y());
    map.StopManualContour();
    // One point per row: x = Round(2 m / 6) -> 0, 0, 1, 1, 1, 2, 2 (0.5 rounds to even, 1.5 to 2).
    const QPoint walk[] = {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}};
    for (const QPoint& p : walk) EXPECT_EQ(map.Grid.At(p).Height, 9.0) << p.x() << "," << p.y();
    // (0, 2) lies next to the walk but not on it.
    EXPECT_EQ(map.Grid.Height(0, 2), 1.0);
}

TEST(ManualContour, AZeroStepIsTakenAsOne) {
    TDefineNet map;
    MakeGrid(map, 5, 5, [](int, int) { return 1.0; });
    // The contour tool is not selected; the test calls the start and stop methods directly.
    map.ContourStep = 0;
    TAnswers answers;
    answers.Then(SetHeight(map, &TSetHeightDlg::HeightRadio, "4"));
    const QPoint px = Pixel(map, 2, 2);
    // Start and stop at one point: with the step taken as 1 the single point is set.
    map.StartManualContour(px.x(), px.y());
    map.StopManualContour();
    EXPECT_EQ(map.Grid.Height(2, 2), 4.0);
}

// ---------------------------------------------------------------- contour trace

namespace {

// A background picture the size of the painted map, white with the given pixels drawn.
void SetBackground(TDefineNet& map, const std::function<void(QImage&)>& draw) {
    // The picture is the size of the painted map, so a canvas pixel and a background pixel have
    // the same coordinates.
    QImage picture(map.GetBitmapSize(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    draw(picture);
    // The picture goes through a file in the private temp dir because the background is loaded
    // from a file.
    const QString file = PrivateTempDir() + "background.png";
    ASSERT_TRUE(picture.save(file));
    ASSERT_TRUE(map.LoadBackground(file));
}

// A 12 x 12 map at height 1 with a horizontal black line through the pixels of
// row 5, columns 2 to 9, in its background; the line's first pixel.
std::pair<int, int> LineMap(TDefineNet& map) {
    // A flat map at height 1, so any point set by the trace stands out.
    MakeGrid(map, 12, 12, [](int, int) { return 1.0; });
    // Pixel row of grid row 5 and the pixel columns of grid columns 2 and 9; the line is drawn
    // between them.
    const int y = Pixel(map, 0, 5).y();
    const int x0 = Pixel(map, 2, 0).x(), x1 = Pixel(map, 9, 0).x();
    SetBackground(map, [&](QImage& p) {
        for (int x = x0; x <= x1; ++x) p.setPixel(x, y, qRgb(0, 0, 0));
    });
    // The first black pixel; the trace tests start there.
    return {x0, y};
}

} // namespace

TEST(ContourTrace, FollowsALineAndSetsEveryThirdPoint) {
    TDefineNet map;
    const auto [x0, y] = LineMap(map);
    TAnswers answers;
    answers.Then(SetHeight(map, &TSetHeightDlg::HeightRadio, "25"));
    // The trace starts on the line, follows it to its end and then asks for the height once.
    map.AutoContourDrawBegin(x0, y);
    // The working bitmaps are written to the private temp dir and not to the process's current
    // directory.
    EXPECT_TRUE(QFile::exists(PrivateTempDir() + "backlayerbitmap.bmp"));
    EXPECT_TRUE(QFile::exists(PrivateTempDir() + "scratchbitmap.bmp"));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/scratchbitmap.bmp"));
    ASSERT_EQ(answers.Dialogs.size(), 1);
    // Once the trace ends, its stack and the point list are both emptied.
    EXPECT_TRUE(map.TraceStack.empty());
    EXPECT_TRUE(map.ContourList.empty());
    // The traced points are 2..9 of row 5. A point next to one of the last two remembered points is
    // visited once, any other twice (and remembered): 2,2 3 4,4 5 6,6 7 8,8 9 -- every third visit
    // falls on 3, 5, 7 and 9.
    std::vector<int> set;
    for (int c = 0; c < 12; ++c)
        if (map.Grid.Height(c, 5) == 25.0) set.push_back(c);
    EXPECT_EQ(set, (std::vector<int>{3, 5, 7, 9}));
    // Row 4, next to the line, is untouched: the trace stays on the black pixels.
    for (int c = 0; c < 12; ++c) EXPECT_EQ(map.Grid.Height(c, 4), 1.0);
}

TEST(ContourTrace, TheTracedLineIsShownWhileItsHeightIsAsked) {
    TDefineNet map;
    const auto [x0, y] = LineMap(map);
    TAnswers answers;
    QPolygon shown;
    // This step runs while the dialog is open and copies any contour polygon that is shown at that
    // moment.
    answers.Then([&] {
        const auto it = map.Transients().find(tsContour);
        if (it != map.Transients().end()) shown = it->second.Points;
        return int(QDialog::Rejected);
    });
    map.AutoContourDrawBegin(x0, y);
    ASSERT_EQ(answers.Dialogs.size(), 1);
    ASSERT_FALSE(shown.isEmpty());
    // The shown polygon contains the line's pixels from its first point to its last.
    EXPECT_TRUE(shown.contains(Pixel(map, 2, 5)));
    EXPECT_TRUE(shown.contains(Pixel(map, 9, 5)));
    EXPECT_EQ(map.Transients().count(tsContour), 0u); // gone once answered
    EXPECT_EQ(map.Grid.Height(5, 5), 1.0);             // cancelled: nothing set
}

TEST(SetHeightDlg, AHalfTypedNumberIsRefusedInTheDialog) {
    // Each text is a possible start of a number but not a number itself.
    for (const char* text : {"-", ".", "-.", "+"}) {
        TSetHeightDlg d;
        d.CheckAction(d.HeightRadio);
        d.HeightEdit->setText(text);
        TAnswers answers;
        // The result is set to Rejected before accept, so if accept refuses the text the result is
        // still Rejected.
        d.setResult(QDialog::Rejected);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected) << text;
        // Exactly one message is shown per refusal.
        ASSERT_EQ(answers.Messages.size(), 1) << text;
        EXPECT_TRUE(answers.Messages[0].contains("not a valid number")) << text;
    }
    TSetHeightDlg d;
    // In the null mode the height is not read, so accept takes the dialog even though the text is
    // not a number.
    d.CheckAction(d.NullRadio); // the height edit is not used: its text does not matter
    d.HeightEdit->setText("-");
    TAnswers answers;
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(answers.Messages.isEmpty());
}

TEST(MapFailures, NameTheUnitAndLineThatFailed) {
    TDefineNet map;
    MakeGrid(map, 3, 3, [](int, int) { return 1.0; });
    try {
        // (7, 7) is outside a 3 × 3 grid; the failure must name the method, the source file and a
        // positive line.
        map.GetPointHeight(QPoint(7, 7));
        FAIL() << "no failure";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Method, "GetPointHeight");
        EXPECT_EQ(e.File, "DefNetHeights.cpp");
        EXPECT_GT(e.Line, 0);
    }
}

TEST(ContourTrace, WhiteStartDoesNothingAndNearWhiteEnds) {
    TDefineNet map;
    MakeGrid(map, 12, 12, [](int, int) { return 1.0; });
    const QPoint a = Pixel(map, 5, 5);
    // A near-white pixel and a white one, boxed in by black: the trace could shuttle between them.
    SetBackground(map, [&](QImage& p) {
        for (int x = a.x() - 2; x <= a.x() + 3; ++x)
            for (int y = a.y() - 2; y <= a.y() + 2; ++y) p.setPixel(x, y, qRgb(0, 0, 0));
        p.setPixel(a, qRgb(250, 250, 250));
        p.setPixel(a + QPoint(1, 0), qRgb(255, 255, 255));
    });
    TAnswers answers;
    // A white start pixel does not start a trace, so no dialog opens.
    map.AutoContourDrawBegin(a.x() + 20, a.y() + 20); // white
    EXPECT_TRUE(answers.Dialogs.isEmpty());
    map.AutoContourDrawBegin(a.x(), a.y());
    EXPECT_EQ(answers.Dialogs.size(), 1); // the trace ended and asked for the height (cancelled)
    EXPECT_EQ(map.Grid.Height(5, 5), 1.0);
    // The point list is empty or holds a single point; the trace stopped instead of moving back
    // and forth.
    EXPECT_TRUE(map.ContourList.empty() || map.ContourList.size() == 1u);
}

TEST(ContourTrace, ToleranceAndStartOnTheMapEdge) {
    TDefineNet map;
    MakeGrid(map, 6, 6, [](int, int) { return 1.0; });
    // A difference of 50 in every channel is within tolerance, while a difference of 51 in one
    // channel is not.
    EXPECT_TRUE(map.AutoContourTestTolerance(qRgb(0, 0, 0), qRgb(50, 50, 50)));
    EXPECT_FALSE(map.AutoContourTestTolerance(qRgb(0, 0, 0), qRgb(0, 51, 0)));
    SetBackground(map, [](QImage& p) { p.fill(Qt::black); });
    TAnswers answers;
    // The start is one pixel past the painted map's last column and row; the trace still asks once
    // and does not fail.
    map.AutoContourDrawBegin(map.GetBitmapSize().width(), map.GetBitmapSize().height());
    EXPECT_EQ(answers.Dialogs.size(), 1);
}

// ---------------------------------------------------------------- interpolation

namespace {

// A 12 x 12 map whose heights form the plane 100 + 2 c + 3 r where Defined says so.
void PlaneMap(TDefineNet& map, const std::function<bool(int, int)>& defined) {
    // For example (4, 4) is 100 + 8 + 12 = 120 and (2, 2) is 110. Points the predicate rejects get
    // no height.
    MakeGrid(map, 12, 12, [&](int c, int r) { return defined(c, r) ? 100.0 + 2 * c + 3 * r : Null; });
}

TAnswers::TStep Interpolate(TDefineNet& map, bool nearest, const std::function<void(TInterpolateDlg&)>& set = {}) {
    // The gradient and extrapolate options are cleared and the minimum is set to 0. Then Set runs
    // last, so a test's own settings override these defaults.
    return [&map, nearest, set] {
        TInterpolateDlg& d = map.InterpolateDialog();
        d.GradientCheck->setChecked(false);
        d.ExtrapolateCheck->setChecked(false);
        d.MinHeightSpin->setValue(0);
        (nearest ? d.NearestRadio : d.TrendRadio)->setChecked(true);
        if (set) set(d);
        return int(QDialog::Accepted);
    };
}

// BoxStart is set from the first corner and the second is passed as the mouse position that ends
// the box.
void RunBox(TDefineNet& map, QPoint from, QPoint to) {
    map.BoxStart = Pixel(map, from.x(), from.y());
    const QPoint end = Pixel(map, to.x(), to.y());
    map.DoInterpolation(end.x(), end.y());
}

QStringList TempFiles() {
    // Files matching "~*.tmp" in the private temp dir; every run, successful or not, must leave
    // none behind.
    return QDir(PrivateTempDir()).entryList(QStringList{"~*.tmp"}, QDir::Files);
}

} // namespace

TEST(Interpolation, FillsNullPointsOfTheBoxFromItsHeights) {
    TDefineNet map;
    // Heights on every other column and row; the gaps are filled.
    PlaneMap(map, [](int c, int r) { return c % 2 == 0 && r % 2 == 0; });
    TAnswers answers;
    answers.Then(Interpolate(map, true));
    // Box from (0, 0) to (10, 10); the defined points lie on even columns and rows.
    RunBox(map, {0, 0}, {10, 10});
    EXPECT_TRUE(answers.Messages.isEmpty()) << answers.Messages.join("|").toStdString();
    // The box is kept as grid indices with both corners inclusive.
    EXPECT_EQ(map.InterpolationBox, QRect(QPoint(0, 0), QPoint(10, 10)));
    // Heights on the box's edge are read too: the data span 0 to 10, and the points inside their
    // hull are filled.
    for (int c = 1; c <= 9; ++c)
        for (int r = 1; r <= 9; ++r)
            EXPECT_NEAR(map.Grid.Height(c, r), 100.0 + 2 * c + 3 * r, 0.01) << c << "," << r;
    EXPECT_EQ(map.Grid.Height(4, 4), 120.0); // a defined point keeps its height
    EXPECT_EQ(map.Grid.Height(11, 11), Null); // outside the box
    // 121 = 11 × 11: every point of the box is recorded, including those that already had a
    // height.
    EXPECT_EQ(map.Grid.UndoList().size(), 121u);
    EXPECT_TRUE(TempFiles().isEmpty());
    map.Undo();
    EXPECT_EQ(map.Grid.Height(5, 5), Null);
}

TEST(Interpolation, WithoutExtrapolateOutsideTheHullStaysNullAndMinHeightRaises) {
    TDefineNet map;
    // A checkerboard of heights inside columns and rows 2 to 6; the points outside that block have
    // no data near them.
    PlaneMap(map, [](int c, int r) { return c >= 2 && c <= 6 && r >= 2 && r <= 6 && (c + r) % 2 == 0; });
    TAnswers answers;
    answers.Then(Interpolate(map, true, [](TInterpolateDlg& d) { d.MinHeightSpin->setValue(125); }));
    // The range is narrowed below the interpolated values, which reach 127, so that the run must
    // widen it.
    map.Grid.MaxHeight = 120;
    std::vector<TMessage> log;
    // The handler is removed after the run, so only messages sent by this interpolation are
    // counted.
    const int token = MessageBus::Instance().Register(&log, [&](TMessage& m) { log.push_back(m); });
    RunBox(map, {0, 0}, {9, 9});
    MessageBus::Instance().Unregister(token);
    // Values above the range widen it, and that is announced.
    EXPECT_EQ(CountMessages(MSG_MAP_HEIGHT_RANGE, log), 1);
    // Starts at 0 and is raised only by heights of the points that were not defined.
    double highest = 0; // of the filled points
    for (int c = 0; c < 12; ++c)
        for (int r = 0; r < 12; ++r)
            if (!(c >= 2 && c <= 6 && r >= 2 && r <= 6 && (c + r) % 2 == 0))
                highest = std::max(highest, map.Grid.Height(c, r));
    EXPECT_GT(highest, 120.0);
    // The new maximum is exactly the highest filled value, so the range is widened only as far as
    // needed.
    EXPECT_EQ(map.Grid.MaxHeight, highest);
    EXPECT_TRUE(answers.Messages.isEmpty()) << answers.Messages.join("|").toStdString();
    EXPECT_EQ(map.Grid.Height(1, 1), Null);
    EXPECT_EQ(map.Grid.Height(8, 8), Null);
    // The plane gives 100 + 10 + 12 = 122 here, which is below the minimum of 125.
    EXPECT_EQ(map.Grid.Height(5, 4), 125.0); // 122 raised to the minimum
    EXPECT_NEAR(map.Grid.Height(6, 5), 127.0, 0.01);
    EXPECT_EQ(map.Grid.Height(2, 2), 110.0); // defined points are not raised
}

TEST(Interpolation, ErrorsAreShownAndChangeNothing) {
    // Each case gives a box, the points with height, and the single message expected.
    struct Case {
        const char* Name;
        QPoint From, To;
        std::function<bool(int, int)> Defined;
        QString Message;
    } cases[] = {
        {"one point", {3, 3}, {3, 3}, [](int, int) { return true; }, "E0016 Interpolation area too small"},
        {"three inside", {0, 0}, {5, 5}, [](int c, int r) { return r == 2 && c >= 1 && c <= 3; },
         "Insufficient data in selected region to calculate"},
    };
    for (const Case& c : cases) {
        TDefineNet map;
        PlaneMap(map, c.Defined);
        // A copy of the grid before the run, used to show that no point changed.
        const THeightGrid before = map.Grid;
        TAnswers answers;
        answers.Then(Interpolate(map, true));
        RunBox(map, c.From, c.To);
        // Exactly one message per failure, with the text shown to the user.
        EXPECT_EQ(answers.Messages, QStringList{c.Message}) << c.Name;
        for (int col = 0; col < 12; ++col)
            for (int row = 0; row < 12; ++row) EXPECT_EQ(map.Grid.Height(col, row), before.Height(col, row));
        EXPECT_TRUE(map.Grid.UndoList().empty());
        EXPECT_TRUE(TempFiles().isEmpty()) << c.Name;
    }
}

TEST(Interpolation, ABoxDrawnTightAroundAHoleReadsItsEdge) {
    TDefineNet map;
    // Heights only on a ring around a hole from (2, 2) to (5, 5).
    PlaneMap(map, [](int c, int r) { return c <= 1 || r <= 1 || c >= 6 || r >= 6; });
    TAnswers answers;
    answers.Then(Interpolate(map, true));
    RunBox(map, {1, 1}, {6, 6}); // every height of the box lies on its edge
    EXPECT_TRUE(answers.Messages.isEmpty()) << answers.Messages.join("|").toStdString();
    for (int c = 2; c <= 5; ++c)
        for (int r = 2; r <= 5; ++r) EXPECT_NEAR(map.Grid.Height(c, r), 100.0 + 2 * c + 3 * r, 0.5) << c << "," << r;
    map.Undo();
    EXPECT_EQ(map.Grid.Height(3, 3), Null);
}

TEST(Interpolation, TwoPointBoxIsHandedToTheLibrary) {
    TDefineNet map;
    PlaneMap(map, [](int, int) { return true; });
    TAnswers answers;
    answers.Then(Interpolate(map, true));
    // One row tall: passes the size check, then fails inside the library with its own message.
    RunBox(map, {2, 2}, {3, 2});
    // Two rows of nodes at least are needed, and no point lies inside its window.
    ASSERT_EQ(answers.Messages.size(), 1);
    EXPECT_NE(answers.Messages[0], "E0016 Interpolation area too small");
}

TEST(Interpolation, CancelChangesNothingAndLeavesNoFile) {
    TDefineNet map;
    PlaneMap(map, [](int c, int r) { return c % 2 == 0 && r % 2 == 0; });
    TAnswers answers;
    // With the gradient option checked, the run lasts long enough for the progress dialog to pump
    // events.
    answers.Then(Interpolate(map, true, [](TInterpolateDlg& d) { d.GradientCheck->setChecked(true); }));
    bool sawDialog = false;
    QString caption;
    // Cancel is pressed as soon as the progress dialog pumps its events; a second run
    // started meanwhile is refused.
    QTimer::singleShot(0, [&] {
        // Runs inside the progress dialog's event loop. A second RunBox started here must be
        // refused without a dialog, since only one InterpolateDlg is expected.
        if (TLongProgressDlg* p = CurrentLongProgress()) {
            sawDialog = true;
            caption = p->windowTitle();
            RunBox(map, {0, 0}, {10, 10});
            // Cancel ends the first run, which must then change nothing and remove its temporary
            // files.
            p->Cancel->click();
        }
    });
    RunBox(map, {0, 0}, {10, 10});
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(answers.Dialogs, QStringList{"InterpolateDlg"});
    EXPECT_EQ(caption, "Interpolation");
    // No progress dialog is left registered after the run.
    EXPECT_EQ(CurrentLongProgress(), nullptr);
    EXPECT_TRUE(answers.Messages.isEmpty());
    EXPECT_EQ(map.Grid.Height(5, 5), Null);
    EXPECT_TRUE(map.Grid.UndoList().empty());
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST(Interpolation, ProgressCallbackAndTheInputFile) {
    // With no progress dialog registered the callback returns 0.
    EXPECT_EQ(InterCallBack(), 0); // no run in progress
    {
        TLongProgressDlg d;
        SetCurrentLongProgress(&d);
        EXPECT_TRUE(d.KeepGoing);
        // Returns 1 while the dialog's KeepGoing is set and 0 after Cancel clears it.
        EXPECT_EQ(InterCallBack(), 1);
        d.Cancel->click();
        EXPECT_FALSE(d.KeepGoing);
        EXPECT_EQ(InterCallBack(), 0);
    }
    // When the dialog is destroyed it unregisters itself.
    EXPECT_EQ(CurrentLongProgress(), nullptr); // a freed dialog is not left behind
    TDefineNet map;
    // (1, 0) has no height and must be left out of the file.
    PlaneMap(map, [](int c, int r) { return c != 1 || r != 0; });
    map.Grid.At(2, 1).Height = 0.1;
    // A 3 × 3 box from (0, 0): columns and rows 0 to 2.
    map.InterpolationBox = QRect(0, 0, 3, 3);
    const QString file = PrivateTempDir() + "export.txt";
    ASSERT_TRUE(map.ExportGrid(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Rows from the top, columns from the left, points without height left out.
    EXPECT_EQ(lines[0], "0 0 100");
    EXPECT_EQ(lines[1], "20 0 104");
    EXPECT_EQ(lines[2], "0 10 103");
    // The fifth line is (2, 1); the height 0.1 is written as it is, not padded to a fixed number
    // of decimals.
    EXPECT_EQ(lines[4], "20 10 0.1");
}

TEST(Interpolation, DialogRadiosSwitchTheGroups) {
    // A new dialog starts in the nearest mode with the trend options disabled.
    TInterpolateDlg d;
    EXPECT_TRUE(d.NearestRadio->isChecked());
    EXPECT_FALSE(d.TrendCheck->isEnabled());
    // The click handlers are called directly; each enables its own group and disables the other.
    d.TrendRadioClick();
    EXPECT_TRUE(d.TrendCheck->isEnabled());
    EXPECT_FALSE(d.GradientCheck->isEnabled());
    EXPECT_FALSE(d.Taughtness2Spin->isEnabled());
    d.NearestRadioClick();
    EXPECT_FALSE(d.SmoothingCheck->isEnabled());
    EXPECT_TRUE(d.ExtrapolateCheck->isEnabled());
    // Default tautness values and the limits of the minimum height spin.
    EXPECT_EQ(d.Taughtness1Spin->value(), 1);
    EXPECT_EQ(d.Taughtness2Spin->value(), 8);
    EXPECT_EQ(d.MinHeightSpin->minimum(), -1000);
    EXPECT_EQ(d.MinHeightSpin->maximum(), 10000);
}

// ---------------------------------------------------------------- trend and smoothing

TEST(Trend, FillsTheWholeGridFromNeighboursAndRaisesToTheMinimum) {
    TDefineNet map;
    // Points on the diagonal c + r = 5 and (0, 0) have no height; every other point is at 40.
    MakeGrid(map, 12, 12, [](int c, int r) { return c == 0 && r == 0 ? Null : (c + r == 5 ? Null : 40.0); });
    map.Grid.At(6, 6).Height = 80;
    TAnswers answers;
    answers.Then(Interpolate(map, false, [](TInterpolateDlg& d) {
        d.TrendCheck->setChecked(true);
        d.SmoothingCheck->setChecked(false);
        d.MinHeightSpin->setValue(50);
    }));
    // A small box is drawn, yet the trend fills the whole grid.
    RunBox(map, {0, 0}, {1, 1});
    EXPECT_TRUE(answers.Messages.isEmpty());
    // (0, 0) is visited in the second pass: its block holds (1, 0), (0, 1), (1, 1) at 40 -> 40, raised to 50.
    EXPECT_EQ(map.Grid.Height(0, 0), 50.0);
    EXPECT_EQ(map.Grid.Height(6, 6), 80.0); // points with heights keep them
    // (2, 3) lies on the diagonal; its neighbours at 40 give 40, which is raised to the minimum of
    // 50.
    EXPECT_EQ(map.Grid.Height(2, 3), 50.0);
    // The trend run leaves no undo records.
    EXPECT_TRUE(map.Grid.UndoList().empty());
}

TEST(Trend, TooFewPointsShowsTheMessageAfterOneRound) {
    TDefineNet map;
    // Only the two left columns have heights.
    MakeGrid(map, 9, 9, [](int c, int) { return c < 2 ? 10.0 : Null; });
    TAnswers answers;
    answers.Then(Interpolate(map, false, [](TInterpolateDlg& d) {
        d.TrendCheck->setChecked(true);
        d.SmoothingCheck->setChecked(false);
    }));
    RunBox(map, {0, 0}, {1, 1});
    EXPECT_EQ(answers.Messages, QStringList{"E0019 Insuficient points for trend analysis"});
    // That round's fills are kept: column 2 was reached from column 1.
    EXPECT_EQ(map.Grid.Height(2, 4), 10.0);
    // Points beyond that first round stay without height after the message.
    EXPECT_EQ(map.Grid.Height(8, 8), Null);
}

TEST(Smoothing, MeansOfTheOldGridNullsStayAndTheRangeIsSet) {
    TDefineNet map;
    // Heights are c × 10 + r on a 4 × 3 grid, with (3, 2) having no height.
    MakeGrid(map, 4, 3, [](int c, int r) { return c == 3 && r == 2 ? Null : double(c * 10 + r); });
    // A fraction at the corner shows that rounding is applied to the mean.
    map.Grid.At(0, 0).Height = 2.5;
    TAnswers answers;
    answers.Then(Interpolate(map, false, [](TInterpolateDlg& d) {
        d.TrendCheck->setChecked(false);
        d.SmoothingCheck->setChecked(true);
        // The lowest minimum, so no smoothed value is raised.
        d.MinHeightSpin->setValue(-1000);
    }));
    RunBox(map, {0, 0}, {1, 1});
    // (0, 0): mean of 2.5, 1, 10, 11 = 6.125 -> 6; (1, 1): mean of the nine = (2.5+1+2+10+11+12+20+21+22)/9 = 11.28 -> 11.
    EXPECT_EQ(map.Grid.Height(0, 0), 6.0);
    EXPECT_EQ(map.Grid.Height(1, 1), 11.0);
    // A point without height stays without height; smoothing only changes points that have one.
    EXPECT_EQ(map.Grid.Height(3, 2), Null);
    // (3, 1): 20, 21, 22, 30, 31 -> 24.8 -> 25.
    EXPECT_EQ(map.Grid.Height(3, 1), 25.0);
    // Points without height stay out of the range.
    EXPECT_EQ(map.Grid.MinHeight, 6.0); // (0, 1): 2.5, 1, 2, 10, 11, 12 -> 6.42 -> 6; (0, 2): 1, 2, 11, 12 -> 6.5 -> 6
    EXPECT_EQ(map.Grid.MaxHeight, 26.0); // (3, 0): 20, 21, 30, 31 -> 25.5 -> 26 (half to even)
    // Smoothing leaves no temporary files.
    EXPECT_TRUE(TempFiles().isEmpty());
    // Undo gives the grid back.
    map.Undo();
    EXPECT_EQ(map.Grid.Height(0, 0), 2.5);
    // (1, 1) is 11 before and after smoothing; the next check shows the whole grid was restored.
    EXPECT_EQ(map.Grid.Height(1, 1), 11.0);
    EXPECT_EQ(map.Grid.Height(3, 1), 31.0);
}

TEST(Smoothing, TheDefaultMinimumIsTheGridsLowestHeight) {
    TDefineNet map;
    // Heights from −50 at (0, 0) upward; column 5 has no height.
    MakeGrid(map, 6, 6, [](int c, int r) { return c == 5 ? Null : -50.0 + c * 3 + r; });
    TAnswers answers;
    int offered = 0;
    answers.Then([&] {
        TInterpolateDlg& d = map.InterpolateDialog();
        // Reads the minimum the dialog offers before changing it.
        offered = d.MinHeightSpin->value();
        d.TrendRadio->setChecked(true);
        d.TrendCheck->setChecked(false);
        d.SmoothingCheck->setChecked(true);
        return int(QDialog::Accepted);
    });
    RunBox(map, {0, 0}, {1, 1});
    // The offered minimum is the grid's lowest height, −50.
    EXPECT_EQ(offered, -50);
    // (0, 0): -50, -49, -47, -46 -> -48: negative heights are not lifted to 0.
    EXPECT_EQ(map.Grid.Height(0, 0), -48.0);
    EXPECT_EQ(map.Grid.Height(5, 0), Null);
}

// The trend analysis as first written: every point of each parity visited in every round.
void NaiveTrend(THeightGrid& g, int minHeight) {
    // Parity order of the four passes: odd columns with odd rows, then even with even, even with
    // odd, and odd with even.
    constexpr int passes[4][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
    // Mean of the 3 × 3 neighbourhood over the points inside the grid that have heights. It is
    // rounded to the nearest integer with halves going to even in the default rounding mode, then
    // raised to the minimum; with no such point the result has no height.
    auto mean = [&](int c, int r) {
        double sum = 0;
        int n = 0;
        for (int i = c - 1; i <= c + 1; ++i)
            for (int j = r - 1; j <= r + 1; ++j)
                if (g.Contains(i, j) && g.Height(i, j) != Null) {
                    sum += g.Height(i, j);
                    ++n;
                }
        return n == 0 ? Null : std::max(double(std::nearbyint(sum / n)), double(minHeight));
    };
    int rounds = 0;
    bool unfilled = false;
    do {
        int count = 0;
        unfilled = false;
        for (const auto& p : passes)
            for (int i = p[0]; i < g.NetSizeX(); i += 2)
                for (int j = p[1]; j < g.NetSizeY(); j += 2) {
                    // Points with heights keep them; others take the mean. The grid is changed in
                    // place, so later passes in the same round see heights filled earlier.
                    const double h = g.Height(i, j) != Null ? g.Height(i, j) : mean(i, j);
                    if (h != Null) {
                        g.SetHeight(i, j, h);
                        ++count;
                    } else {
                        unfilled = true;
                    }
                }
        // Fewer than 100 points with heights in a round ends the analysis, which is where the
        // program shows its too-few-points message.
        if (count < 100) return;
        ++rounds;
    } while (unfilled && rounds <= 1000);
}

TEST(Trend, GivesWhatVisitingEveryPointGives) {
    for (const int seed : {1, 2, 3}) {
        TDefineNet map;
        // Each seed gives its own sequence from this linear congruential step, so every run is
        // reproducible.
        uint32_t state = uint32_t(seed);
        MakeGrid(map, 37, 29, [&](int, int) {
            state = state * 1664525u + 1013904223u;
            // About 12 points in 256 get a height, from −100 to 399; the rest have none.
            return (state >> 24) < 12 ? double((state >> 8) % 500) - 100 : Null;
        });
        // A copy before the run; the reference result is computed on it.
        THeightGrid expected = map.Grid;
        // The same minimum of −100 that the dialog is given below.
        NaiveTrend(expected, -100);
        TAnswers answers;
        answers.Then(Interpolate(map, false, [](TInterpolateDlg& d) {
            d.TrendCheck->setChecked(true);
            d.SmoothingCheck->setChecked(false);
            d.MinHeightSpin->setValue(-100);
        }));
        RunBox(map, {0, 0}, {1, 1});
        for (int c = 0; c < 37; ++c)
            for (int r = 0; r < 29; ++r)
                ASSERT_EQ(map.Grid.Height(c, r), expected.Height(c, r)) << seed << ":" << c << "," << r;
    }
}

TEST(Smoothing, OneThreadAndManyGiveTheSameHeights) {
    auto run = [](int threads) {
        // The thread count is static, so it is set before the map runs and put back to 0
        // afterwards for the other tests.
        TDefineNet::SetSmoothingThreads(threads);
        TDefineNet map;
        // A grid large enough to be split across threads, with points without height scattered by
        // (7c + 13r) mod 17.
        MakeGrid(map, 203, 131, [](int c, int r) { return (c * 7 + r * 13) % 17 == 0 ? Null : (c * c + 3 * r) % 311 * 0.5; });
        TAnswers answers;
        answers.Then(Interpolate(map, false, [](TInterpolateDlg& d) {
            d.TrendCheck->setChecked(false);
            d.SmoothingCheck->setChecked(true);
        }));
        RunBox(map, {0, 0}, {1, 1});
        TDefineNet::SetSmoothingThreads(0);
        return map.Grid;
    };
    const THeightGrid one = run(1), many = run(4);
    for (int c = 0; c < 203; ++c)
        for (int r = 0; r < 131; ++r) ASSERT_EQ(one.Height(c, r), many.Height(c, r)) << c << "," << r;
    // The range the run sets must also match across thread counts.
    EXPECT_EQ(one.MinHeight, many.MinHeight);
    EXPECT_EQ(one.MaxHeight, many.MaxHeight);
}

TEST(Interpolation, AnInputFileThatCannotBeWrittenAndAShortResult) {
    TDefineNet map;
    PlaneMap(map, [](int c, int r) { return (c + r) % 2 == 0; });
    // A directory named like the input file blocks its creation.
    ASSERT_TRUE(QDir(PrivateTempDir()).mkdir("~in.tmp")); // in the way of the input file
    TAnswers answers;
    answers.Then(Interpolate(map, true));
    RunBox(map, {0, 0}, {6, 6});
    // The failure is reported with a single message and nothing is filled.
    EXPECT_EQ(answers.Messages, QStringList{"E0018 Error creating temporary file"});
    EXPECT_EQ(map.Grid.Height(1, 2), Null);
    ASSERT_TRUE(QDir(PrivateTempDir()).rmdir("~in.tmp"));

    // A result file with fewer values than the box: false, the points read so far are filled.
    map.InterpolationBox = QRect(QPoint(0, 0), QPoint(2, 1));
    const QString file = PrivateTempDir() + "short.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The second value falls on (1, 1), which already has a height.
    f.write("  7.0\n  -1001.0000\n  8.5\n  9.0\n");
    f.close();
    double low = 0, high = 0;
    EXPECT_FALSE(map.ImportGrid(file, 0, low, high));
    // The bottom row is read first: (0, 1) and (2, 1) lack heights and take 7 and 8.5; (1, 1) keeps its own.
    EXPECT_EQ(map.Grid.Height(0, 1), 7.0);
    EXPECT_EQ(map.Grid.Height(2, 1), 8.5);
    // (1, 1) keeps its plane height of 100 + 2 + 3 = 105. The fourth value falls on (0, 0), which
    // also keeps its own height.
    EXPECT_EQ(map.Grid.Height(1, 1), 105.0);
    // The low and high cover only the values that were written into points: 7 and 8.5.
    EXPECT_EQ(low, 7.0);
    EXPECT_EQ(high, 8.5);
    // One undo record for each value read, including the two that did not change a point.
    EXPECT_EQ(map.Grid.UndoList().size(), 4u);
    // A file that does not exist also gives false.
    EXPECT_FALSE(map.ImportGrid(PrivateTempDir() + "missing.txt", 0, low, high));
}
