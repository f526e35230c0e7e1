#pragma once
// A part of a widget that a screen reader sees as a node of its own without
// children (a tab, an angle of a picker, a cell): what such a node answers
// alike. The widget's interface is its parent.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>

namespace o4 {

class TAccessibleLeaf : public QAccessibleInterface {
public:
    explicit TAccessibleLeaf(QObject* owner) : m_owner(owner) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_owner.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QObject* Owner() const { return m_owner.data(); }

private:
    QPointer<QObject> m_owner;
};

} // namespace o4
