/*
 * Watches the book's events through a filter: showing the book puts the cursor and the focus in
 * the grid, and a plain Esc goes back.
 */
#include "ui/appointments/book_keys.h"

#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/book_hints.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace book_keys {
namespace {

class Keys : public QObject {
public:
    // The filter is a child of the book and is deleted with it.
    explicit Keys(AppointmentBook* book) : QObject(book), book_(book) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != book_) return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Show) {
            // The filter sees the event before the book does, so the work is put off until the
            // event loop runs again. With the book as context, the call is dropped if the book is
            // gone by then.
            QTimer::singleShot(0, book_, [b = book_] {
                book_hints::to_time_of_day(b);
                b->grid->setFocus(Qt::OtherFocusReason);
            });
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                   static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            actions::run_guarded(book_, [this] { book_->_go_back(); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppointmentBook* book_;
};

}  // namespace

void install(AppointmentBook* book) {
    book->installEventFilter(new Keys(book));
}

}  // namespace book_keys
