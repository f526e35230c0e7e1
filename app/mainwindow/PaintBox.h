#pragma once
// A plain drawing surface whose painting and mouse events go to its owner's
// handlers (the navigator and the navigation images of the main window).
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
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

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (OnPaint) OnPaint(this, p);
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
};
