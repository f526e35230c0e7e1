#include "common/Hemibtn.h"
#include "common/Hemisphere.h"
#include "tests/support/AccessibleWalk.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using o4::THemisphere;
using o4::THemisphereButton;

namespace {

// What reaches a screen reader: each event's kind, the child it names and,
// for a value change, the value.
struct TReaderEvents {
    struct TEvent {
        QAccessible::Event Type;
        int Child;
        QVariant Value;
    };
    static inline std::vector<TEvent>* Log = nullptr;
    std::vector<TEvent> Events;
    QAccessible::UpdateHandler Previous;
    TReaderEvents() {
        Log = &Events;
        Previous = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
            QVariant v;
            if (e->type() == QAccessible::ValueChanged) v = static_cast<QAccessibleValueChangeEvent*>(e)->value();
            Log->push_back({e->type(), e->child(), v});
        });
    }
    ~TReaderEvents() {
        QAccessible::installUpdateHandler(Previous);
        Log = nullptr;
    }
    int Count(QAccessible::Event type, int child) const {
        int n = 0;
        for (const TEvent& e : Events) n += e.Type == type && e.Child == child;
        return n;
    }
};

QAccessibleInterface* Of(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

// The atmosphere editor's sun picker, or with AzimuthOnly the water editor's wind.
void SetUpPicker(THemisphere& picker, bool azimuthOnly) {
    picker.resize(81, 202);
    picker.SetAzimuthOnly(azimuthOnly);
    picker.SetAzimuth(345);
    picker.SetAltitude(70);
}

} // namespace

// A colour swatch is a button that says its colour and presses as a click does,
// once the reader has its answer.
TEST(ControlsAccessible, ColorButtonSaysItsColorAndPresses) {
    THemisphereButton swatch;
    swatch.setAccessibleName("Sky Color");
    swatch.SetFaceColor(0x0080FF); // 0x00BBGGRR: red 255, green 128, blue 0
    QAccessibleInterface* a = Of(&swatch);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Sky Color");
    EXPECT_EQ(a->text(QAccessible::Description), "red 255, green 128, blue 0");
    swatch.SetFaceColor(0x000000);
    EXPECT_EQ(a->text(QAccessible::Description), "red 0, green 0, blue 0");

    int clicks = 0;
    QObject::connect(&swatch, &THemisphereButton::OnClick, [&] { ++clicks; });
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 0) << "the press runs after the reader has its answer (the picker it opens is modal)";
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(swatch.Down());
}

// The sun's picker (both angles) and the wind's (azimuth only): each angle is
// a value a reader reads and sets like a user, and the arrow keys' changes
// reach the reader on the angle they turn.
TEST(ControlsAccessible, PickerAnglesAreValuesAReaderReadsSetsAndHears) {
    for (bool azimuthOnly : {false, true}) {
        SCOPED_TRACE(azimuthOnly ? "azimuth only" : "full");
        THemisphere picker;
        SetUpPicker(picker, azimuthOnly);
        QStringList stored;
        QObject::connect(&picker, &THemisphere::OnAzUserChange, [&] { stored << QString::number(picker.Azimuth()); });
        QObject::connect(&picker, &THemisphere::OnAltUserChange, [&] { stored << QString::number(picker.Altitude()); });
        QAccessibleInterface* a = Of(&picker);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->childCount(), azimuthOnly ? 1 : 2);
        for (int i : {-1, a->childCount()}) EXPECT_EQ(a->child(i), nullptr) << i;
        QAccessibleValueInterface* az = a->child(0)->valueInterface();
        ASSERT_NE(az, nullptr);
        EXPECT_EQ(a->child(0)->text(QAccessible::Name), "Azimuth");
        EXPECT_EQ(a->indexOfChild(a->child(0)), 0);
        EXPECT_EQ(az->currentValue().toInt(), 345);
        EXPECT_EQ(a->child(0)->text(QAccessible::Value), "345 degrees");
        struct TSet {
            int child;
            double value;
            int stored;
        };
        std::vector<TSet> sets = {{0, 20, 20}, {0, 400, 40}, {0, -90, 270}};
        if (!azimuthOnly) sets.insert(sets.end(), {{1, 30, 30}, {1, 120, 90}, {1, -5, 0}});
        for (const TSet& s : sets) {
            stored.clear();
            a->child(s.child)->valueInterface()->setCurrentValue(s.value);
            EXPECT_EQ(a->child(s.child)->valueInterface()->currentValue().toInt(), s.stored) << s.value;
            EXPECT_EQ(stored, QStringList{QString::number(s.stored)}) << s.value;
        }

    }
}

// Qt passes events on only while a reader listens: the arrow keys' changes
// reach it on the angle they turn, and a new colour of a swatch is said.
TEST(ControlsAccessible, ReaderHearsArrowKeysAndNewColors) {
    if (!o4test::ReaderListening()) GTEST_SKIP() << "no accessibility bus";
    {
        THemisphereButton swatch;
        swatch.SetFaceColor(0x0080FF);
        ASSERT_NE(Of(&swatch), nullptr);
        TReaderEvents reader;
        swatch.SetFaceColor(0x000000);
        EXPECT_EQ(reader.Count(QAccessible::DescriptionChanged, -1), 1);
    }
    for (bool azimuthOnly : {false, true}) {
        SCOPED_TRACE(azimuthOnly ? "azimuth only" : "full");
        THemisphere picker;
        SetUpPicker(picker, azimuthOnly);
        QAccessibleInterface* a = Of(&picker);
        ASSERT_NE(a, nullptr);
        picker.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
        picker.activateWindow();
        picker.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker.hasFocus(); }));
        EXPECT_EQ(a->focusChild(), a->child(0));
        TReaderEvents reader;
        const int before = picker.Azimuth();
        QTest::keyClick(&picker, Qt::Key_Right);
        ASSERT_EQ(picker.Azimuth(), before + 1);
        ASSERT_FALSE(reader.Events.empty());
        EXPECT_EQ(reader.Events.back().Type, QAccessible::ValueChanged);
        EXPECT_EQ(reader.Events.back().Child, 0);
        EXPECT_EQ(reader.Events.back().Value.toInt(), before + 1);
        if (azimuthOnly) continue;
        reader.Events.clear();
        QTest::keyClick(&picker, Qt::Key_Up);
        EXPECT_EQ(reader.Count(QAccessible::Focus, 1), 1) << "the reader moves to the altitude";
        EXPECT_EQ(reader.Count(QAccessible::ValueChanged, 1), 1);
        EXPECT_EQ(a->focusChild(), a->child(1));
        EXPECT_TRUE(a->child(1)->state().focused);
    }
}
