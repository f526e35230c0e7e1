// The shared test main's reset before every test: whatever a test leaves in
// the program folder or the settings is gone for the next one.
#include "common/WinReg.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

TEST(TestEnv, ResetEmptiesTheProgramFolderAndTheSettings) {
    o4test::WriteFile("config.ini", "[Colors]\n050=255\n");
    o4test::WriteFile("db/orovale2.db", "x");
    // A folder a test made read-only goes too.
    const QString locked = o4test::ProgramDir() + "locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    o4test::WriteFile("locked/file", "x");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(o4::TWinRegistry().WriteBool("LandscapeDisplay", "RGB", true));
    QSettings().setValue("Web/Home", "http://example.org");
    o4ui::SetTestHandler([](const o4ui::TUiRequest&) { return o4ui::TUiAnswer{}; });

    o4test::ResetEnvironment();

    EXPECT_TRUE(QDir(o4test::ProgramDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(o4::TWinRegistry().ReadBool("LandscapeDisplay", "RGB", false));
    EXPECT_FALSE(QSettings().contains("Web/Home"));
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    // The unattended handler is back: a box is answered OK.
    EXPECT_EQ(o4ui::MessageDlg("question", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo), o4ui::mrOk);
}
