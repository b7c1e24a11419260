/*
 * Builds the window that holds the search, the patient file and the appointment book as three
 * pages of one stack, and runs the program from its start checks to the event loop. Every change
 * of page first asks whether the patient file may be left, then loads the new page's data, then
 * turns the stack. Changes from other desks come in through one feed and go out to the views that
 * subscribed to their tables. Menu entries open modal dialogs, and some read the search list again
 * afterwards. Closing asks the same question as a change of page.
 */
#include "ui/main_window.h"

#include "core/config.h"
#include "core/instance.h"
#include "core/paths.h"
#include "core/store/change_feed.h"
#include "core/store/database.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_menu.h"
#include "ui/background_checks.h"
#include "ui/backup_dialog.h"
#include "ui/day_end_backup.h"
#include "ui/import_dialog.h"
#include "ui/menu_keys.h"
#include "ui/screen_fit.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/server_dialog.h"
#include "ui/setup_dialog.h"
#include "ui/staff/access_lines.h"
#include "ui/staff/role_gate.h"
#include "ui/staff/staff_menu.h"
#include "ui/startup.h"
#include "ui/version.h"
#include "ui/view_changes.h"
#include "ui/xray/sensor_watch.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace {

// Hovering a menu entry sends its (empty) status tip to the window, which
// would wipe the status line; the line changes only when we set it.
class KeepStatusLine : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // True ends the event here, so the window never handles the tip; all other events pass on
        // untouched.
        if (event->type() == QEvent::StatusTip) return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

MainWindow::MainWindow() {
    QString title = QStringLiteral("Tuskvale \u2014 ") + config::get_text("clinic_name");
    const QString doctor = config::get_text("doctor_name");
    if (!doctor.isEmpty()) title += QStringLiteral(" | ") + doctor;
    setWindowTitle(title);

    // Restored from maximised, the window stays inside the screen's free area.
    resize(QSize(1100, 720).boundedTo(screen_fit::room(this)));
    // Also the floor for later fitting: screen_fit::fit does not go below a window's minimum. With
    // a free area of 1024 x 728, the line above gives 1008 x 688, which is still above it.
    setMinimumSize(860, 560);

    const QString icon = paths::_resource_path(QStringLiteral("assets/icon.ico"));
    if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));

    stack = new QStackedWidget(this);
    setCentralWidget(stack);
    search_screen = new SearchScreen(stack);
    patient_screen = new PatientScreen(stack);
    // The order of adding fixes the page numbers 0, 1 and 2 that open_patient, show_search and
    // show_book pass to setCurrentIndex; a page put in between would shift them.
    stack->addWidget(search_screen);
    stack->addWidget(patient_screen);
    appointment_book = new AppointmentBook(stack);
    stack->addWidget(appointment_book);
    stack->setCurrentIndex(0);

    // The appointment menu is handed the book, so the pages must exist before the menus are built.
    _build_menu();
    installEventFilter(new KeepStatusLine(this));

    // Without a server in use, the status line names the local database file instead.
    const auto server = server::current();
    statusBar()->showMessage(
        QStringLiteral("Ready  |  DB: ") +
        (server ? server::describe(*server) : QDir::toNativeSeparators(database::get_db_path())));

    // The other desks' changes reach every open view (ui/view_changes.h); the
    // pages in the stack read again when they are shown, the patient file
    // hears its own tables.
    changes = new change_feed::Feed(this);
    // With the window as context, Qt drops the connection when the window is destroyed.
    connect(changes, &change_feed::Feed::changed, this,
            [](const QStringList& tables) { view_changes::notice(tables); });
    view_changes::subscribe(search_screen, {QStringLiteral("patients"), QStringLiteral("workdone")},
                            [this] { search_screen->load_patients(); });
    view_changes::subscribe(
        appointment_book,
        {QStringLiteral("appointments"), QStringLiteral("patients"), QStringLiteral("recalls")},
        [this] { appointment_book->reread_in_view(); });
}

// The patient screen is asked only while it is the page in view; from the other pages the answer
// is yes without a question.
bool MainWindow::_may_leave_patient() {
    return stack->currentWidget() != patient_screen || patient_screen->may_leave();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Starts as false, so a check that throws before it answers leaves the window open.
    bool leave = false;
    actions::run_guarded(this, [&] { leave = _may_leave_patient(); });
    if (!leave) {
        // An ignored close event makes Qt keep the window open.
        event->ignore();
        return;
    }
    // Once the background work runs, today's work goes into a backup first (the desk may skip it).
    if (background) take_day_end_backup(this);
    event->accept();
}

void MainWindow::open_patient(qint64 patient_id) {
    if (!_may_leave_patient()) return;
    const bool from_book = stack->currentWidget() == appointment_book;
    // Loaded before the page turns: if this throws, the page in view and _patient_from_book stay
    // as they were.
    patient_screen->load_patient(patient_id);
    // Opened again from the file itself (a merge, a correction), it keeps where it came from.
    if (stack->currentWidget() != patient_screen) _patient_from_book = from_book;
    stack->setCurrentIndex(1);
    // Reached only after the load has returned, so a file that was refused or failed to load is
    // not noted as opened.
    access_lines::note(this, patient_id, QStringLiteral("Opened"));
}

// _patient_from_book keeps its value after the file is left, so it counts only while the file is
// in view. Both targets ask about leaving themselves.
void MainWindow::go_back() {
    if (_patient_from_book && stack->currentWidget() == patient_screen)
        show_book();
    else
        show_search();
}

