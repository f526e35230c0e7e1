// The names a screen reader hears for a form's controls.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

namespace o4test {

// What assistive technology reads as the control's name: its own accessible
// name, else what Qt derives (a buddy label, a group box title, its text).
inline QString SpokenName(QWidget* control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

// The controls of a shown form that Tab can reach (a spin box or combo box
// counts once, not its inner edit; a scroll area is a frame, not a control)
// and that carry no name.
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
        if (SpokenName(w).isEmpty())
            unnamed << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    return unnamed;
}

} // namespace o4test
