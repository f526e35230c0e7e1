// Cursor filters: any text either is refused or becomes a WHERE clause made
// only of the table's column names, operators, placeholders, AND, OR and
// parentheses, with one bound value per placeholder.
#include "fuzz/support/FuzzSeeds.h"
#include "platform/db/DbDataset.h"
#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const o4db::TTableDef& table = o4db::Catalogue().Table("tblTerrainLayer");
    o4db::TFilterSql sql;
    try {
        sql = o4db::TranslateFilter(table, text);
    } catch (const o4db::EDatabaseError& e) {
        o4fuzz::Accepted(false, e.what());
        return 0;
    }
    static const QRegularExpression token(QStringLiteral("\\s+|[A-Za-z0-9_]+|<=|>=|<>|[=<>?()]"));
    int placeholders = 0;
    qsizetype at = 0;
    while (at < sql.Where.size()) {
        const QRegularExpressionMatch m = token.match(sql.Where, at, QRegularExpression::NormalMatch,
                                                      QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) abort();
        const QString t = m.captured();
        if (t == "?") ++placeholders;
        else if (t[0].isLetter() && t != "AND" && t != "OR" && !table.FindColumn(t)) abort();
        else if (t[0].isDigit()) abort();
        at += t.size();
    }
    if (placeholders != sql.Values.size()) abort();
    return 0;
}
