// Shared main of every test executable: one isolated environment per process,
// reset before every test, and a QApplication, since forms and pictures need one.
#include "TestEnv.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <clocale>
#include <cstdlib>
#include <optional>

namespace {
// Each test starts from an empty program folder and empty settings, so a test
// passes alone, in any order and after any other.
class TResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { o4test::ResetEnvironment(); }
};
// Tests run side by side on one display without a window manager, and each
// makes its own windows active. Another test process taking the input focus
// would take the activation from a test in the middle of its keystrokes: a
// focus-out towards another client's window is not passed on. One towards a
// window of this process, or back to the root when a window closes, is.
// Under a window manager (the .wm runs, a display of their own) nothing is
// filtered.
class TKeepActivation : public QAbstractNativeEventFilter {
public:
    explicit TKeepActivation(xcb_connection_t* connection) : m_connection(connection) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_OUT) return false;
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        if (!reply) return false;
        const xcb_window_t focus = reply->focus;
        std::free(reply);
        if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
        for (const QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && xcb_window_t(w->winId()) == focus) return false;
        return !IsRoot(focus);
    }

private:
    bool IsRoot(xcb_window_t window) const {
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
            if (it.data->root == window) return true;
        return false;
    }
    xcb_connection_t* m_connection;
};
} // namespace

int main(int argc, char** argv) {
    o4test::SetUpProcess(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    std::setlocale(LC_NUMERIC, "C");
    std::optional<TKeepActivation> keepActivation;
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        x11 && x11->connection() && !o4test::UnderWindowManager()) {
        keepActivation.emplace(x11->connection());
        app.installNativeEventFilter(&*keepActivation);
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TResetBeforeEachTest);
    const int result = RUN_ALL_TESTS();
    o4test::TearDownProcess();
    return result;
}
