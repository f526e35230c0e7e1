// The program's number field and its reading of typed numbers, on desktops
// whose decimal mark is "." and ",".
#include "platform/ui/Dialogs.h"
#include "platform/ui/NumberEdit.h"
#include "tests/support/DesktopLocale.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

using o4ui::TNumberEdit;

namespace {

// Key presses for Text, also of characters without a key of their own.
void Type(QWidget* w, const QString& text) {
    // Characters below 128 have keys that keyClick can map; others, such as the narrow no-break
    // space in the fr_FR cases, are sent as text on an unknown key.
    for (const QChar c : text) {
        if (c.unicode() < 128) QTest::keyClick(w, c.toLatin1());
        else QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// One text typed under one desktop locale, and the value it should give.
struct TTyped {
    const char* Locale;
    const char* Text;
    std::optional<double> Value; // none: refused
};

// "." is read as the decimal mark in every locale, and "," only where it is the locale's own mark.
// Texts with grouping, a space inside or an exponent are refused. Under de_DE, "1.234" is read as
// 1.234.
const TTyped Typed[] = {
    {"C", "30.5", 30.5},      {"C", "30,5", {}},      {"C", "2.75", 2.75},      {"C", "1.234,5", {}},
    {"C", "12", 12},          {"C", "-0.5", -0.5},    {"C", ".5", 0.5},         {"C", "1,234", {}},
    {"de_DE", "30.5", 30.5},  {"de_DE", "30,5", 30.5}, {"de_DE", "2.75", 2.75}, {"de_DE", "1.234,5", {}},
    {"de_DE", "12", 12},      {"de_DE", "-0,5", -0.5}, {"de_DE", "1.234", 1.234}, {"de_DE", "1,2,3", {}},
    {"fr_FR", "30.5", 30.5},  {"fr_FR", "30,5", 30.5}, {"fr_FR", "2.75", 2.75}, {"fr_FR", "1.234,5", {}},
    {"fr_FR", "12", 12},      {"fr_FR", "1\u202f234", {}}, {"fr_FR", "1 234", {}}, {"fr_FR", "3e2", {}},
};

} // namespace

TEST(NumberText, EitherDecimalMarkAndNoThousandsSeparator) {
    for (const TTyped& c : Typed) {
        const QLocale locale{QString::fromLatin1(c.Locale)};
        // The locale is passed in as an argument, so parsing is checked without changing the
        // desktop.
        const std::optional<double> v = o4ui::ParseNumberText(QString::fromUtf8(c.Text), locale);
        EXPECT_EQ(v, c.Value) << c.Locale << " " << c.Text;
    }
    // Texts that can still grow into a number count as a start, the empty text included, so the
    // field can hold them while the user types.
    for (const char* start : {"", " ", "-", "+", ".", "-."})
        EXPECT_TRUE(o4ui::IsNumberStart(QString::fromLatin1(start), QLocale::c())) << start;
    // "-," is a start only where "," is the decimal mark.
    EXPECT_TRUE(o4ui::IsNumberStart(QStringLiteral("-,"), QLocale(QStringLiteral("de_DE"))));
    EXPECT_FALSE(o4ui::IsNumberStart(QStringLiteral("-,"), QLocale::c()));
    // The message trims the spaces around the text and quotes what is left.
    EXPECT_EQ(o4ui::NotANumberText(QStringLiteral(" 1.234,5 ")), QStringLiteral("'1.234,5' is not a valid number."));
}

TEST(NumberEdit, TypedTextIsStoredAsTypedOrRefusedAndMarked) {
    for (const TTyped& c : Typed) {
        // TDesktopLocale sets the locale the field reads, for one case only.
        o4test::TDesktopLocale desktop(c.Locale);
        TNumberEdit edit;
        // Three decimals and a wide range hold every accepted case, so only the text itself
        // decides a refusal.
        edit.setDecimals(3);
        edit.setRange(-99999, 99999);
        // 7 is the value a refused text must leave in place.
        edit.setValue(7);
        edit.show();
        // Ctrl+A selects the old text so that the typing replaces it.
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        Type(&edit, QString::fromUtf8(c.Text));
        const QString where = QStringLiteral("%1 '%2'").arg(QLatin1String(c.Locale), QString::fromUtf8(c.Text));
        // Nothing under the cursor is rewritten while the user types.
        EXPECT_EQ(edit.lineEdit()->text(), QString::fromUtf8(c.Text)) << where.toStdString();
        // A refused text keeps 7; an accepted one stores its value, so "30,5" under fr_FR gives
        // 30.5.
        EXPECT_DOUBLE_EQ(edit.value(), c.Value.value_or(7)) << where.toStdString();
        EXPECT_EQ(edit.Refused(), !c.Value) << where.toStdString();
        // The tooltip carries the refusal; no tooltip was set, so an accepted text leaves it
        // empty.
        EXPECT_EQ(edit.toolTip().isEmpty(), bool(c.Value)) << where.toStdString();
        if (!c.Value) {
            EXPECT_EQ(edit.lineEdit()->palette().color(QPalette::Text), QColor(Qt::red)) << where.toStdString();
        }
    }
}

TEST(NumberEdit, ShowsTheDesktopsDecimalMark) {
    o4test::TDesktopLocale desktop("de_DE");
    TNumberEdit edit;
    edit.setDecimals(2);
    edit.setRange(0, 9999);
    edit.setValue(1234.5);
    // The text uses the locale's decimal mark and the field's two decimals, with no grouping:
    // 1234.5 becomes "1234,50".
    EXPECT_EQ(edit.text(), QStringLiteral("1234,50"));
}

TEST(NumberEdit, TextThatIsNoNumberStoresNothingOfWhatWasTyped) {
    // The value before the typing stands again, not the part typed before the
    // text stopped being a number ("1.2" of "1.2,5").
    o4test::TDesktopLocale desktop("C");
    TNumberEdit edit;
    edit.setDecimals(1);
    edit.setRange(0, 9999);
    edit.setValue(4);
    std::vector<double> seen;
    // seen logs each valueChanged signal, including values stored part way through the typing.
    QObject::connect(&edit, &QDoubleSpinBox::valueChanged, [&](double v) { seen.push_back(v); });
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, QStringLiteral("1.234,5"));
    EXPECT_TRUE(edit.Refused());
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("1.2,5")); // a second decimal has no room
    EXPECT_DOUBLE_EQ(edit.value(), 4);
    // seen may hold 1.2, stored when "1.2" stood in the field; the last signal must bring back 4.
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.back(), 4);

    // Putting it right takes the number.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Two backspaces remove ",5" and leave "1.2", which is taken.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_FALSE(edit.Refused());
    EXPECT_DOUBLE_EQ(edit.value(), 1.2);
    // Once a value is taken, the text colour goes back to the palette's default.
    EXPECT_EQ(edit.lineEdit()->palette().color(QPalette::Text),
              QWidget().palette().color(QPalette::Text));
}

