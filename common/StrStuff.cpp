/*
 * Cleans and splits text. AddPiece applies TrimText and RemoveChar to each piece that SplitString
 * finds, and JoinParagraphs merges wrapped lines into paragraphs.
 */
#include "common/StrStuff.h"

namespace o4 {

QString RemoveChar(const QString& s, QChar c) {
    QString r = s;
    r.remove(c);
    return r;
}

QString TrimText(const QString& s) {
    qsizetype first = 0, last = s.size();
    while (first < last && s[first].unicode() <= 32) ++first;
    while (last > first && s[last - 1].unicode() <= 32) --last;
    return s.mid(first, last - first);
}

namespace {
void AddPiece(QStringList& list, const QString& piece) {
    // Trimming already drops BEL, CR and LF at the ends; the removals clear those left inside, and
    // a piece that ends up empty is dropped.
    QString p = RemoveChar(RemoveChar(RemoveChar(TrimText(piece), QChar(7)), QChar(13)), QChar(10));
    if (!p.isEmpty()) list << p;
}
} // namespace

QStringList SplitString(const QString& s, const QString& separator) {
    QStringList list;
    if (s.isEmpty()) return list;
    qsizetype start = 0;
    if (!separator.isEmpty()) {
        // The next search starts one character after the separator's start.
        for (qsizetype at; (at = s.indexOf(separator, start)) >= 0; start = at + 1)
            AddPiece(list, s.mid(start, at - start));
    }
    if (start < s.size()) AddPiece(list, s.mid(start));
    return list;
}

QString JoinParagraphs(const QStringList& lines) {
    QStringList paragraphs;
    QString current;
    for (const QString& line : lines) {
        const QString piece = line.trimmed();
        if (piece.isEmpty()) {
            if (!current.isEmpty()) paragraphs << current;
            current.clear();
            continue;
        }
        // For the lines a, b, blank, blank, c, the result is "a b" and "c" with one empty line
        // between them.
        current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + piece;
    }
    if (!current.isEmpty()) paragraphs << current;
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace o4
