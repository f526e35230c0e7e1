#include "NumberEdit.h"

#include "Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace o4ui {

namespace {

bool IsSign(const QString& s, qsizetype i, const QLocale& locale, qsizetype& length) {
    for (const QString& sign : {QStringLiteral("-"), QStringLiteral("+"), locale.negativeSign(), locale.positiveSign()})
        if (!sign.isEmpty() && QStringView(s).mid(i).startsWith(sign)) {
            length = sign.size();
            return true;
        }
    return false;
}

bool IsPoint(const QString& s, qsizetype i, const QLocale& locale, qsizetype& length) {
    const QString mark = locale.decimalPoint();
    if (s[i] == QLatin1Char('.')) length = 1;
    else if (!mark.isEmpty() && QStringView(s).mid(i).startsWith(mark)) length = mark.size();
    else return false;
    return true;
}

} // namespace

std::optional<double> ParseNumberText(const QString& text, const QLocale& locale, int* decimals) {
    const QString s = text.trimmed();
    QString plain; // the same number in C notation
    qsizetype i = 0, length = 0;
    if (i < s.size() && IsSign(s, i, locale, length)) {
        const bool negative = s.mid(i, length) == QLatin1String("-") || s.mid(i, length) == locale.negativeSign();
        if (negative) plain += QLatin1Char('-');
        i += length;
    }
    bool point = false;
    int digits = 0, after = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            plain += c;
            ++digits;
            if (point) ++after;
            ++i;
        } else if (!point && IsPoint(s, i, locale, length)) {
            point = true;
            plain += QLatin1Char('.');
            i += length;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    if (!ok) return std::nullopt;
    if (decimals) *decimals = after;
    return v;
}

bool IsNumberStart(const QString& text, const QLocale& locale) {
    const QString s = text.trimmed();
    qsizetype i = 0, length = 0;
    if (i < s.size() && IsSign(s, i, locale, length)) i += length;
    if (i < s.size() && IsPoint(s, i, locale, length)) i += length;
    return i == s.size();
}

QString NotANumberText(const QString& text) { return QStringLiteral("'%1' is not a valid number.").arg(text.trimmed()); }

namespace {

// Out of range: more digits only make a number larger, so one beyond the far
// end can never come right.
QValidator::State RangeState(double v, double bottom, double top) {
    if (v > top) return v > 0 ? QValidator::Invalid : QValidator::Intermediate;
    if (v < bottom) return v < 0 ? QValidator::Invalid : QValidator::Intermediate;
    return QValidator::Acceptable;
}

QValidator::State NumberState(const QString& text, const QLocale& locale, double bottom, double top, int decimals) {
    if (IsNumberStart(text, locale)) return QValidator::Intermediate;
    int after = 0;
    const std::optional<double> v = ParseNumberText(text, locale, &after);
    // Kept as typed, so that what is refused is seen rather than quietly edited.
    if (!v) return QValidator::Intermediate;
    if (after > decimals) return QValidator::Invalid;
    return RangeState(*v, bottom, top);
}

} // namespace

TNumberValidator::TNumberValidator(double bottom, double top, int decimals, QObject* parent)
    : QValidator(parent), m_bottom(bottom), m_top(top), m_decimals(decimals) {}

QValidator::State TNumberValidator::validate(QString& input, int&) const {
    return NumberState(input, locale(), m_bottom, m_top, m_decimals);
}

TNumberEdit::TNumberEdit(QWidget* parent) : QDoubleSpinBox(parent) {
    // After the spin box's own handler, so that value() already follows the text.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { TextChanged(); });
}

QString TNumberEdit::Typed() const {
    QString t = lineEdit()->displayText();
    if (!prefix().isEmpty() && t.startsWith(prefix())) t.remove(0, prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix())) t.chop(suffix().size());
    return t.trimmed();
}

QValidator::State TNumberEdit::validate(QString& input, int&) const {
    QString t = input;
    if (!prefix().isEmpty() && t.startsWith(prefix())) t.remove(0, prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix())) t.chop(suffix().size());
    return NumberState(t, locale(), minimum(), maximum(), decimals());
}

double TNumberEdit::valueFromText(const QString& text) const {
    QString t = text;
    if (!prefix().isEmpty() && t.startsWith(prefix())) t.remove(0, prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix())) t.chop(suffix().size());
    return ParseNumberText(t, locale()).value_or(value());
}

void TNumberEdit::fixup(QString&) const {}

void TNumberEdit::TextChanged() {
    const QString typed = Typed();
    const bool refused = !IsNumberStart(typed, locale()) && !ParseNumberText(typed, locale());
    if (refused != m_refused) {
        m_refused = refused;
        if (refused) {
            m_toolTip = toolTip();
            QPalette marked = lineEdit()->palette();
            marked.setColor(QPalette::Text, Qt::red);
            lineEdit()->setPalette(marked);
        } else {
            lineEdit()->setPalette(QPalette());
            setToolTip(m_toolTip);
        }
    }
    if (refused) {
        setToolTip(NotANumberText(typed));
        // What the field held before the typing stands again; the text stays
        // as typed, to be put right.
        if (value() != m_editStart) {
            const QString shown = lineEdit()->text();
            const int cursor = lineEdit()->cursorPosition();
            setValue(m_editStart);
            lineEdit()->setText(shown);
            lineEdit()->setCursorPosition(cursor);
        }
    }
}

void TNumberEdit::EndEdit() {
    m_dirty = false;
    m_editStart = value();
}

void TNumberEdit::stepBy(int steps) {
    QDoubleSpinBox::stepBy(steps);
    m_stepped = true;
    EndEdit();
}

void TNumberEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_refused) {
            // Nothing is taken, and Return presses no button of the window.
            event->accept();
            const QString typed = Typed();
            const QString shown = lineEdit()->text();
            MessageDlg(NotANumberText(typed), TMsgDlgType::mtError, mbOK, this);
            // The box took the focus, which put the value back: the text comes
            // back to be put right.
            if (lineEdit()->text() != shown) {
                lineEdit()->setText(shown);
                m_dirty = true;
            }
            selectAll();
            return;
        }
        if (!hasAcceptableInput()) setValue(m_editStart);
        QDoubleSpinBox::keyPressEvent(event);
        EndEdit();
        return;
    }
    if (!m_dirty) m_editStart = value();
    const QString before = lineEdit()->text();
    m_stepped = false;
    QDoubleSpinBox::keyPressEvent(event);
    if (!m_stepped && lineEdit()->text() != before) m_dirty = true;
}

void TNumberEdit::focusInEvent(QFocusEvent* event) {
    if (!m_dirty) m_editStart = value();
    QDoubleSpinBox::focusInEvent(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* event) {
    // Leaving text that is no number (or no number of the range) brings back
    // the value from before the typing, not some part of what was typed.
    if (!hasAcceptableInput()) {
        if (m_refused) QApplication::beep();
        setValue(m_editStart);
    }
    QDoubleSpinBox::focusOutEvent(event);
    EndEdit();
}

} // namespace o4ui
