#pragma once
// The user's desktop locale for the widgets a test makes, and a check that a
// form's number fields read what is typed on a comma desktop.
#include <QDoubleSpinBox>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace o4test {

// Widgets take the default locale when they are made: make them while this stands.
struct TDesktopLocale {
    explicit TDesktopLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~TDesktopLocale() { QLocale::setDefault(Was); }
    TDesktopLocale(const TDesktopLocale&) = delete;
    TDesktopLocale& operator=(const TDesktopLocale&) = delete;
    QLocale Was = QLocale();
};

// Every enabled number field of Form, made on a German desktop, takes "2.5"
// and "2,5" typed with real keys as 2.5 (as 2 without decimals: a digit beyond
// them is not taken).
inline void ExpectNumberFieldsReadBothMarks(QWidget* form, const std::string& name) {
    int checked = 0;
    for (QDoubleSpinBox* field : form->findChildren<QDoubleSpinBox*>()) {
        if (!field->isEnabled()) continue;
        ++checked;
        for (const char* text : {"2.5", "2,5"}) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QString::fromLatin1(text));
            EXPECT_DOUBLE_EQ(field->value(), field->decimals() > 0 ? 2.5 : 2.0) << name << " " << field->objectName().toStdString() << " " << text;
        }
    }
    EXPECT_GT(checked, 0) << name;
}

} // namespace o4test
