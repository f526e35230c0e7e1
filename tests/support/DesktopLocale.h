#pragma once
// The user's desktop locale for the widgets a test makes, and a check that a
// form's number fields read what is typed on a comma desktop.
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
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
// and "2,5" typed with real keys as 2.5; one without decimals keeps its value.
inline void ExpectNumberFieldsReadBothMarks(QWidget* form, const std::string& name) {
    int checked = 0;
    for (QDoubleSpinBox* field : form->findChildren<QDoubleSpinBox*>()) {
        if (!field->isEnabled()) continue;
        ++checked;
        for (const char* text : {"2.5", "2,5"}) {
            const double before = field->value();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QString::fromLatin1(text));
            EXPECT_DOUBLE_EQ(field->value(), field->decimals() > 0 ? 2.5 : before) << name << " " << field->objectName().toStdString() << " " << text;
        }
    }
    EXPECT_GT(checked, 0) << name;
}

// Every enabled whole-number field of Form keeps its value when "2.5" or
// "2,5" is typed, rather than taking 25; "25" it takes where its range allows.
inline void ExpectWholeNumberFieldsRefuseAPoint(QWidget* form, const std::string& name) {
    int checked = 0;
    for (QSpinBox* field : form->findChildren<QSpinBox*>()) {
        if (!field->isEnabled()) continue;
        ++checked;
        const std::string where = name + " " + field->objectName().toStdString();
        for (const char* text : {"2.5", "2,5"}) {
            const int before = field->value();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QString::fromLatin1(text));
            EXPECT_EQ(field->value(), before) << where << " " << text;
            EXPECT_EQ(field->findChild<QLineEdit*>()->palette().color(QPalette::Text), QColor(Qt::red))
                << where << " " << text;
            QTest::keyClick(field, Qt::Key_Return);
        }
        if (field->minimum() <= 25 && field->maximum() >= 25) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QStringLiteral("25"));
            EXPECT_EQ(field->value(), 25) << where;
        }
    }
    EXPECT_GT(checked, 0) << name;
}

} // namespace o4test
