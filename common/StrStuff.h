#pragma once
// Splitting of text records into cleaned pieces.
#include <QString>
#include <QStringList>

namespace o4 {

// The cleaned, non-empty pieces of S between occurrences of Separator. Each
// piece is trimmed, then loses every BEL, CR and LF. An empty S gives an empty
// list; an empty Separator leaves S as one piece.
QStringList SplitString(const QString& s, const QString& separator);
// S without any occurrence of C.
QString RemoveChar(const QString& s, QChar c);
// S without spaces and control characters at both ends.
QString TrimText(const QString& s);
// Lines broken for a fixed width, as paragraphs a wrapping box can flow: the
// lines of one paragraph joined by single spaces, paragraphs (separated by
// lines that are empty or blank) joined by one empty line.
QString JoinParagraphs(const QStringList& lines);

} // namespace o4
