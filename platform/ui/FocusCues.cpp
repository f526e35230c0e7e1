#include "platform/ui/FocusCues.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace o4ui {

namespace {

const QAbstractItemView* ItemView(const QWidget* widget) { return qobject_cast<const QAbstractItemView*>(widget); }

QColor Mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// The selection of a view without the focus: a pale highlight under the
// ordinary text colour, in every colour group. An item's panel is drawn with
// the item's palette, pale already: its selected text is the plain text then.
void PaleSelection(QPalette& palette) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (palette.color(group, QPalette::HighlightedText) == palette.color(group, QPalette::Text)) continue;
        const QColor pale = Mix(palette.color(group, QPalette::Highlight), palette.color(group, QPalette::Base), 0.45);
        palette.setColor(group, QPalette::Highlight, pale);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
}

class TFocusStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const QAbstractItemView* view = ItemView(widget);
        if (view && !view->hasFocus() && (element == PE_PanelItemViewRow || element == PE_PanelItemViewItem)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem pale(*item);
                PaleSelection(pale.palette);
                QProxyStyle::drawPrimitive(element, &pale, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const QAbstractItemView* view = ItemView(widget);
        if (view && element == CE_ItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                DrawItem(*view, *item, painter);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
        if (view && element == CE_ShapedFrame && (option->state & State_HasFocus)) DrawFocusFrame(*view, *option, painter);
    }

private:
    void DrawItem(const QAbstractItemView& view, const QStyleOptionViewItem& item, QPainter* painter) const {
        QStyleOptionViewItem o(item);
        const bool focused = view.hasFocus();
        if (!focused) PaleSelection(o.palette);
        QProxyStyle::drawControl(CE_ItemViewItem, &o, painter, &view);
        if (!focused || !(o.state & State_HasFocus)) return;
        // The current row, on a selected row as on a plain one.
        painter->save();
        const QPalette::ColorRole role = (o.state & State_Selected) ? QPalette::HighlightedText : QPalette::Highlight;
        painter->setPen(QPen(o.palette.color(QPalette::Active, role), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(o.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }

    void DrawFocusFrame(const QAbstractItemView& view, const QStyleOption& option, QPainter* painter) const {
        const int width = std::max(1, view.frameWidth());
        painter->save();
        painter->setBrush(Qt::NoBrush);
        QColor colour = option.palette.color(QPalette::Active, QPalette::Highlight);
        QRect r = option.rect.adjusted(0, 0, -1, -1);
        for (int i = 0; i < width && i < 2; ++i) {
            painter->setPen(QPen(colour, 1));
            painter->drawRect(r);
            r.adjust(1, 1, -1, -1);
            colour.setAlpha(120);
        }
        painter->restore();
    }
};

// A view that takes the focus from the keyboard with no current row: its
// first row becomes current, as Qt does only for a view whose current row
// was never set (a view refilled after a clear has been).
void GiveCurrentRow(QAbstractItemView& view) {
    QAbstractItemModel* model = view.model();
    QItemSelectionModel* selection = view.selectionModel();
    if (!model || !selection || view.currentIndex().isValid()) return;
    const QModelIndex first = model->index(0, 0, view.rootIndex());
    if (first.isValid() && (model->flags(first) & Qt::ItemIsEnabled))
        selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
}

// Every scroll area around Field shows it, unless Field is the area's whole
// content or larger than its box.
void ScrollIntoSight(QWidget& field) {
    for (QWidget* p = field.parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area) continue;
        QWidget* content = area->widget();
        const QSize box = area->viewport()->size();
        if (content && content != &field && content->isAncestorOf(&field) && field.width() <= box.width() &&
            field.height() <= box.height())
            area->ensureWidgetVisible(&field);
    }
}

class TFocusWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) GiveCurrentRow(*view);
        ScrollIntoSight(*widget);
        return false;
    }
};

} // namespace

void InstallFocusCues(QApplication& app) {
    static QPointer<TFocusWatch> watch;
    if (watch) return;
    watch = new TFocusWatch(&app);
    app.installEventFilter(watch);
    // Over a fresh copy of the desktop's style: the application frees the one it had.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new TFocusStyle(base));
}

} // namespace o4ui
