#include "ui/screens/patient_keys.h"

#include "ui/actions.h"
#include "ui/screens/patient_screen.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

using namespace patient_screen::columns;

namespace patient_keys {
namespace {

// The cursor to the notes when the file shows; Esc that no field took (an open cell editor, a
// list that is down) reaches the screen: Back.
class BackOnEscape : public QObject {
public:
    explicit BackOnEscape(PatientScreen* screen) : QObject(screen), screen_(screen) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == screen_ && event->type() == QEvent::Show) {
            // A file opened is most often a visit to add: the cursor waits in its notes.
            QTimer::singleShot(0, screen_, [s = screen_] { s->new_notes->setFocus(Qt::OtherFocusReason); });
            return false;
        }
        if (watched == screen_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            actions::run_guarded(screen_, [this] { screen_->_go_back(); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PatientScreen* screen_;
};

qint64 row_id(const QTableWidget* table, int row) {
    const QTableWidgetItem* date = table->item(row, DateCol);
    return date ? date->data(Qt::UserRole).toLongLong() : 0;
}

}  // namespace

void enter_in_add_row(PatientScreen* screen) {
    for (QLineEdit* needed : {screen->new_fees, screen->new_paid})
        if (needed->text().trimmed().isEmpty()) {
            needed->setFocus(Qt::OtherFocusReason);
            return;
        }
    QTableWidget* table = screen->work_table;
    qint64 newest = 0;
    for (int r = 0; r < table->rowCount(); ++r) newest = std::max(newest, row_id(table, r));
    const int before = table->rowCount();
    screen->_add_record();
    if (table->rowCount() <= before) return;  // not added (a fee that is no number)
    // The visit just added (the highest id) is selected, for its receipt or prescription.
    for (int r = 0; r < table->rowCount(); ++r)
        if (row_id(table, r) > newest) {
            table->selectRow(r);
            break;
        }
    screen->new_notes->setFocus(Qt::OtherFocusReason);
}

void install(PatientScreen* screen) {
    screen->installEventFilter(new BackOnEscape(screen));
    for (QLineEdit* field : {screen->new_date, screen->new_notes, screen->new_fees, screen->new_paid})
        QObject::connect(field, &QLineEdit::returnPressed, screen,
                         actions::guarded(screen, [screen] { enter_in_add_row(screen); }));
}

}  // namespace patient_keys
