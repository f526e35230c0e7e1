// Table filters: the simple comparisons a filter may hold, parsed and
// turned into a WHERE clause with bound values.
#include "platform/db/DbFilter.h"
#include "platform/db/DbDatasetSupport.h"

namespace o4db {

using detail::Fail;

namespace {

// A token of a filter; End marks the end of the input so the parser can look one token ahead
// without checking bounds.
struct TToken {
    enum Kind { Name, Number, Op, LParen, RParen, End } kind = End;
    QString text;
};

// Every refusal reports a 1-based position together with the whole filter text.
std::vector<TToken> Tokenize(const QString& s)
{
    std::vector<TToken> out;
    int i = 0;
    const int n = int(s.size());
    auto bad = [&](int at) {
        Fail(QStringLiteral("Invalid filter expression at position %1: %2").arg(at + 1).arg(s));
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) { ++i; continue; }
        if (c.isLetter() || c == '_') {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == '_')) ++j;
            out.push_back({TToken::Name, s.mid(i, j - i)});
            i = j;
        } else if (c.isDigit() || ((c == '-' || c == '+' || c == '.') && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == '.'))) {
            int j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == '.')) ++j;
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                ++j;
                if (j < n && (s[j] == '-' || s[j] == '+')) ++j;
                while (j < n && s[j].isDigit()) ++j;
            }
            // A number running straight into a name, as in "12abc", is refused; an exponent such
            // as "1e3" was already taken above.
            if (j < n && (s[j].isLetter() || s[j] == '_')) bad(j);
            out.push_back({TToken::Number, s.mid(i, j - i)});
            i = j;
        } else if (c == '(') { out.push_back({TToken::LParen, "("}); ++i; }
        else if (c == ')') { out.push_back({TToken::RParen, ")"}); ++i; }
        else if (c == '=' ) { out.push_back({TToken::Op, "="}); ++i; }
        else if (c == '<' || c == '>' || c == '!') {
            // "!=" is stored as "<>", so both spellings reach the SQL alike. A lone "!" is
            // refused, while a lone "<" or ">" is one character.
            const QString two = s.mid(i, 2);
            QString op;
            if (two == "<=" || two == ">=" || two == "<>") op = two;
            else if (two == "!=") op = QStringLiteral("<>");
            else if (c == '!') bad(i);
            else op = QString(c);
            out.push_back({TToken::Op, op});
            i += (op.size() == 2) ? 2 : 1;
        } else {
            bad(i);
        }
    }
    out.push_back({TToken::End, QString()});
    return out;
}

// Parses by recursive descent in which AND binds tighter than OR, matching SQL. For example, "a=1
// or b=2 and c=3" gives "a = ? OR b = ? AND c = ?" with Values [1, 2, 3], one value per
// placeholder in the order they appear.
class TFilterParser {
public:
    TFilterParser(const TTableDef& table, const QString& text) : m_table(table), m_text(text), m_tokens(Tokenize(text)) {}
    TFilterSql Parse()
    {
        TFilterSql out;
        out.Where = Expr(out.Values);
        // Leftover tokens, as in "a=1 b=2", make the whole filter invalid.
        if (Peek().kind != TToken::End) Bad();
        return out;
    }
private:
    const TToken& Peek() const { return m_tokens[m_pos]; }
    TToken Take() { return m_tokens[m_pos++]; }
    bool IsWord(const char* w) const
    {
        return Peek().kind == TToken::Name && Peek().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void Bad() const { Fail(QStringLiteral("Invalid filter expression: %1").arg(m_text)); }

    QString Expr(QVariantList& values)
    {
        QString s = Term(values);
        while (IsWord("or")) { Take(); s += QStringLiteral(" OR ") + Term(values); }
        return s;
    }
    QString Term(QVariantList& values)
    {
        QString s = Factor(values);
        while (IsWord("and")) { Take(); s += QStringLiteral(" AND ") + Factor(values); }
        return s;
    }
    QString Factor(QVariantList& values)
    {
        if (Peek().kind == TToken::LParen) {
            Take();
            // More than 32 nested parentheses are refused, which bounds the recursion.
            if (++m_depth > 32) Bad();
            const QString inner = Expr(values);
            --m_depth;
            if (Take().kind != TToken::RParen) Bad();
            return '(' + inner + ')';
        }
        const TToken name = Take();
        // The left side must be a column name; "and", "or", "true" and "false" never name a
        // column.
        if (name.kind != TToken::Name || IsKeyword(name.text)) Bad();
        const TColumnDef* col = m_table.FindColumn(name.text);
        if (!col) Fail(QStringLiteral("Field '%1' not found in %2").arg(name.text, m_table.Name));
        // Only numeric columns can be compared.
        if (!col->IsNumeric()) Fail(QStringLiteral("Field '%1' cannot be filtered").arg(col->Name));
        const TToken op = Take();
        if (op.kind != TToken::Op) Bad();
        const TToken value = Take();
        if (value.kind == TToken::Number) {
            bool ok = false;
            // A dot or exponent binds the value as a double, so "1e3" binds 1000.0; plain digits
            // bind a 64-bit integer, and an unparsable one such as "1.2.3" is refused.
            if (value.text.contains('.') || value.text.contains('e', Qt::CaseInsensitive)) {
                const double d = value.text.toDouble(&ok);
                if (!ok) Bad();
                values << QVariant(d);
            } else {
                const qlonglong v = value.text.toLongLong(&ok);
                if (!ok) Bad();
                values << QVariant(v);
            }
        } else if (value.kind == TToken::Name && (value.text.compare("true", Qt::CaseInsensitive) == 0 ||
                                                  value.text.compare("false", Qt::CaseInsensitive) == 0)) {
            // Booleans are bound as 32-bit 1 or 0.
            values << QVariant(qint32(value.text.compare("true", Qt::CaseInsensitive) == 0 ? 1 : 0));
        } else {
            Bad();
        }
        // The catalogue's spelling of the column goes into the SQL, not the spelling typed, and
        // the value stays a bound placeholder.
        return col->Name + ' ' + op.text + QStringLiteral(" ?");
    }
    static bool IsKeyword(const QString& w)
    {
        for (const char* k : {"and", "or", "true", "false"})
            if (w.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    const TTableDef& m_table;
    QString m_text;
    std::vector<TToken> m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
};

} // namespace

TFilterSql TranslateFilter(const TTableDef& table, const QString& filter)
{
    // An empty or all-space filter gives an empty Where and no values.
    if (filter.trimmed().isEmpty()) return {};
    return TFilterParser(table, filter).Parse();
}

} // namespace o4db
