// Shared main of every test executable: one isolated environment per process,
// reset before every test, and the application object the test needs: a
// QApplication for forms, a QGuiApplication for pictures, a QCoreApplication
// for the rest (O4_TEST_APPLICATION_Widgets, _Gui or _Core).
#include "tests/support/TestEnv.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <xcb/xcb.h> // the display's event layout, for the focus filter
#if defined(O4_TEST_APPLICATION_Widgets)
#include "platform/ui/FocusCues.h"
#include <QApplication>
using TTestApplication = QApplication;
#elif defined(O4_TEST_APPLICATION_Gui)
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#else
using TTestApplication = QCoreApplication;
#endif

#include <clocale>

namespace {
// Each test starts from an empty program folder and empty settings, so a test
// passes alone, in any order and after any other.
class TResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { o4test::ResetEnvironment(); }
};
// Tests run side by side on one display without a window manager, and each
// makes its own windows active. Another test's process taking the input focus,
// or a request to take it that the display drops because another process was
// later, would take the activation from a test in the middle of its
// keystrokes: the display's focus-out is not passed on, so a window stays
// active until the test activates another or closes it. Under a window
// manager (the .wm runs, a display of their own) nothing is filtered.
class TKeepActivation : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        return (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_FOCUS_OUT;
    }
};
} // namespace

int main(int argc, char** argv) {
    o4test::SetUpProcess(argc, argv);
    TTestApplication app(argc, argv);
#if defined(O4_TEST_APPLICATION_Widgets)
    o4ui::InstallFocusCues(app); // as the program does
#endif
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    std::setlocale(LC_NUMERIC, "C");
#ifndef O4_TEST_APPLICATION_Core
    TKeepActivation keepActivation;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !o4test::UnderWindowManager())
        app.installNativeEventFilter(&keepActivation);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TResetBeforeEachTest);
    const int result = RUN_ALL_TESTS();
    o4test::TearDownProcess();
    return result;
}
