#pragma once
// Test environment: a private program folder, settings folder and temporary
// folder per process, reset before every test, so no test touches a user's
// files or sees another test's leftovers.
#include <QString>

namespace o4test {

// The temporary program folder of this test process (with a closing '/').
QString ProgramDir();
// The folder holding the built programs and libraries (build/bin).
QString BuildBinDir();
// Writes Bytes to ProgramDir()/Name (folders created) and returns the full path.
QString WriteFile(const QString& name, const QByteArray& bytes);

// Whether a window manager runs on the display (support/withwm.sh): only then
// do windows get activated and stacked as on a desktop.
bool UnderWindowManager();

void SetUpProcess(int& argc, char** argv); // called by the shared main
// On the test cluster (O4_TEST_PGHOST): settings for the server engine and a
// new, empty database of this process; nothing otherwise. Tests that clear
// the settings call it again.
void UseTestServer();
// Drops the database UseTestServer made (called by the shared main at the end).
void TearDownProcess();
// Empties the program folder and the settings, closes the database session
// (its files go with the folder) and, in tests with Widgets, puts back the default
// dialog handler.
// The shared main calls it before every test, so files a test needs are
// written by the test or its fixture, never once per suite.
void ResetEnvironment();

} // namespace o4test
