/*
 * Gives the search screen its keyboard handling through one event filter that watches the screen,
 * its search box and its table. Show events move the focus, and key presses open a patient through
 * the screen's own _open_patient. The screen's widgets must exist before install runs, since it
 * attaches the filter to them.
 */
#include "ui/screens/search_keys.h"

#include "ui/actions.h"
#include "ui/keys.h"
#include "ui/screens/search_screen.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

namespace search_keys {
namespace {

// Return and the keypad's Enter both count. The keypad modifier is not refused, so keypad Enter
// passes while Ctrl+Enter does not.
bool is_enter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
}

class Keys : public QObject {
public:
    explicit Keys(SearchScreen* screen) : QObject(screen), screen_(screen) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == screen_ && event->type() == QEvent::Show) {
            // After the page is shown, so that nothing shown with it takes the focus back.
            QTimer::singleShot(0, screen_, [s = screen_] {
                s->search_input->setFocus(Qt::OtherFocusReason);
                s->search_input->selectAll();
            });
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The helpers return true, which ends the event here: the box or the table does not
            // see the key.
            if (watched == screen_->search_input && key->key() == Qt::Key_Down) return into_list();
            if (watched == screen_->search_input && is_enter(key)) return open_only_match();
            if (watched == screen_->table && is_enter(key)) return open_current();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool into_list() {
        QTableWidget* table = screen_->table;
        // With an empty list the key is still consumed and the focus stays in the box.
        if (table->rowCount() == 0) return true;
        // A row that is already current is kept; only without one does the first row become
        // current.
        if (table->currentRow() < 0) table->setCurrentCell(0, 0);
        table->selectRow(table->currentRow());
        table->setFocus(Qt::TabFocusReason);
        return true;
    }
    bool open_only_match() {
        // With no row, or with several, Enter opens nothing.
        if (screen_->table->rowCount() == 1)
            actions::run_guarded(screen_,
                                 [this] { screen_->_open_patient(screen_->table->model()->index(0, 0)); });
        return true;
    }
    bool open_current() {
        const QModelIndex current = screen_->table->currentIndex();
        if (current.isValid())
            actions::run_guarded(screen_, [this, current] { screen_->_open_patient(current); });
        return true;
    }

    SearchScreen* screen_;
};

}  // namespace

void install(SearchScreen* screen) {
    auto* filter = new Keys(screen);
    screen->installEventFilter(filter);
    screen->search_input->installEventFilter(filter);
    screen->table->installEventFilter(filter);
    keys::bind(screen, keys::NEW_PATIENT, [screen] { screen->f_name->setFocus(Qt::ShortcutFocusReason); });
}

}  // namespace search_keys
