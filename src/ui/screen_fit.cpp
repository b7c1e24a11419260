/*
 * Keeps windows and dialogs inside the free area of their screen. An event filter on the
 * application sees each widget's Show event and passes ordinary windows and dialogs to fit, which
 * shrinks first and then moves. The same limit is available through room before a window shows.
 */
#include "ui/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace screen_fit {
namespace {

QScreen* screen_of(const QWidget* widget) {
    // Can still be null when there is no screen; room then sets no limit and fit does nothing.
    if (QScreen* s = widget->screen()) return s;
    return QGuiApplication::primaryScreen();
}

// The frame a shown window has, or the allowance before it has one.
QSize frame_of(const QWidget* window) {
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return frame.width() > 0 || frame.height() > 0 ? frame : FRAME;
}

// Leaves out child widgets, popups and tooltips, and windows whose size the maximised or
// full-screen state decides.
bool fitted_kind(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !(widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

class Fitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (fitted_kind(widget)) fit(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QSize room(const QWidget* widget) {
    const QScreen* screen = screen_of(widget);
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A free area of 1920 x 1040 gives 1904 x 1000.
    return screen->availableGeometry().size() - FRAME;
}

void fit(QWidget* window) {
    const QScreen* screen = screen_of(window);
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QSize frame = frame_of(window);
    const QSize most = free.size() - frame;
    // The minimum is applied last, so it wins even where the window then exceeds the free area.
    const QSize size = window->size().boundedTo(most).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    // The whole frame inside the free area, its top-left corner first.
    QRect outer(window->pos(), size + frame);
    if (outer.right() > free.right()) outer.moveRight(free.right());
    if (outer.bottom() > free.bottom()) outer.moveBottom(free.bottom());
    // Left and top are corrected last, so a window too large for the area runs over at the right
    // and bottom and keeps its title bar in reach.
    if (outer.left() < free.left()) outer.moveLeft(free.left());
    if (outer.top() < free.top()) outer.moveTop(free.top());
    if (outer.topLeft() != window->pos()) window->move(outer.topLeft());
}

void install(QApplication& app) {
    app.installEventFilter(new Fitter(&app));
}

}  // namespace screen_fit
