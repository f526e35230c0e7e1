// The grammar of a MIF file's header and data section, and of MID records.
#include "plugin/mifplug/MifGrammar.h"

#include "common/Errors.h"
#include "common/StrStuff.h"
#include "common/Utility.h"

#include <cfloat>
#include <cmath>

namespace o4::mifplug {

namespace {

const QChar ProtectedComma(172);

// Why the vertex count of a polygon or section (Part, from 1) on the line just read is refused.
QString CountCause(const TMifLines& mif, const QString& countLine, const QString& part, int64_t k) {
    return QStringLiteral("line %1 holds \"%2\" where the vertex count of its %3 %4 belongs")
        .arg(mif.LineNumber())
        .arg(TrimText(countLine).left(40), part)
        .arg(k);
}

// A file that ends inside an object's coordinates is malformed: the walk
// ends rather than reading on past the end.
void VisitVertices(TMifLines& mif, int64_t count, const TMifSectionVisit& visit) {
    TMifSection section;
    QString line;
    for (int64_t i = 0; i < count; ++i) {
        if (!mif.Read(line))
            throw EMifObject(QStringLiteral("the file ends after %1 of its %2 vertices").arg(i).arg(count));
        const QStringList p = Words(line);
        section.push_back({Number(WordAt(p, 0)), Number(WordAt(p, 1))});
    }
    visit(section);
}

} // namespace

void WalkRegion(TMifLines& mif, const QString& line, const TMifSectionVisit& visit) {
    const int64_t n = Integer(WordAt(Words(line), 1)).value_or(0);
    QString countLine;
    for (int64_t k = 0; k < n; ++k) {
        if (!mif.Read(countLine))
            throw EMifObject(QStringLiteral("the file ends before its polygon %1 of %2").arg(k + 1).arg(n));
        const auto c = Integer(countLine);
        if (!c || *c > INT32_MAX) throw EMifObject(CountCause(mif, countLine, QStringLiteral("polygon"), k + 1));
        if (*c >= 1) VisitVertices(mif, *c, visit);
    }
}

void WalkPolyline(TMifLines& mif, const QString& line, const TMifSectionVisit& visit) {
    const QStringList w = Words(line);
    int64_t sections = 1;
    std::optional<int64_t> count;
    if (w.size() >= 2) {
        if (w[1].toUpper() == QLatin1String("MULTIPLE"))
            sections = Integer(WordAt(w, 2)).value_or(0);
        else
            count = Integer(w[1]).value_or(0);
    }
    QString countLine;
    for (int64_t k = 0; k < sections; ++k) {
        if (!count) {
            if (!mif.Read(countLine))
                throw EMifObject(QStringLiteral("the file ends before its section %1 of %2").arg(k + 1).arg(sections));
            count = Integer(countLine).value_or(0);
            if (*count > INT32_MAX) throw EMifObject(CountCause(mif, countLine, QStringLiteral("section"), k + 1));
        }
        if (*count > INT32_MAX)
            throw EMifObject(QStringLiteral("it counts more vertices than can be read (%1)").arg(*count));
        if (*count >= 1) VisitVertices(mif, *count, visit);
        count.reset();
    }
}

std::optional<double> Number(const QString& s) {
    try {
        const double v = ParseLocaleFloat(s);
        if (std::isfinite(v) && std::fabs(v) <= double(FLT_MAX)) return v;
    } catch (const EConvertError&) {
    }
    return std::nullopt;
}

std::optional<int64_t> Integer(const QString& s) {
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return int64_t(v);
}

QStringList Words(const QString& line) { return SplitString(line, QStringLiteral(" ")); }

QString WordAt(const QStringList& p, qsizetype i) { return i >= 0 && i < p.size() ? p[i] : QString(); }

// The object a line starts: only a keyword as the line's first word starts
// one. Clauses of objects (Pen, Brush, Symbol, Smooth, Center, a text's
// "Label Line ...") and quoted strings start nothing. Objects that are not
// imported still have their MID record; MapInfo writes rectangles as "Rect"
// and "Roundrect", so "RECT" keeps their records in step.
QString Keyword(const QString& line) {
    const QString t = TrimText(line);
    qsizetype n = 0;
    while (n < t.size() && t[n].isLetter()) ++n;
    return n < t.size() && !t[n].isSpace() ? QString() : t.left(n);
}

TMifObject ObjectOf(const QString& line) {
    const QString first = Keyword(line).toUpper();
    if (first.isEmpty()) return TMifObject::None;
    if (first.contains(QLatin1String("ARC")) || first.contains(QLatin1String("TEXT")) ||
        first.contains(QLatin1String("RECT")) || first.contains(QLatin1String("ELLIPSE")))
        return TMifObject::Skipped;
    if (first.contains(QLatin1String("POINT"))) return TMifObject::Point;
    if (first == QLatin1String("REGION")) return TMifObject::Region;
    if (first == QLatin1String("PLINE")) return TMifObject::Polyline;
    if (first == QLatin1String("LINE")) return TMifObject::Line;
    return TMifObject::None;
}

QString MifCharset(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    while (!f.atEnd()) {
        const QString line = TrimText(QString::fromLatin1(f.readLine()));
        const QString upper = line.toUpper();
        if (upper == QLatin1String("DATA")) break;
        if (!upper.startsWith(QLatin1String("CHARSET"))) continue;
        QString name = TrimText(line.mid(7));
        name.remove(QLatin1Char('"'));
        return name;
    }
    return {};
}

bool FindData(TMifLines& mif) {
    QString line;
    while (mif.Read(line))
        if (TrimText(line).toUpper() == QLatin1String("DATA")) return true;
    return false;
}

QString Sibling(const QString& baseName, const QString& ext) {
    const QString upper = baseName + ext.toUpper();
    if (QFileInfo::exists(upper)) return upper;
    const QString lower = baseName + ext.toLower();
    return QFileInfo::exists(lower) ? lower : upper;
}

QStringList MidFields(const QString& record) {
    // Unlike SplitString, empty fields stay: they hold their column's place.
    QStringList fields = ProtectQuotedCommas(record).split(ProtectedComma, Qt::KeepEmptyParts);
    for (QString& f : fields)
        f = RemoveChar(RemoveChar(TrimText(f), QChar(7)), QChar(13)); // a quoted line break stays
    return fields;
}

QString ProtectQuotedCommas(const QString& record) {
    QString out = record;
    int quotes = 0;
    for (QChar& c : out) {
        if (c == QLatin1Char('"'))
            ++quotes;
        else if (c == QLatin1Char(',') && quotes % 2 == 0)
            c = ProtectedComma;
    }
    return out;
}

} // namespace o4::mifplug
