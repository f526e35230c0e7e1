#pragma once
// The widgets that Tab reaches, as a keyboard user walks a window.
#include <QApplication>
#include <QList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace o4test {

// From the widget with the focus, Tab after Tab until one comes round again
// (or Limit presses): the widgets reached, in order.
inline QList<QWidget*> TabRound(int limit = 200) {
    QList<QWidget*> reached;
    for (int presses = 0; presses < limit; ++presses) {
        QWidget* now = QApplication::focusWidget();
        if (!now) {
            ADD_FAILURE() << "no widget has the focus after " << presses << " presses of Tab";
            break;
        }
        if (reached.contains(now)) break;
        reached << now;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return reached;
}

} // namespace o4test
