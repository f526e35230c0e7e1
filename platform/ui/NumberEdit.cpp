#include "platform/ui/NumberEdit.h"

#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <type_traits>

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

QString RangeText(double bottom, double top, int decimals, const QLocale& locale) {
    QLocale shown = locale;
    shown.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto number = [&](double v) {
        QString t = shown.toString(v, 'f', decimals);
        // "0 to 10" rather than "0.00 to 10.00".
        const QString point = shown.decimalPoint();
        if (decimals > 0 && t.contains(point)) {
            while (t.endsWith(QLatin1Char('0'))) t.chop(1);
            if (t.endsWith(point)) t.chop(point.size());
        }
        return t;
    };
    return QStringLiteral("%1 to %2").arg(number(bottom), number(top));
}

QString OutOfRangeText(const QString& text, double bottom, double top, int decimals, const QLocale& locale) {
    return QStringLiteral("'%1' is out of range (%2).").arg(text.trimmed(), RangeText(bottom, top, decimals, locale));
}

namespace {

// More digits only move a number further from zero, so one beyond the far end
// of the range can never come right.
bool PastLimit(double v, double bottom, double top) { return (v > top && v > 0) || (v < bottom && v < 0); }

QValidator::State RangeState(double v, double bottom, double top) {
    if (PastLimit(v, bottom, top)) return QValidator::Invalid;
    if (v > top || v < bottom) return QValidator::Intermediate;
    return QValidator::Acceptable;
}

// A number the field can hold: without decimals, one with no point at all.
bool FieldNumber(const QString& text, const QLocale& locale, int decimals) {
    if (!ParseNumberText(text, locale)) return false;
    return decimals > 0 || !(text.contains(QLatin1Char('.')) || text.contains(locale.decimalPoint()));
}

// KeepPastLimit: a number beyond the range is kept as typed (to be refused
// aloud) rather than losing the keystroke that took it there.
QValidator::State NumberState(const QString& text, const QLocale& locale, double bottom, double top, int decimals,
                              bool keepPastLimit) {
    if (IsNumberStart(text, locale)) return QValidator::Intermediate;
    // Kept as typed, so that what is refused is seen rather than quietly edited.
    if (!FieldNumber(text, locale, decimals)) return QValidator::Intermediate;
    int after = 0;
    const std::optional<double> v = ParseNumberText(text, locale, &after);
    if (after > decimals) return QValidator::Invalid;
    const QValidator::State state = RangeState(*v, bottom, top);
    return keepPastLimit && state == QValidator::Invalid ? QValidator::Intermediate : state;
}

} // namespace

TNumberValidator::TNumberValidator(double bottom, double top, int decimals, QObject* parent)
    : QValidator(parent), m_bottom(bottom), m_top(top), m_decimals(decimals) {}

QValidator::State TNumberValidator::validate(QString& input, int&) const {
    return NumberState(input, locale(), m_bottom, m_top, m_decimals, false);
}

template <class TSpinBox>
TNumberField<TSpinBox>::TNumberField(QWidget* parent) : TSpinBox(parent) {
    // After the spin box's own handler, so that value() already follows the text.
    QObject::connect(lineEdit(), &QLineEdit::textChanged, this, [this] { TextChanged(); });
}

template <class TSpinBox>
QString TNumberField<TSpinBox>::Bare(const QString& text) const {
    QString t = text;
    if (!this->prefix().isEmpty() && t.startsWith(this->prefix())) t.remove(0, this->prefix().size());
    if (!this->suffix().isEmpty() && t.endsWith(this->suffix())) t.chop(this->suffix().size());
    return t.trimmed();
}

template <class TSpinBox>
int TNumberField<TSpinBox>::Decimals() const {
    if constexpr (std::is_same_v<TValue, int>) return 0;
    else return this->decimals();
}

template <class TSpinBox>
QValidator::State TNumberField<TSpinBox>::validate(QString& input, int&) const {
    return NumberState(Bare(input), this->locale(), this->minimum(), this->maximum(), Decimals(), true);
}

