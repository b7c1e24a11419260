/*
 * Gives buttons their shortcut keys by the text they show and the place they lie in, and lists the
 * keys for Help. button_keys() serves both: an application-wide event filter passes each window to
 * give_button_keys when it is shown, and all() merges the same table into its hand-written
 * entries. A button is tied to its key by its exact text, and to its place by the class names in
 * PLACES, so rewording a button or renaming such a class means changing the tables here too.
 */
#include "ui/keys.h"

#include "ui/actions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

namespace keys {
namespace {

// Where a button is: the class of the page or window it lies in, and the name Help gives that place.
struct Place {
    const char* class_name;  // null: any dialog
    const char* name;
};
// The names must be spelled as in button_keys() and in the sort order of all(), as they are
// compared as text. The null entry is skipped by place_of, which falls back to "Dialogs" by
// itself.
const Place PLACES[] = {{"SearchScreen", "Search"},
                        {"PatientScreen", "Patient file"},
                        {"AppointmentBook", "Appointment book"},
                        {"ChartWindow", "Dental chart"},
                        {nullptr, "Dialogs"}};

struct ButtonKey {
    const char* place;
    QString text;
    QKeySequence key;
};

const QString DOTS = QStringLiteral("\u2026");

// One key may serve several places, as Ctrl+P does in the appointment book, the dental chart and
// dialogs. Within a place, texts that share a key, such as "Show" and "Generate Report" with F5,
// must not be on buttons of the same window: Qt would find the key ambiguous and click neither.
const std::vector<ButtonKey>& button_keys() {
    // Built at the first call and not at program start, so that DOTS is ready by then.
    static const std::vector<ButtonKey> table = {
        {"Search", QStringLiteral("New Patient File"), QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"Patient file", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Patient file", QStringLiteral("Prescription") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {"Patient file", QStringLiteral("Receipt") + DOTS, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"Patient file", QStringLiteral("Dental Chart") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {"Patient file", QStringLiteral("Book Appointment") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
        {"Patient file", QStringLiteral("Alerts") + DOTS, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
        {"Patient file", QStringLiteral("+ Add X-Ray / Image"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
        {"Appointment book", QStringLiteral("\u25c0"), QKeySequence(Qt::Key_PageUp)},
        {"Appointment book", QStringLiteral("\u25b6"), QKeySequence(Qt::Key_PageDown)},
        {"Appointment book", QStringLiteral("Today"), QKeySequence(Qt::Key_Home)},
        {"Appointment book", QStringLiteral("Add Walk-in") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {"Appointment book", QStringLiteral("Call Next"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"Appointment book", QStringLiteral("Print Day"), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Dental chart", QStringLiteral("Add Finding") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {"Dental chart", QStringLiteral("Plan Treatment") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {"Dental chart", QStringLiteral("Edit Finding") + DOTS, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Dental chart", QStringLiteral("Print Estimate") + DOTS, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Dental chart", QStringLiteral("Save as PDF") + DOTS,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Dialogs", QStringLiteral("Print") + DOTS, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Dialogs", QStringLiteral("Print"), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Dialogs", QStringLiteral("Save as PDF") + DOTS, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Dialogs", QStringLiteral("Letterhead") + DOTS, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {"Dialogs", QStringLiteral("Show"), QKeySequence(Qt::Key_F5)},
        {"Dialogs", QStringLiteral("Generate Report"), QKeySequence(Qt::Key_F5)},
        {"Dialogs", QStringLiteral("Open WhatsApp"), QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"Dialogs", QStringLiteral("WhatsApp") + DOTS, QKeySequence(Qt::CTRL | Qt::Key_O)},
    };
    return table;
}

QString named(const QKeySequence& key) {
    // The key is labelled "Enter" on the desk's keyboards.
    return key.toString(QKeySequence::NativeText).replace(QStringLiteral("Return"), QStringLiteral("Enter"));
}

// The name of the place a widget lies in.
QString place_of(const QWidget* widget) {
    // The walk goes outwards from the widget and ends at the first window, which is itself still
    // tested. A dialog opened over the patient file therefore counts as "Dialogs", although its
    // parent lies in PatientScreen.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        for (const Place& p : PLACES)
            if (p.class_name && w->inherits(p.class_name)) return QString::fromLatin1(p.name);
        if (w->isWindow()) break;
    }
    return QStringLiteral("Dialogs");
}

class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, this sees the events of every object in the GUI thread, so the
    // cheap test of the type comes first and the cast only after isWidgetType. Child widgets being
    // shown are passed over, as one pass over their window covers them. The event is always handed
    // on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) give_button_keys(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

const std::vector<Key>& all() {
    static const std::vector<Key> list = [] {
        const auto key = [](const QKeySequence& k) { return named(k); };
        // These entries are only text for Help: changing one does not change what its key does.
        std::vector<Key> out = {
            {QStringLiteral("Everywhere"), QStringLiteral("Alt+F, Alt+A, Alt+R, Alt+H"),
             QStringLiteral("Open the File, Appointments, Reports or Help menu")},
            {QStringLiteral("Everywhere"), key(QKeySequence(Qt::Key_F2)), QStringLiteral("Appointment Book")},
            {QStringLiteral("Everywhere"), key(GO_TO_OPD), QStringLiteral("Go to OPD Number") + DOTS},
            {QStringLiteral("Everywhere"), key(SEND_REMINDERS), QStringLiteral("Send Reminders") + DOTS},
            {QStringLiteral("Everywhere"), key(USER_GUIDE), QStringLiteral("User Guide")},
            {QStringLiteral("Everywhere"), key(SHORTCUTS_HELP), QStringLiteral("Keyboard Shortcuts")},
            {QStringLiteral("Everywhere"), key(QKeySequence(Qt::CTRL | Qt::Key_L)),
             QStringLiteral("Lock (while staff sign in)")},
            {QStringLiteral("Search"), QStringLiteral("Type"), QStringLiteral("Search by name or mobile")},
            {QStringLiteral("Search"), key(QKeySequence(Qt::Key_Down)),
             QStringLiteral("From the search box into the list")},
            {QStringLiteral("Search"), key(QKeySequence(Qt::Key_Return)),
             QStringLiteral("Open the patient's file (in the search box: when only one patient matches)")},
            {QStringLiteral("Search"), key(NEW_PATIENT), QStringLiteral("New Patient: to the name")},
            {QStringLiteral("Patient file"), key(QKeySequence(Qt::Key_Escape)),
             QStringLiteral("\u2190 Back")},
            {QStringLiteral("Patient file"), key(QKeySequence(Qt::Key_Return)),
             QStringLiteral("In the new visit's fields: + Add Record, once Fees and Paid are filled")},
            {QStringLiteral("Appointment book"), QStringLiteral("Arrows"),
             QStringLiteral("Move between the slots")},
            {QStringLiteral("Appointment book"), key(QKeySequence(Qt::Key_Return)),
             QStringLiteral("Book the free slot, or open its appointment")},
            {QStringLiteral("Appointment book"), key(QKeySequence(Qt::Key_Menu)),
             QStringLiteral("The slot's or the waiting patient's menu")},
            {QStringLiteral("Appointment book"), key(QKeySequence(Qt::Key_Escape)),
             QStringLiteral("\u2190 Back")},
            {QStringLiteral("Dental chart"), QStringLiteral("Arrows"),
             QStringLiteral("Move between the teeth")},
            {QStringLiteral("Dental chart"), key(QKeySequence(Qt::Key_Space)),
             QStringLiteral("Pick the tooth (with Ctrl: add it to the teeth picked)")},
            {QStringLiteral("Dental chart"), key(QKeySequence(Qt::Key_Return)),
             QStringLiteral("The tooth's menu")},
            {QStringLiteral("Dental chart"), key(CLOSE_WINDOW), QStringLiteral("Close the chart")},
            {QStringLiteral("Time fields"), QStringLiteral("1600, 16:00, 4 pm"),
             QStringLiteral("Type the time in one go")},
            {QStringLiteral("Dialogs"), key(QKeySequence(Qt::Key_Return)),
             QStringLiteral("The default button")},
            {QStringLiteral("Dialogs"), key(QKeySequence(Qt::Key_Escape)), QStringLiteral("Close or Cancel")},
        };
        // The buttons' keys are added after the written entries, and the stable sort below keeps
        // them after those of the same place.
        for (const ButtonKey& b : button_keys()) {
            const Key k{QString::fromLatin1(b.place), named(b.key), b.text};
            // "Print" and "Print…" share a key: Help names it once.
            bool seen = false;
            // The first entry for a place and key wins, so the order in button_keys() decides the
            // name: for F5 in dialogs that is "Show".
            for (const Key& o : out) seen = seen || (o.place == k.place && o.key == k.key);
            if (!seen) out.push_back(k);
        }
        // Only the places are compared, so the sort must be stable to keep the order within each
        // place.
        std::stable_sort(out.begin(), out.end(), [](const Key& a, const Key& b) {
            static const QStringList order = {
                QStringLiteral("Everywhere"),   QStringLiteral("Search"),
                QStringLiteral("Patient file"), QStringLiteral("Appointment book"),
                QStringLiteral("Dental chart"), QStringLiteral("Time fields"),
                QStringLiteral("Dialogs")};
            // A place missing from the order gives -1 and would come before "Everywhere", so a new
            // place has to be added above.
            return order.indexOf(a.place) < order.indexOf(b.place);
        });
        return out;
    }();
    return list;
}

void give_button_keys(QWidget* window) {
    // The search goes down through all descendants, including dialogs whose parent is this window,
    // so the place is worked out for each button and not once for the window.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // A key set by the button's own code is left alone. This also makes a second show
        // harmless: a button that still has its key is skipped, and its tooltip does not grow
        // again. A text with '&' brings its own mnemonic.
        if (!button->shortcut().isEmpty() || button->text().contains(QLatin1Char('&'))) continue;
        const QString place = place_of(button);
        for (const ButtonKey& b : button_keys()) {
            if (b.text != button->text() || place != QLatin1String(b.place)) continue;
            button->setShortcut(b.key);
            const QString tip = button->toolTip();
            // With Ctrl+S, an empty tooltip becomes "Ctrl+S" and "Save the file" becomes "Save the
            // file (Ctrl+S)".
            button->setToolTip(tip.isEmpty() ? named(b.key)
                                             : tip + QStringLiteral(" (") + named(b.key) + ')');
            break;
        }
    }
}

void install(QApplication& app) {
    // The application owns the filter and deletes it. A window already on screen at this call gets
    // its keys only when it is next shown.
    app.installEventFilter(new ButtonKeys(&app));
}

QShortcut* bind(QWidget* scope, const QKeySequence& key, std::function<void()> action) {
    auto* shortcut = new QShortcut(key, scope);
    // The key works only while the focus is in scope or one of its children, so two pages of one
    // window can bind the same key; Qt's default would cover the whole window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // With scope as the context, the connection ends when scope is destroyed, so the action is not
    // run on a widget that is gone. The shortcut is scope's child, and the caller must not delete
    // scope and go on using the returned pointer.
    QObject::connect(shortcut, &QShortcut::activated, scope,
                     [scope, action = std::move(action)] { actions::run_guarded(scope, action); });
    return shortcut;
}

}  // namespace keys
