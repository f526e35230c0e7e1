#pragma once
// The program's one number field. Both "." and the user's own decimal mark are
// read as the decimal point, so a number typed on a comma desktop means what it
// says; no thousands separator is taken, because on such a desktop the "." of
// "30.5" would otherwise be dropped as one and 305 stored. Text that is no
// number, or a number beyond the field's range, stays as typed, marked, and is
// never stored as some other number.
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QLocale>
#include <QString>
#include <QValidator>

#include <optional>
#include <utility>

namespace o4ui {

// Text as a plain decimal number: an optional sign, digits and at most one
// decimal point, which is "." or Locale's decimal mark; blanks around it are
// ignored. No thousands separator, no exponent. Decimals, when given, receives
// the count of digits after the point.
std::optional<double> ParseNumberText(const QString& text, const QLocale& locale, int* decimals = nullptr);
// What a user typing may still turn into a number: nothing, a lone sign or point.
bool IsNumberStart(const QString& text, const QLocale& locale);
// The user's message for text that is no number.
QString NotANumberText(const QString& text);
// A field's range in Locale's notation, without needless zeros: "0 to 10".
QString RangeText(double bottom, double top, int decimals, const QLocale& locale);
// The user's message for a number outside Bottom..Top: "'12.5' is out of range (0 to 10)."
QString OutOfRangeText(const QString& text, double bottom, double top, int decimals, const QLocale& locale);

// A line edit's check by ParseNumberText: at most Decimals digits after the
// point and within Bottom..Top; text that is no number stays Intermediate, so
// it is kept as typed and refused when the edit is read.
class TNumberValidator : public QValidator {
public:
    TNumberValidator(double bottom, double top, int decimals, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    double m_bottom, m_top;
    int m_decimals;
};

// The field itself, over a spin box of decimals (QDoubleSpinBox) or of whole
// numbers (QSpinBox).
template <class TSpinBox>
class TNumberField : public TSpinBox {
public:
    using TValue = decltype(std::declval<const TSpinBox&>().value());
    explicit TNumberField(QWidget* parent = nullptr);

    // The typed text is no number, or one beyond the field's range: it is
    // marked, its hint says why, and nothing of it is stored.
    bool Refused() const { return m_refused; }
    // Also the text shown: a value put back or set is unmarked.
    void setValue(TValue value);
    using TSpinBox::lineEdit; // the text as typed, for its readers

    QValidator::State validate(QString& input, int& pos) const override;
    TValue valueFromText(const QString& text) const override;
    // Nothing is taken away: the default drops thousands separators, which
    // turns "1.234,5" into 1234.5 on a German desktop.
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString Bare(const QString& text) const; // without prefix, suffix and surrounding blanks
    int Decimals() const;
    // Why the typed text cannot be taken, empty when it can (or may still
    // become a number); Finished: the typing is over, so any number outside
    // the range is refused.
    QString Refusal(const QString& typed, bool finished) const;
    // Marks the text and gives the hint Refusal; an empty one clears both.
    void Mark(const QString& refusal);
    void TextChanged();
    void EndEdit();

    TValue m_editStart = 0; // the value before the user began typing
    bool m_dirty = false;   // the user has typed since
    bool m_refused = false;
    bool m_stepped = false; // the last key stepped the value
    QString m_toolTip;      // the hint the refusal stands in for
};

extern template class TNumberField<QDoubleSpinBox>;
extern template class TNumberField<QSpinBox>;

// A number with decimals.
class TNumberEdit : public TNumberField<QDoubleSpinBox> {
public:
    using TNumberField::TNumberField;
};

// A whole number: a decimal point in it is refused, not dropped (which would
// make "30.5" 305).
class TWholeNumberEdit : public TNumberField<QSpinBox> {
public:
    using TNumberField::TNumberField;
};

} // namespace o4ui