template <class TSpinBox>
QString TNumberField<TSpinBox>::Refusal(const QString& typed, bool finished) const {
    const QLocale locale = this->locale();
    if (IsNumberStart(typed, locale)) return QString();
    if (!FieldNumber(typed, locale, Decimals())) return NotANumberText(typed);
    const double v = *ParseNumberText(typed, locale);
    const double bottom = this->minimum(), top = this->maximum();
    // While typing, a number below a positive bottom may still grow into the range.
    if (finished ? (v < bottom || v > top) : PastLimit(v, bottom, top))
        return OutOfRangeText(typed, bottom, top, Decimals(), locale);
    return QString();
}

template <class TSpinBox>
void TNumberField<TSpinBox>::Mark(const QString& refusal) {
    QLineEdit* line = lineEdit();
    const bool refused = !refusal.isEmpty();
    if (refused != m_refused) {
        m_refused = refused;
        if (refused) {
            m_toolTip = this->toolTip();
            QPalette marked = line->palette();
            marked.setColor(QPalette::Text, Qt::red);
            line->setPalette(marked);
        } else {
            line->setPalette(QPalette());
            this->setToolTip(m_toolTip);
        }
    }
    if (refused) this->setToolTip(refusal);
}

template <class TSpinBox>
void TNumberField<TSpinBox>::setValue(TValue value) {
    TSpinBox::setValue(value);
    // The spin box writes the value's text with the edit's signals blocked:
    // a value put in the field is a value like any other, never marked.
    TextChanged();
}

template <class TSpinBox>
typename TNumberField<TSpinBox>::TValue TNumberField<TSpinBox>::valueFromText(const QString& text) const {
    const std::optional<double> v = ParseNumberText(Bare(text), this->locale());
    return v ? TValue(*v) : this->value();
}

template <class TSpinBox>
void TNumberField<TSpinBox>::fixup(QString&) const {}

template <class TSpinBox>
void TNumberField<TSpinBox>::TextChanged() {
    QLineEdit* line = lineEdit();
    Mark(Refusal(Bare(line->displayText()), false));
    // What the field held before the typing stands again; the text stays as
    // typed, to be put right.
    if (m_refused && this->value() != m_editStart) {
        const QString shown = line->text();
        const int cursor = line->cursorPosition();
        TSpinBox::setValue(m_editStart);
        line->setText(shown);
        line->setCursorPosition(cursor);
    }
}

template <class TSpinBox>
void TNumberField<TSpinBox>::EndEdit() {
    m_dirty = false;
    m_editStart = this->value();
}

template <class TSpinBox>
void TNumberField<TSpinBox>::stepBy(int steps) {
    TSpinBox::stepBy(steps);
    TextChanged();
    m_stepped = true;
    EndEdit();
}

template <class TSpinBox>
void TNumberField<TSpinBox>::keyPressEvent(QKeyEvent* event) {
    QLineEdit* line = lineEdit();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString refusal = Refusal(Bare(line->text()), true);
        if (!refusal.isEmpty()) {
            // Nothing is taken, and Return presses no button of the window.
            event->accept();
            const QString shown = line->text();
            Mark(refusal);
            MessageDlg(refusal, TMsgDlgType::mtError, mbOK, this);
            // The box took the focus, which put the value back: the text comes
            // back to be put right.
            if (line->text() != shown) {
                line->setText(shown);
                m_dirty = true;
            }
            this->selectAll();
            return;
        }
        if (!this->hasAcceptableInput()) setValue(m_editStart);
        TSpinBox::keyPressEvent(event);
        EndEdit();
        return;
    }
    if (!m_dirty) m_editStart = this->value();
    const QString before = line->text();
    m_stepped = false;
    TSpinBox::keyPressEvent(event);
    if (!m_stepped && line->text() != before) m_dirty = true;
}

template <class TSpinBox>
void TNumberField<TSpinBox>::focusInEvent(QFocusEvent* event) {
    if (!m_dirty) m_editStart = this->value();
    TSpinBox::focusInEvent(event);
}

template <class TSpinBox>
void TNumberField<TSpinBox>::focusOutEvent(QFocusEvent* event) {
    // Leaving text that is no number (or no number of the range) brings back
    // the value from before the typing, not some part of what was typed.
    if (!this->hasAcceptableInput()) {
        if (m_refused) QApplication::beep();
        setValue(m_editStart);
    }
    TSpinBox::focusOutEvent(event);
    EndEdit();
}

template class TNumberField<QDoubleSpinBox>;
template class TNumberField<QSpinBox>;

} // namespace o4ui
