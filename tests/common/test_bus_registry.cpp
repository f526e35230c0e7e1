#include "common/Errors.h"
#include "common/FormBase.h"
#include "common/Utility.h"
#include "common/WinReg.h"
#include "common/dglerror.h"
#include "tests/support/TestEnv.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace o4;

namespace {
class BusTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBus::Instance().Clear(); }
    void TearDown() override { MessageBus::Instance().Clear(); }
    std::string log;
    int a = 0, b = 0, c = 0; // stand-ins for forms
};
} // namespace

TEST_F(BusTest, OrderReentryAndCopy) {
    auto& bus = MessageBus::Instance();
    bus.Register(&a, [&](TMessage& m) {
        log += "a" + std::to_string(m.Msg) + " ";
        if (m.Msg == MSG_MAP_SELECTION) SendMessage({MSG_UPDATE_CHILDREN, 0, 0, 0, &a});
        m.Result = 5;
        m.WParam += 1;
    });
    bus.Register(&b, [&](TMessage& m) {
        log += "b" + std::to_string(m.Msg) + "w" + std::to_string(m.WParam) + " ";
    });
    TMessage msg{MSG_MAP_SELECTION, 10, 20, 0, &c};
    SendMessage(msg);
    EXPECT_EQ(log, "a2034 a2038 b2038w1 b2034w11 ");
    EXPECT_EQ(msg.WParam, 10);
    EXPECT_EQ(msg.Result, 0);
    log.clear();
    SendMessage({2033, 0, 0, 0, nullptr}); // a number no form handles changes nothing
    EXPECT_EQ(log, "a2033 b2033w1 ");
}

TEST_F(BusTest, FailurePolicies) {
    auto& bus = MessageBus::Instance();
    bus.Register(&a, [&](TMessage&) { log += "a"; });
    bus.Register(&b, [&](TMessage&) { throw std::runtime_error("broken"); });
    bus.Register(&c, [&](TMessage&) { log += "c"; });
    try {
        SendMessage({MSG_UPDATE_CHILDREN, 0, 0, 0, nullptr});
        FAIL() << "no failure raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Method, "SendMessage");
        EXPECT_EQ(e.File, "MessageBus.cpp");
        EXPECT_GT(e.Line, 0);
    }
    EXPECT_EQ(log, "a");
    log.clear();
    TErrorReportRecorder rec;
    bus.Broadcast({MSG_MAP_POINTER_INFO, 0, 0, 0, nullptr}, MessageBus::FailurePolicy::ReportAndContinue);
    EXPECT_EQ(log, "ac");
    ASSERT_EQ(rec.Reports().size(), 1u);
    EXPECT_TRUE(rec.Reports()[0].Description.contains("broken"));
}

TEST_F(BusTest, FormsCreatedOrFreedDuringBroadcast) {
    auto& bus = MessageBus::Instance();
    std::unique_ptr<TFormRegistration> later, created;
    bus.Register(&a, [&](TMessage&) {
        log += "a";
        later.reset(); // frees the form after this one
        if (!created) created = std::make_unique<TFormRegistration>(&c, [&](TMessage&) { log += "new"; });
    });
    later = std::make_unique<TFormRegistration>(&b, [&](TMessage&) { log += "b"; });
    SendMessage({MSG_UPDATE_CHILDREN, 0, 0, 0, nullptr});
    EXPECT_EQ(log, "a");
    EXPECT_EQ(bus.FormCount(), 2);
    SendMessage({MSG_UPDATE_CHILDREN, 0, 0, 0, nullptr});
    EXPECT_EQ(log, "aanew");
}

namespace {
QSettings ProgramSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII"); }
} // namespace

TEST(WinReg, ReadWriteBool) {
    TWinRegistry reg(OrovaleRegistryKey);
    EXPECT_TRUE(reg.ReadBool("User", "FirstUse", true));
    EXPECT_FALSE(reg.ReadBool("User", "FirstUse", false));
    EXPECT_TRUE(reg.ReadBool("User", "FirstUse"));       // the table's default
    EXPECT_TRUE(reg.ReadBool("LandscapeDisplay", "RGB")); // the editor window's default
    EXPECT_FALSE(reg.ReadBool("MifplugPlugin", "UseBoundsCheck"));
    {
        QSettings s = ProgramSettings();
        EXPECT_TRUE(s.childGroups().isEmpty()) << "a read created a sub-key";
    }
    ASSERT_TRUE(reg.WriteBool("User", "FirstUse", false));
    ASSERT_TRUE(reg.WriteBool("OpenGL", "Use3DSTextured", true));
    TWinRegistry again("Software\\Tessaradyn\\OrovaleII");
    EXPECT_FALSE(again.ReadBool("User", "FirstUse", true));
    EXPECT_FALSE(again.ReadBool("user", "firstuse", true)); // names ignore case
    EXPECT_TRUE(again.ReadBool("OpenGL", "Use3DSTextured", false));
    QSettings s = ProgramSettings();
    EXPECT_EQ(s.value("User/FirstUse").toString(), "0");
    EXPECT_EQ(s.value("OpenGL/Use3DSTextured").toString(), "1");
    again.WriteBool("USER", "FIRSTUSE", true); // lands on the stored spelling
    s.sync();
    EXPECT_EQ(s.childGroups(), QStringList({"OpenGL", "User"}));
    EXPECT_EQ(s.value("User/FirstUse").toString(), "1");
}

TEST(WinReg, WrongTypeReadsAsDefault) {
    {
        QSettings s = ProgramSettings();
        s.setValue("LandscapeDisplay/ContourHint", "yes");
        s.setValue("LandscapeDisplay/MaskHint", QStringList{"1", "2"});
        s.setValue("LandscapeDisplay/RGB", 7);
    }
    TWinRegistry reg(OrovaleRegistryKey);
    EXPECT_TRUE(reg.ReadBool("LandscapeDisplay", "ContourHint", true));
    EXPECT_FALSE(reg.ReadBool("LandscapeDisplay", "ContourHint", false));
    EXPECT_FALSE(reg.ReadBool("LandscapeDisplay", "MaskHint", false));
    EXPECT_TRUE(reg.ReadBool("LandscapeDisplay", "RGB", false)); // any whole number but 0 is true
}

// A settings folder that cannot take a file is told, naming the folder; a
// writable one is not. A file in the way stops root too.
TEST(WinReg, AnUnwritableSettingsFolderIsTold) {
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    struct TRestore {
        QString Path;
        ~TRestore() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Path); }
    } restore{config};
    EXPECT_EQ(o4::SettingsStoreProblem(), QString());
    const QString blocker = o4test::WriteFile("blocker", "a file where a folder should be");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + "/config");
    const QString text = o4::SettingsStoreProblem();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Settings cannot be stored in \"%1/config/Tessaradyn\"").arg(blocker)))
        << text.toStdString();
    o4::TWinRegistry reg;
    EXPECT_FALSE(reg.WriteBool("Main", "Probe", true)) << "the writes themselves fail as told";
}
