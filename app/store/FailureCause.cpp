/*
 * Turns a failure's message and code into a single paragraph for a box. The trailing "(code)" is
 * cut, blank lines are dropped and the remaining lines are joined. The code comes back as "(error
 * code)" only when nothing but a prefix stood before it. FailureText places the failed action
 * above that cause.
 */
#include "app/store/FailureCause.h"

#include "common/StrStuff.h"
#include "platform/db/DbError.h"

#include <QStringList>

QString FailureCause(const QString& message, const QString& code) {
    QString text = message.trimmed();
    const QString suffix = QLatin1Char('(') + code + QLatin1Char(')');
    // "QPSQL: Unable to create query: (53100)": the code is the only cause there is.
    const bool codeAlone = !code.isEmpty() && (text == suffix || text.endsWith(QLatin1String(": ") + suffix));
    // With an empty code the suffix is "()", so a trailing "()" is still removed but no code is
    // added back. With code 53100, "QPSQL: Unable to create query: (53100)" becomes "QPSQL: Unable
    // to create query" followed by " (error 53100)".
    if (text.endsWith(suffix)) {
        text.chop(suffix.size());
        text = text.trimmed();
        if (codeAlone && text.endsWith(QLatin1Char(':'))) text.chop(1);
    }
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) lines << line;
    QString cause = o4::JoinParagraphs(lines);
    if (codeAlone) cause += (cause.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("(error %1)").arg(code);
    return cause;
}

QString FailureCause(const std::exception& e) {
    // Database errors carry their message and code separately. Any other exception passes only its
    // what() text, with no code.
    if (const auto* db = dynamic_cast<const o4db::EDatabaseError*>(&e)) return FailureCause(db->Message(), db->Code());
    return FailureCause(QString::fromUtf8(e.what()), QString());
}

QString FailureText(const QString& what, const std::exception& e) { return what + QLatin1Char('\n') + FailureCause(e); }
