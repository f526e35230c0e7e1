#pragma once
// A plain drawing surface whose painting, mouse and key events go to its
// owner's handlers (the navigator and the navigation images of the main
// window). With the focus it draws the focus frame over its picture.
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

#include <functional>

class TPaintBox : public QWidget {
public:
    using QWidget::QWidget;

    std::function<void(TPaintBox*, QPainter&)> OnPaint;
    std::function<void(TPaintBox*, Qt::MouseButton, QPoint)> OnMouseDown;
    std::function<void(TPaintBox*, QPoint)> OnMouseMove;
    std::function<void(TPaintBox*, Qt::MouseButton, QPoint)> OnMouseUp;
    std::function<void(TPaintBox*)> OnMouseEnter;
    // Key handlers say whether they used the key; an unused one goes to the parent.
    std::function<bool(TPaintBox*, const QKeyEvent&)> OnKeyDown;
    std::function<bool(TPaintBox*, const QKeyEvent&)> OnKeyUp;
    std::function<void(TPaintBox*)> OnFocusIn;
    std::function<void(TPaintBox*)> OnFocusOut;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (OnPaint) OnPaint(this, p);
        if (hasFocus()) {
            QStyleOptionFocusRect o;
            o.initFrom(this);
            o.rect = rect().adjusted(1, 1, -1, -1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (OnMouseDown) OnMouseDown(this, e->button(), e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (OnMouseMove) OnMouseMove(this, e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (OnMouseUp) OnMouseUp(this, e->button(), e->position().toPoint());
    }
    void enterEvent(QEnterEvent*) override {
        if (OnMouseEnter) OnMouseEnter(this);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!OnKeyDown || !OnKeyDown(this, *e)) QWidget::keyPressEvent(e);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (!OnKeyUp || !OnKeyUp(this, *e)) QWidget::keyReleaseEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QWidget::focusInEvent(e);
        update();
        if (OnFocusIn) OnFocusIn(this);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QWidget::focusOutEvent(e);
        update();
        if (OnFocusOut) OnFocusOut(this);
    }
};
