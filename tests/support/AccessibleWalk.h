// A screen reader's walk over a window, in process through QAccessible: every
// node asked for every child, cell and text request, in range and out of
// range, as Qt's AT-SPI bridge passes them on. A request that never returns
// (a freeze) ends the test binary through a watchdog, naming the request.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace o4test {

// Under support/withreader.sh: waits until Qt's accessibility is active, as
// with a screen reader running (only then does Qt pass events on); false
// elsewhere, where tests of what a reader hears skip.
inline bool ReaderListening() {
    if (qEnvironmentVariableIsEmpty("O4_ACCESSIBILITY_BUS")) return false;
    for (QDeadlineTimer t(20000); !QAccessible::isActive() && !t.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return QAccessible::isActive();
}

// Aborts the process when no request of the walk has finished for a while.
class TWalkWatchdog {
public:
    TWalkWatchdog() : m_thread([this] { Watch(); }) {}
    ~TWalkWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Beat(const QString& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_what = what.toStdString();
        ++m_beats;
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        long seen = -1;
        while (!m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_stop; })) {
            if (m_beats == seen) {
                std::fprintf(stderr, "accessible walk: no answer to %s\n", m_what.c_str());
                std::abort();
            }
            seen = m_beats;
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    long m_beats = 0;
    std::string m_what;
    std::thread m_thread;
};

class TAccessibleWalk {
public:
    // Walks Root and everything below it; the faults found, each naming its node.
    QStringList Walk(QAccessibleInterface* root) {
        m_faults.clear();
        m_seen.clear();
        Node(root, QStringLiteral("/"), 0);
        return m_faults;
    }
    QStringList Walk(QWidget* window) { return Walk(QAccessible::queryAccessibleInterface(window)); }
    int Nodes() const { return int(m_seen.size()); }
    // Called as each node is reached with the count reached so far: what the
    // user does meanwhile (a window closed under the reader).
    std::function<void(int)> Reached;

private:
    void Fault(const QString& where, const QString& what) { m_faults << where + QStringLiteral(": ") + what; }

    static QString Describe(QAccessibleInterface* a) {
        return QStringLiteral("%1 \"%2\"").arg(int(a->role())).arg(a->text(QAccessible::Name).left(40));
    }

    void Node(QAccessibleInterface* a, const QString& path, int depth) {
        if (!a || m_seen.contains(a) || depth > 60 || m_seen.size() > 20000) return;
        m_seen.insert(a);
        if (Reached) Reached(int(m_seen.size()));
        const QString where = path + Describe(a);
        m_dog.Beat(where);
        if (!a->isValid()) return;
        for (int t = QAccessible::Name; t <= QAccessible::Accelerator; ++t) a->text(QAccessible::Text(t));
        a->state();
        a->rect();
        a->parent();
        a->focusChild();
        if (QAccessibleActionInterface* act = a->actionInterface())
            for (const QString& name : act->actionNames()) act->keyBindingsForAction(name);
        if (QAccessibleValueInterface* v = a->valueInterface()) {
            v->currentValue();
            v->minimumValue();
            v->maximumValue();
            v->minimumStepSize();
        }
        if (QAccessibleTableInterface* t = a->tableInterface()) Table(a, t, where);
        if (QAccessibleTextInterface* t = a->textInterface()) Text(t, where);

        // Past the count Qt's tool button still gives its menu: whatever comes
        // back is walked too; before the first there is nothing.
        const int n = a->childCount();
        if (a->child(-1)) Fault(where, QStringLiteral("a child at -1"));
        for (int i = 0; i <= n + 1; ++i) {
            m_dog.Beat(where + QStringLiteral(" child ") + QString::number(i));
            QAccessibleInterface* c = a->child(i);
            if (!c) continue;
            a->indexOfChild(c);
            Node(c, where + QStringLiteral(" / "), depth + 1);
        }
    }

    // The rows or columns asked for: all of them in a small table, else the
    // edges; always one before and one past the end.
    static QList<int> Probes(int count) {
        QList<int> at{-1, count, count + 1};
        if (count <= 24)
            for (int i = 0; i < count; ++i) at << i;
        else
            at << 0 << 1 << count / 2 << count - 2 << count - 1;
        return at;
    }

    // What the bridge reads of a cell: each request through cellAt, its cell
    // and that cell's table-cell interface, none of which it checks.
    void Cell(QAccessibleTableInterface* t, int row, int column, bool inside, const QString& where) {
        const QString at = QStringLiteral("cell (%1, %2)").arg(row).arg(column);
        m_dog.Beat(where + QStringLiteral(" ") + at);
        QAccessibleInterface* cell = t->cellAt(row, column);
        QAccessibleTableCellInterface* ci = cell ? cell->tableCellInterface() : nullptr;
        if (!ci) return Fault(where, at + QStringLiteral(" is null"));
        const int rows = ci->rowExtent(), columns = ci->columnExtent();
        const bool selected = ci->isSelected();
        // Qt makes the header cells anew for each request; the bridge puts
        // them in the cache by asking their id, which owns them from then on.
        for (QAccessibleInterface* h : ci->rowHeaderCells() + ci->columnHeaderCells()) QAccessible::uniqueId(h);
        if (inside && (rows < 1 || columns < 1)) Fault(where, at + QStringLiteral(" spans nothing"));
        if (!inside && (rows != 0 || columns != 0 || selected || ci->rowIndex() != -1 || ci->columnIndex() != -1))
            Fault(where, at + QStringLiteral(" outside the table answers as a cell"));
    }

    void Table(QAccessibleInterface* a, QAccessibleTableInterface* t, const QString& where) {
        const int rows = t->rowCount(), columns = t->columnCount();
        t->caption();
        t->summary();
        t->selectedCells();
        t->selectedRows();
        t->selectedColumns();
        for (int r : Probes(rows)) {
            t->isRowSelected(r);
            t->rowDescription(r);
            for (int c : Probes(columns)) Cell(t, r, c, r >= 0 && r < rows && c >= 0 && c < columns, where);
        }
        for (int c : Probes(columns)) {
            t->isColumnSelected(c);
            t->columnDescription(c);
        }
        // GetRowColumnExtentsAtIndex: a child index split by the column count.
        if (columns > 0)
            for (int index : Probes(a->childCount())) {
                const int r = index / columns, c = index % columns;
                Cell(t, r, c, index >= 0 && r < rows && c >= 0, where);
            }
    }

    void Text(QAccessibleTextInterface* t, const QString& where) {
        const int count = t->characterCount();
        const QString all = t->text(0, count);
        t->cursorPosition();
        t->selectionCount();
        for (int offset = -2; offset <= count + 1; ++offset) {
            for (int b = QAccessible::CharBoundary; b <= QAccessible::NoBoundary; ++b) {
                const auto type = QAccessible::TextBoundaryType(b);
                for (int kind = 0; kind < 3; ++kind) {
                    static const char* const kinds[] = {"at", "before", "after"};
                    const QString request = QStringLiteral("text %1 offset %2 of %3, boundary %4")
                                                .arg(QLatin1String(kinds[kind]))
                                                .arg(offset)
                                                .arg(count)
                                                .arg(b);
                    m_dog.Beat(where + QStringLiteral(" ") + request);
                    int start = -1, end = -1;
                    const QString got = kind == 0   ? t->textAtOffset(offset, type, &start, &end)
                                        : kind == 1 ? t->textBeforeOffset(offset, type, &start, &end)
                                                    : t->textAfterOffset(offset, type, &start, &end);
                    if (offset > count && !got.isEmpty()) Fault(where, request + QStringLiteral(" past the end gave text"));
                    if (!got.isEmpty() && (start < 0 || end > count || start >= end || all.mid(start, end - start) != got))
                        Fault(where, request + QStringLiteral(" gave \"%1\" for %2..%3").arg(got).arg(start).arg(end));
                }
            }
            int s = 0, e = 0;
            t->characterRect(offset);
            t->attributes(offset, &s, &e);
        }
    }

    TWalkWatchdog m_dog;
    QStringList m_faults;
    QSet<QAccessibleInterface*> m_seen;
};

} // namespace o4test