void MainWindow::open_registered(qint64 patient_id) {
    open_patient(patient_id);
    if (stack->currentWidget() == patient_screen) patient_screen->_show_twin();
}

void MainWindow::show_search() {
    if (!_may_leave_patient()) return;
    // Read again on each visit and before the page turns, so the list is current when it appears.
    search_screen->load_patients();
    stack->setCurrentIndex(0);
    statusBar()->showMessage(QStringLiteral("Ready"));
}

void MainWindow::show_book() {
    if (!_may_leave_patient()) return;
    appointment_book->reload();
    stack->setCurrentIndex(2);
}

void MainWindow::_build_menu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    role_gate::gate(file->addAction(QStringLiteral("Import from Old System\u2026"), this,
                                    actions::guarded(this, [this] { _open_import(); })),
                    staff::Operation::import_records);
    file->addSeparator();
    file->addAction(QStringLiteral("Backup and Restore\u2026"), this,
                    actions::guarded(this, [this] { _open_backup(); }));
    file->addAction(QStringLiteral("Database Server\u2026"), this,
                    actions::guarded(this, [this] { _open_server(); }));
    file->addSeparator();
    file->addAction(QStringLiteral("Setup / Change Folders\u2026"), this,
                    actions::guarded(this, [this] { _open_settings(); }));
    file->addAction(QStringLiteral("Sensor Folder\u2026"), this,
                    actions::guarded(this, [this] { sensor_menu::choose_folder(this); }));
    file->addSeparator();
    // Exit takes the same way as the window's close button: closeEvent asks its question and may
    // refuse.
    file->addAction(QStringLiteral("Exit"), this, &QWidget::close);

    appointment_menu::add(this, appointment_book, [this] { show_book(); });

    QMenu* reports = menuBar()->addMenu(QStringLiteral("Reports"));
    reports->addAction(QStringLiteral("Daily / Monthly Workdone\u2026"), this,
                       actions::guarded(this, [this] { _open_reports(); }));
    reports->addAction(QStringLiteral("Change Log\u2026"), this,
                       actions::guarded(this, [this] { _open_change_log(); }));
    staff_menu::add(this, file, reports);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("About"), this, actions::guarded(this, [this] { _show_about(); }));
    // Must stay last: it goes through the menus already in the bar and finds Help by its title, so
    // a menu added after it would get no Alt key.
    menu_keys::install(this);
}

void MainWindow::_open_import() {
    {
        // The inner block destroys the dialog before the list is read again.
        ImportDialog dialog(this);
        dialogs::exec(dialog);
    }
    // Runs whatever the dialog returned, so the list does not depend on how it was closed.
    search_screen->load_patients();
}

void MainWindow::_open_backup() {
    BackupDialog dialog(this);
    // The records were put back: what the file's header held belongs to records that are gone.
    connect(&dialog, &BackupDialog::restored, this, actions::guarded(this, [this] {
        // Has to come before show_search, which asks about unsaved header changes while the file
        // is in view.
        patient_screen->_remember_header();
        show_search();
    }));
    dialogs::exec(dialog);
}

void MainWindow::_open_server() {
    ServerDialog dialog(this);
    dialogs::exec(dialog);
}

void MainWindow::start_background_work() {
    // A second call does nothing. The pointer also tells closeEvent that the day-end backup is
    // due.
    if (background) return;
    background = new BackgroundChecks(this);
    background->start();
}

void MainWindow::_open_reports() {
    ReportDialog dialog(this);
    dialogs::exec(dialog);
}

void MainWindow::_open_change_log() {
    ChangeLogDialog dialog(this);
    dialogs::exec(dialog);
}

void MainWindow::_open_settings() {
    SetupDialog dialog(this);
    // Set before the dialog runs, because Qt hides a widget that is already showing when its
    // window flags change.
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowCloseButtonHint);
    if (dialogs::exec(dialog) == QDialog::Accepted)
        dialogs::information(
            this, QStringLiteral("Saved"),
            QStringLiteral("Settings saved. Restart the app for all changes to take full effect."));
}

void MainWindow::_show_about() {
    // TUSKVALE_VERSION must be a string literal, since it is joined to its neighbours at compile
    // time.
    dialogs::about(
        this, QStringLiteral("Tuskvale"),
        QStringLiteral("Tuskvale Offline \u2014 Dental Clinic Management\nVersion " TUSKVALE_VERSION
                       "\n\nClinic: ") +
            config::get_text("clinic_name"));
}

int _run_main_window(QApplication& app) {
    // One program per data folder: a second would work on the records while the first restores them.
    const instance::Lock lock(database::get_data_dir());
    // The lock is a local of this function, so it is held through the whole event loop.
    if (lock.held_elsewhere()) {
        dialogs::information(nullptr, QStringLiteral("Tuskvale"),
                             QStringLiteral("Tuskvale is already open on this computer."));
        return 0;
    }
    // The order matters: the server is settled first, an unfinished restore is offered before the
    // database is opened, and sign-in follows. Failing at the server or the database returns 1,
    // while leaving at sign-in counts as a normal end and returns 0.
    if (!startup::meet_server()) return 1;
    startup::offer_to_finish_restore();
    if (!startup::open_database()) return 1;
    if (!staff_menu::sign_in_at_start()) return 0;
    // Built only now because its constructor already creates the pages and names the database.
    // Declared after the lock, it is destroyed before the lock is released.
    MainWindow window;
    window.showMaximized();
    window.start_background_work();
    return app.exec();
}
