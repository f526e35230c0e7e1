/*
 * Builds a tab bar's accessible tree: one leaf per tab, made on first request, registered with Qt
 * and cached by index in m_tabs, followed by the bar's scroll buttons. Each leaf reads its name,
 * state and geometry live from the bar through a guarded pointer, so it stands for a position
 * rather than a particular tab and turns invalid once the bar is gone or holds fewer tabs. The
 * factory is installed once and serves only objects whose class name is QTabBar.
 */
#include "platform/ui/TabBarAccessible.h"

#include "common/AccessibleLeaf.h"
#include "platform/ui/AccessibleNames.h"

#include <QPointer>
#include <QTabBar>
#include <QToolButton>

namespace o4ui {

namespace {

QString TabName(const QTabBar* bar, int index) {
    // A name the program set for the tab wins; otherwise the tab's text with its mnemonic marker
    // removed.
    const QString own = bar->accessibleTabName(index);
    return own.isEmpty() ? WithoutMnemonic(bar->tabText(index)) : own;
}

class TTabAccessible : public o4::TAccessibleLeaf, public QAccessibleActionInterface {
public:
    TTabAccessible(QTabBar* bar, int index) : TAccessibleLeaf(bar), m_bar(bar), m_index(index) {}
    // The bar going away or shrinking below this index makes the leaf invalid; after tabs move it
    // describes whatever tab now holds its index.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    bool Shown() const { return isValid() && m_bar->isTabVisible(m_index); }
    // A tab is usable only when it is shown, enabled and on an enabled bar; this one test gates
    // both the selectable state and the Press action.
    bool Usable() const { return Shown() && m_bar->isTabEnabled(m_index) && m_bar->isEnabled(); }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
        case QAccessible::Name: return TabName(m_bar, m_index);
        case QAccessible::Description: return m_bar->tabToolTip(m_index);
        case QAccessible::Help: return m_bar->tabWhatsThis(m_index);
        default: return {};
        }
    }
    QRect rect() const override {
        if (!Shown()) return {};
        const QRect r = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // A tab counts as invisible when it is hidden or the whole bar is not visible.
        s.invisible = !Shown() || !m_bar->isVisible();
        s.offscreen = s.invisible;
        s.disabled = !Usable();
        s.selectable = Usable();
        s.selected = m_bar->currentIndex() == m_index;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Only the action interface is offered; every other kind gets null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // An unusable tab lists no action at all, so nothing offers to press it.
    QStringList actionNames() const override { return Usable() ? QStringList(pressAction()) : QStringList(); }
    void doAction(const QString& name) override {
        // The test is made again here, since the tab may change between the listing and the call.
        if (name == pressAction() && Usable()) m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the bar is destroyed, which makes isValid false.
    QPointer<QTabBar> m_bar;
    int m_index;
};

QAccessibleInterface* TabBarFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QTabBar")) return nullptr;
    auto* bar = qobject_cast<QTabBar*>(object);
    return bar ? new TTabBarAccessible(bar) : nullptr;
}

} // namespace

TTabBarAccessible::TTabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

TTabBarAccessible::~TTabBarAccessible() {
    // Slots never filled keep id 0 and have nothing to delete.
    for (QAccessible::Id id : std::as_const(m_tabs))
        if (id) QAccessible::deleteAccessibleInterface(id);
}

QTabBar* TTabBarAccessible::TabBar() const { return static_cast<QTabBar*>(widget()); }

QWidgetList TTabBarAccessible::ScrollButtons() const {
    QWidgetList out;
    // The scroll buttons are found by object name among the bar's direct children; either may be
    // missing.
    for (const char* name : {"ScrollLeftButton", "ScrollRightButton"})
        if (auto* b = TabBar()->findChild<QToolButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) out << b;
    return out;
}

// With 3 tabs and both scroll buttons this gives 5: indexes 0 to 2 are tabs, 3 and 4 the buttons.
int TTabBarAccessible::childCount() const { return TabBar()->count() + int(ScrollButtons().size()); }

QAccessibleInterface* TTabBarAccessible::child(int index) const {
    const int tabs = TabBar()->count();
    if (index < 0) return nullptr;
    if (index >= tabs) {
        const QWidgetList buttons = ScrollButtons();
        // Index 4 with 3 tabs gives button 1, the right one; an index past the buttons gives null.
        return index - tabs < buttons.size() ? QAccessible::queryAccessibleInterface(buttons.at(index - tabs)) : nullptr;
    }
    // The cache grows with id 0 for slots not yet asked for.
    if (m_tabs.size() <= index) m_tabs.resize(index + 1, 0);
    // The registered leaf is reused while Qt still knows its id; otherwise a new one is made.
    if (QAccessibleInterface* tab = m_tabs[index] ? QAccessible::accessibleInterface(m_tabs[index]) : nullptr)
        return tab;
    auto* tab = new TTabAccessible(TabBar(), index);
    // The id lets the destructor delete the leaf.
    m_tabs[index] = QAccessible::registerAccessibleInterface(tab);
    return tab;
}

int TTabBarAccessible::indexOfChild(const QAccessibleInterface* c) const {
    if (!c) return -1;
    // Only leaves already made and still below the tab count can match; an unknown interface falls
    // through to the buttons.
    for (int i = 0; i < m_tabs.size() && i < TabBar()->count(); ++i)
        if (m_tabs[i] && QAccessible::accessibleInterface(m_tabs[i]) == c) return i;
    if (c->object() && c->object()->isWidgetType()) {
        const int at = int(ScrollButtons().indexOf(static_cast<QWidget*>(c->object())));
        if (at >= 0) return TabBar()->count() + at;
    }
    return -1;
}

QAccessibleInterface* TTabBarAccessible::childAt(int x, int y) const {
    // Asking each child here makes leaves for tabs not yet asked for; hidden tabs are skipped.
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface* c = child(i);
        if (c && !c->state().invisible && c->rect().contains(x, y)) return c;
    }
    return nullptr;
}

QString TTabBarAccessible::text(QAccessible::Text t) const {
    // The bar's name is its own accessible name if set, else the current tab's name; with no
    // current tab, the base text is used.
    if (t == QAccessible::Name && TabBar()->currentIndex() >= 0) {
        const QString own = QAccessibleWidget::text(t);
        return own.isEmpty() ? TabName(TabBar(), TabBar()->currentIndex()) : own;
    }
    return QAccessibleWidget::text(t);
}

void InstallTabBarAccessible() { QAccessible::installFactory(TabBarFactory); }

} // namespace o4ui
