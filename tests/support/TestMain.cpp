// Shared main of every test executable: one isolated environment per process,
// reset before every test, and a QApplication, since forms and pictures need one.
#include "TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>

namespace {
// Each test starts from an empty program folder and empty settings, so a test
// passes alone, in any order and after any other.
class TResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { o4test::ResetEnvironment(); }
};
} // namespace

int main(int argc, char** argv) {
    o4test::SetUpProcess(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TResetBeforeEachTest);
    const int result = RUN_ALL_TESTS();
    o4test::TearDownProcess();
    return result;
}