TEST(NumberEdit, ReturnOnTextThatIsNoNumberSaysSoAndPressesNoButton) {
    o4test::TDesktopLocale desktop("C");
    // The error box is recorded instead of shown, so Return can be tested without a modal box.
    o4ui::TScriptedUi ui;
    QDialog dlg;
    auto* edit = new TNumberEdit(&dlg);
    edit->setRange(0, 100);
    edit->setValue(5);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
    // OK is the default button, so Return would accept the dialog unless the field stops it.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(edit);
    layout->addWidget(ok);
    dlg.show();

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("1,5"));
    QTest::keyClick(edit, Qt::Key_Return);
    // "1,5" is no number under C, so Return reports the error and the dialog stays open.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError), QStringList{QStringLiteral("'1,5' is not a valid number.")});
    EXPECT_DOUBLE_EQ(edit->value(), 5);
    EXPECT_EQ(edit->lineEdit()->selectedText(), QStringLiteral("1,5")); // ready to be typed over

    // The keys replace the selected refused text.
    QTest::keyClicks(edit, QStringLiteral("1.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(edit->value(), 1.5);
}

TEST(NumberEdit, ReturnOnAHalfTypedNumberGoesBackToTheValueBefore) {
    o4test::TDesktopLocale desktop("C");
    TNumberEdit edit;
    edit.setRange(0, 100);
    edit.setValue(5);
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    // A lone "-" is only a number start; Return brings back 5 and shows it with QDoubleSpinBox's
    // default two decimals.
    QTest::keyClicks(&edit, QStringLiteral("-"));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(edit.value(), 5);
    EXPECT_EQ(edit.text(), QStringLiteral("5.00"));
}

TEST(NumberValidator, KeepsTextThatIsNoNumberAndLimitsTheDecimals) {
    o4test::TDesktopLocale desktop("de_DE");
    QLineEdit line;
    // The range is -100 to 100 with one decimal allowed.
    line.setValidator(new o4ui::TNumberValidator(-100, 100, 1, &line));
    // "12.55" loses its extra decimal. "1.234,5" is kept as "1.2,5" but is not acceptable, and
    // neither is "-" alone.
    for (const auto& [typed, shown, acceptable] :
         {std::tuple{"12,5", "12,5", true}, std::tuple{"12.5", "12.5", true}, std::tuple{"12.55", "12.5", true},
          std::tuple{"1.234,5", "1.2,5", false}, std::tuple{"-", "-", false}}) {
        line.clear();
        QTest::keyClicks(&line, QString::fromLatin1(typed));
        EXPECT_EQ(line.text(), QString::fromLatin1(shown)) << typed;
        EXPECT_EQ(line.hasAcceptableInput(), acceptable) << typed;
    }
}

TEST(WholeNumberEdit, APointIsRefusedRatherThanDropped) {
    struct TCase {
        const char* Locale;
        const char* Text;
        std::optional<int> Value; // none: refused
    };
    const TCase cases[] = {
        {"C", "257", 257},       {"C", "30.5", {}},     {"C", "1,000", {}},   {"C", "-12", -12},
        {"de_DE", "257", 257},   {"de_DE", "30.5", {}}, {"de_DE", "30,5", {}}, {"de_DE", "1.000", {}},
        {"fr_FR", "257", 257},   {"fr_FR", "30,5", {}}, {"fr_FR", "1 000", {}},
    };
    for (const TCase& c : cases) {
        // Under C "30.5" is refused, where a plain integer field would drop the ".5"; under de_DE
        // "1.000" is refused and not read as one thousand.
        const std::string where = std::string(c.Locale) + " '" + c.Text + "'";
        o4test::TDesktopLocale desktop(c.Locale);
        o4ui::TWholeNumberEdit edit;
        edit.setRange(-99999, 99999);
        edit.setValue(21);
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&edit, QString::fromLatin1(c.Text));
        EXPECT_EQ(edit.lineEdit()->text(), QString::fromLatin1(c.Text)) << where;
        // A refused text keeps the 21 stored before the typing.
        EXPECT_EQ(edit.value(), c.Value.value_or(21)) << where;
        EXPECT_EQ(edit.Refused(), !c.Value) << where;
    }
}

