#include "platform/ui/AccessibleNames.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace o4ui {

namespace {

const char* const ReadoutCaption = "o4ReadoutCaption";

bool SaysNothing(const QString& caption) {
    for (QChar c : caption)
        if (c.isLetterOrNumber()) return false;
    return true;
}

// A label's own interface names it by its text alone; this one puts the
// caption first. QLabel::setText announces the change of name to the reader.
class TReadoutAccessible : public QAccessibleWidget {
public:
    explicit TReadoutAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        auto* label = static_cast<QLabel*>(widget());
        const QString caption = label->property(ReadoutCaption).toString();
        const QString shown = label->text().trimmed();
        return shown.isEmpty() ? caption : caption + QStringLiteral(": ") + shown;
    }
};

QAccessibleInterface* ReadoutFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QLabel") || !object->property(ReadoutCaption).isValid()) return nullptr;
    auto* label = qobject_cast<QLabel*>(object);
    return label ? new TReadoutAccessible(label) : nullptr;
}

// The first widget a layout item holds, in its layout's order.
QWidget* FirstWidget(QLayoutItem* item) {
    if (!item) return nullptr;
    if (item->widget()) return item->widget();
    if (QLayout* l = item->layout())
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* w = FirstWidget(l->itemAt(i))) return w;
    return nullptr;
}

} // namespace

QString WithoutMnemonic(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

QString SpokenCaption(const QString& caption) {
    QString s = WithoutMnemonic(caption).trimmed();
    if (s.endsWith(u':')) s.chop(1);
    return s.trimmed();
}

void NameByLabel(QLabel* label, QWidget* field, QAbstractButton* beside) {
    const QString caption = SpokenCaption(label->text());
    label->setBuddy(field);
    field->setAccessibleName(caption);
    // The reader's nodes follow the order of the parent's children.
    label->stackUnder(field);
    if (beside && SaysNothing(beside->text())) beside->setAccessibleName(QStringLiteral("Choose ") + caption);
}

void AddFieldRow(QFormLayout* form, const QString& caption, QWidget* field, QAbstractButton* beside) {
    auto* row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(beside);
    auto* label = new QLabel(caption);
    form->addRow(label, row);
    NameByLabel(label, field, beside);
}

void LabelsBeforeFields(QWidget* window) {
    for (QFormLayout* form : window->findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            QWidget* label = FirstWidget(form->itemAt(row, QFormLayout::LabelRole));
            QWidget* field = FirstWidget(form->itemAt(row, QFormLayout::FieldRole));
            if (label && field && label->parentWidget() == field->parentWidget()) label->stackUnder(field);
        }
}

void NameReadout(QLabel* label, const QString& caption) {
    QAccessible::installFactory(ReadoutFactory);
    label->setProperty(ReadoutCaption, caption);
    // A label given text while a reader listens has been asked for its
    // interface already (setText announces the name): that one goes.
    QAccessibleInterface* given = QAccessible::queryAccessibleInterface(label);
    if (given && !dynamic_cast<TReadoutAccessible*>(given))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(given));
}

void NameReadout(QLabel* label, QLabel* caption) {
    NameReadout(label, SpokenCaption(caption->text()));
    caption->stackUnder(label);
}

} // namespace o4ui
