// The names a screen reader hears for a form's controls.
#pragma once

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <initializer_list>

namespace o4test {

// What assistive technology reads as the control's name: its own accessible
// name, else what Qt derives (a buddy label, a group box title, its text).
inline QString SpokenName(QWidget* control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

// A name without a single letter ("...", "0.00000") says nothing of what the
// control is.
inline bool SaysNothing(const QString& name) {
    for (QChar c : name)
        if (c.isLetter()) return false;
    return true;
}

// The controls of a shown form that Tab can reach (a spin box or combo box
// counts once, not its inner edit; a scroll area is a frame, not a control)
// and that carry no name, or one that says nothing.
inline QStringList UnnamedControls(QWidget* form) {
    QStringList unnamed;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        if (qobject_cast<QScrollArea*>(w)) continue;
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != form; p = p->parentWidget())
            if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) ||
                (qobject_cast<QAbstractScrollArea*>(p) && !qobject_cast<QScrollArea*>(p)))
                inner = true;
        if (inner) continue;
        if (SaysNothing(SpokenName(w)))
            unnamed << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    return unnamed;
}

// The controls of a table of (control, name wanted) that a reader hears by
// another name, each as "<class>: <heard> (wanted <name>)".
struct TNamedControl {
    QWidget* Control;
    QString Name;
};
inline QStringList Misnamed(std::initializer_list<TNamedControl> table) {
    QStringList out;
    for (const TNamedControl& c : table) {
        const QString heard = c.Control ? SpokenName(c.Control) : QStringLiteral("(no control)");
        if (heard != c.Name)
            out << QStringLiteral("%1: %2 (wanted %3)")
                       .arg(QString::fromLatin1(c.Control ? c.Control->metaObject()->className() : "?"), heard,
                            c.Name);
    }
    return out;
}

// The group box within Form that shows Title (groups are seldom members).
inline QGroupBox* GroupTitled(QWidget* form, const QString& title) {
    for (QGroupBox* g : form->findChildren<QGroupBox*>())
        if (g->title() == title) return g;
    return nullptr;
}

// What a reader hears for a cell of a list, tree or table.
inline QString SpokenCell(QAbstractItemView* view, int row, int column) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(row, column) : nullptr;
    return cell ? cell->text(QAccessible::Name).trimmed() : QStringLiteral("(no cell)");
}

// The shown nodes under Node in the order a reader walks them, each as
// "label", "text", "button" or "node" and its name; nodes without a name and
// a role of their own (layout containers) are left out.
inline void ReadingOrder(QAccessibleInterface* node, QStringList& out) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* c = node->child(i);
        if (!c || c->state().invisible) continue;
        const QString name = c->text(QAccessible::Name).trimmed();
        const QAccessible::Role role = c->role();
        const char* kind = role == QAccessible::StaticText     ? "label"
                           : role == QAccessible::EditableText ? "text"
                           : role == QAccessible::PushButton   ? "button"
                                                               : "node";
        if (!name.isEmpty() || role != QAccessible::Client) out << QStringLiteral("%1 %2").arg(kind, name);
        ReadingOrder(c, out);
    }
}
// The labelled rows of Form's form layouts whose label a reader meets after
// its field, each as "<label>".
inline QStringList LabelsAfterFields(QWidget* form) {
    QStringList out;
    for (QFormLayout* layout : form->findChildren<QFormLayout*>())
        for (int row = 0; row < layout->rowCount(); ++row) {
            QLayoutItem* l0 = layout->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* f0 = layout->itemAt(row, QFormLayout::FieldRole);
            auto* label = l0 ? qobject_cast<QLabel*>(l0->widget()) : nullptr;
            // A field beside its button is a row of its own: its first widget.
            if (f0 && f0->layout() && f0->layout()->count() > 0) f0 = f0->layout()->itemAt(0);
            QWidget* field = f0 ? f0->widget() : nullptr;
            if (!label || !field) continue;
            QAccessibleInterface* l = QAccessible::queryAccessibleInterface(label);
            QAccessibleInterface* f = QAccessible::queryAccessibleInterface(field);
            QAccessibleInterface* parent = l ? l->parent() : nullptr;
            if (parent && f && parent->indexOfChild(l) > parent->indexOfChild(f)) out << label->text();
        }
    return out;
}

inline QStringList ReadingOrder(QWidget* form) {
    QStringList out;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(form)) ReadingOrder(a, out);
    return out;
}

} // namespace o4test