namespace {

// A window with the field under test, a second field that Tab reaches and a
// default OK button, shown active with the field's focus.
struct TFieldDialog {
    QDialog Dlg;
    // Both fields are children of Dlg and are freed with it.
    TNumberEdit* Edit = new TNumberEdit(&Dlg);
    TNumberEdit* Next = new TNumberEdit(&Dlg);
    TFieldDialog() {
        auto* ok = new QPushButton(QStringLiteral("OK"), &Dlg);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &Dlg, &QDialog::accept);
        auto* layout = new QVBoxLayout(&Dlg);
        layout->addWidget(Edit);
        layout->addWidget(Next);
        layout->addWidget(ok);
    }
    // The window is made active so that key clicks and Tab move the focus as they would for a
    // user.
    void Show() {
        Dlg.show();
        QApplication::setActiveWindow(&Dlg);
        Edit->setFocus();
    }
};

} // namespace

// A digit that takes the number past the field's limit is kept as typed and
// marked, with the range in the hint; nothing of it is stored, Return says
// so and leaving the field brings back the value from before the typing.
TEST(NumberEdit, ANumberPastTheLimitIsKeptMarkedAndRefusedAloud) {
    struct TCase {
        const char* Locale;
        double Bottom, Top;
        int Decimals;
        const char* Text;
        const char* Refusal;
    };
    // The refusal quotes the typed text and gives the range in the locale's format, so -99999.9
    // appears as "-99999,9" under de_DE, and whole bounds show no decimals.
    const TCase cases[] = {
        {"C", 0, 1, 2, "2.75", "'2.75' is out of range (0 to 1)."},
        {"C", 0, 1, 2, "1.5", "'1.5' is out of range (0 to 1)."},
        {"C", 0, 10, 2, "12.5", "'12.5' is out of range (0 to 10)."},
        {"C", 0, 10, 2, "-3", "'-3' is out of range (0 to 10)."},
        {"de_DE", 0, 1, 2, "2,75", "'2,75' is out of range (0 to 1)."},
        {"de_DE", 0, 10, 2, "12.5", "'12.5' is out of range (0 to 10)."},
        {"de_DE", -99999.9, 99999.9, 1, "123456", "'123456' is out of range (-99999,9 to 99999,9)."},
        {"C", 0, 9, 0, "12", "'12' is out of range (0 to 9)."},
    };
    for (const TCase& c : cases) {
        const std::string where = std::string(c.Locale) + " '" + c.Text + "'";
        o4test::TDesktopLocale desktop(c.Locale);
        o4ui::TScriptedUi ui;
        TFieldDialog form;
        QDialog& dlg = form.Dlg;
        TNumberEdit* edit = form.Edit;
        TNumberEdit* next = form.Next;
        edit->setDecimals(c.Decimals);
        edit->setRange(c.Bottom, c.Top);
        edit->setValue(0.5);
        // A tooltip is set first so that the test can see the refusal replace it.
        edit->setToolTip(QStringLiteral("Mist Height"));
        form.Show();
        // The value is read back rather than assumed to be 0.5, since with 0 decimals the field
        // rounds 0.5.
        const double before = edit->value();
        std::vector<double> seen;
        QObject::connect(edit, &QDoubleSpinBox::valueChanged, [&](double v) { seen.push_back(v); });

        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        Type(edit, QString::fromLatin1(c.Text));
        EXPECT_EQ(edit->lineEdit()->text(), QString::fromLatin1(c.Text)) << where;
        EXPECT_TRUE(edit->Refused()) << where;
        EXPECT_EQ(edit->toolTip(), QString::fromLatin1(c.Refusal)) << where;
        EXPECT_EQ(edit->lineEdit()->palette().color(QPalette::Text), QColor(Qt::red)) << where;
        EXPECT_DOUBLE_EQ(edit->value(), before) << where;
        // With the range 0 to 1, typing "1.5" passes through "1", which fits and may be stored;
        // the last signal must bring back the earlier value.
        if (!seen.empty()) {
            EXPECT_DOUBLE_EQ(seen.back(), before) << where; // what was stored on the way is taken back
        }

        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << where;
        // Return shows the same refusal once, as an error box.
        EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError), QStringList{QString::fromLatin1(c.Refusal)}) << where;
        EXPECT_DOUBLE_EQ(edit->value(), before) << where;

        // Tab moves the focus on and shows the earlier value again, in the field's own format.
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << where;
        EXPECT_DOUBLE_EQ(edit->value(), before) << where;
        EXPECT_EQ(edit->lineEdit()->text(), edit->textFromValue(before)) << where;
    }
}

