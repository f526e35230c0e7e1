#pragma once
// A check that Return typed into a form's fields presses none of its push
// buttons: a form that names no default button must not let Qt pick one.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace o4test {

// Form must be shown. Every visible, enabled field (number, text, choice and
// check box) gets the focus and a Return; no button may be clicked by it.
inline void ExpectReturnPressesNoButton(QWidget* form, const std::string& name) {
    QStringList pressed;
    QList<QMetaObject::Connection> watching;
    for (QPushButton* b : form->findChildren<QPushButton*>())
        watching << QObject::connect(b, &QAbstractButton::clicked, [&pressed, b] { pressed << b->text(); });
    QList<QWidget*> fields;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool inner = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                           qobject_cast<QComboBox*>(w->parentWidget());
        const bool field = qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QCheckBox*>(w) || (qobject_cast<QLineEdit*>(w) && !inner);
        if (field && w->isVisible() && w->isEnabled()) fields << w;
    }
    ASSERT_FALSE(fields.isEmpty()) << name;
    for (QWidget* w : fields) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_TRUE(pressed.isEmpty()) << name << ": Return in " << w->metaObject()->className() << " \""
                                       << w->objectName().toStdString() << "\" pressed \""
                                       << pressed.join(", ").toStdString() << "\"";
        pressed.clear();
    }
    for (const QMetaObject::Connection& c : watching) QObject::disconnect(c);
}

} // namespace o4test
