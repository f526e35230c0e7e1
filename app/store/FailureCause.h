#pragma once
// The cause of a failed project action as its box says it.
#include <QString>

#include <exception>

// One paragraph: libpq's lines joined, without the "(SQLSTATE)" that Qt's
// driver hangs on the server's text ("()" when the server gave none). The code
// is said only when it is all the server said.
QString FailureCause(const std::exception& e);
// The same for a failure's text and code, as the dataset layer carries them.
QString FailureCause(const QString& message, const QString& code);
// The text of a failure's box: What (what was not done), then the cause.
QString FailureText(const QString& what, const std::exception& e);