// The value put back on leaving a refused text is a value like any other:
// unmarked, its hint as before, and taken by Return without a word.
TEST(NumberEdit, TheValuePutBackAfterARefusalIsUnmarkedAndTaken) {
    // "1,5" is no number under C and "12.5" lies past the range 0 to 10; both must come back the
    // same way.
    for (const char* typed : {"1,5", "12.5"}) {
        o4test::TDesktopLocale desktop("C");
        o4ui::TScriptedUi ui;
        TFieldDialog form;
        QDialog& dlg = form.Dlg;
        TNumberEdit* edit = form.Edit;
        TNumberEdit* next = form.Next;
        edit->setRange(0, 10);
        edit->setValue(0.5);
        edit->setToolTip(QStringLiteral("Specularity"));
        form.Show();

        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        ASSERT_TRUE(edit->Refused()) << typed;
        // Leaving the field restores 0.50, the text colour and the tooltip.
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(edit->lineEdit()->text(), QStringLiteral("0.50")) << typed;
        EXPECT_FALSE(edit->Refused()) << typed;
        EXPECT_EQ(edit->toolTip(), QStringLiteral("Specularity")) << typed;
        EXPECT_EQ(edit->lineEdit()->palette().color(QPalette::Text), QWidget().palette().color(QPalette::Text))
            << typed;

        // Shift+Tab from next brings the focus back without typing anything.
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), edit) << typed;
        QTest::keyClick(edit, Qt::Key_Return);
        // No box of any type may appear; on failure the recorded texts are printed.
        EXPECT_TRUE(ui.Texts().isEmpty()) << ui.Texts().join('|').toStdString();
        EXPECT_FALSE(dlg.isVisible()) << typed;
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << typed;
        EXPECT_DOUBLE_EQ(edit->value(), 0.5) << typed;
    }
}
