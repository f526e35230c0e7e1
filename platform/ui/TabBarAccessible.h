#pragma once
// The accessible interface of a tab bar. Qt 6.4's announces every tab as
// shown and enabled, a tab hidden with setTabVisible among them, and its
// Press switches to that tab's page. Here a hidden tab is invisible and a
// disabled one unavailable, and neither can be pressed; tabs keep Qt's
// numbering, so the bar's focus events still name the right one.
#include <QAccessibleWidget>

class QTabBar;

namespace o4ui {

class TTabBarAccessible : public QAccessibleWidget {
public:
    explicit TTabBarAccessible(QTabBar* bar);
    ~TTabBarAccessible() override;
    QTabBar* TabBar() const;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

private:
    QWidgetList ScrollButtons() const;
    mutable QList<QAccessible::Id> m_tabs; // by tab index, made when first asked for
};

// Puts the interface above in place of Qt's for every tab bar (once per process).
void InstallTabBarAccessible();

} // namespace o4ui
