#pragma once
// The accessible interface of a plain scroll area. Qt 6.4's own reads its
// list of children without a range check: once a scroll bar hides (a map
// zoomed to fit its box), a screen reader asking for the child it counted
// before makes the program read past the list and crash. This one answers
// within the children the area has at the time of each request.
#include <QAccessibleWidget>

class QAbstractScrollArea;

namespace o4ui {

class TScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit TScrollAreaAccessible(QAbstractScrollArea* area);
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    // The viewport, then the containers of the scroll bars shown, then a corner widget shown.
    QWidgetList Children() const;
};

// Puts the interface above in place of Qt's for every plain scroll area (once
// per process; areas already asked for keep the interface they were given).
void InstallScrollAreaAccessible();

} // namespace o4ui
