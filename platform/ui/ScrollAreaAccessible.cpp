/*
 * Lists a scroll area's accessible children anew on every call, from the area's viewport,
 * scroll-bar containers and corner widget as they are at that moment, so count, lookup by index,
 * lookup by child and hit-testing all agree with the area's current state. A factory installed
 * once hands this interface out for objects whose class name is QScrollArea or
 * QAbstractScrollArea.
 */
#include "platform/ui/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>

namespace o4ui {

TScrollAreaAccessible::TScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

QWidgetList TScrollAreaAccessible::Children() const {
    QWidgetList out;
    auto* area = qobject_cast<QAbstractScrollArea*>(widget());
    if (!area) return out;
    if (QWidget* v = area->viewport()) out << v;
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
        if (bar && bar->isVisible() && bar->parentWidget()) out << bar->parentWidget();
    if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible()) out << corner;
    return out;
}

int TScrollAreaAccessible::childCount() const { return int(Children().size()); }

QAccessibleInterface* TScrollAreaAccessible::child(int index) const {
    const QWidgetList c = Children();
    // An index past the current list gives null: with the horizontal bar hidden there are two
    // children, and index 2 returns nothing.
    return index >= 0 && index < c.size() ? QAccessible::queryAccessibleInterface(c.at(index)) : nullptr;
}

int TScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
    // A child that is no widget cannot be in the list.
    return int(Children().indexOf(static_cast<QWidget*>(child->object())));
}

QAccessibleInterface* TScrollAreaAccessible::childAt(int x, int y) const {
    for (QWidget* w : Children())
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(w);
    return nullptr;
}

namespace {

// Asked once for each class of a widget's ancestry, most derived first: the
// two classes whose interface Qt gives from the faulty one.
QAccessibleInterface* ScrollAreaFactory(const QString& className, QObject* object) {
    // Null for any other class name lets the next class of the ancestry, or Qt's own interface,
    // answer.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new TScrollAreaAccessible(area) : nullptr;
}

} // namespace

void InstallScrollAreaAccessible() { QAccessible::installFactory(ScrollAreaFactory); }

} // namespace o4ui
