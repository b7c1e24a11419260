#pragma once
// The one top-level window: title, menus, status line and the stack of pages
// (page 0 the patient search, page 1 the patient file, page 2 the appointment book).

#include "ui/navigator.h"

#include <QApplication>
#include <QMainWindow>

class AppointmentBook;
class BackgroundChecks;
class QStackedWidget;
class SearchScreen;
class PatientScreen;
namespace change_feed {
class Feed;
}

class MainWindow : public QMainWindow, public Navigator {
    Q_OBJECT
public:
    MainWindow();

    void open_patient(qint64 patient_id) override;
    void show_search() override;
    // The appointment book, at the day it showed last (today when it followed today).
    void show_book();

    void _build_menu();
    void _open_import();
    void _open_backup();
    // "Database Server": where the records are kept (from the next start).
    void _open_server();
    // Another desk changed these tables (core/store/change_feed.h): the screen
    // in view reads them again, keeping what its user is typing.
    void records_changed(const QStringList& tables);
    // The database check and the daily backups, once the window shows.
    void start_background_work();
    void _open_reports();
    void _open_change_log();
    void _open_settings();
    void _show_about();

    QStackedWidget* stack = nullptr;
    SearchScreen* search_screen = nullptr;
    PatientScreen* patient_screen = nullptr;
    AppointmentBook* appointment_book = nullptr;
    BackgroundChecks* background = nullptr;
    change_feed::Feed* changes = nullptr;

protected:
    // Once the background work runs: today's work goes into a backup first.
    void closeEvent(QCloseEvent* event) override;
};

// Takes the data folder's lock, finishes a restore left unfinished when the
// user wants it, initialises the database, shows the main window maximised
// and runs the event loop; returns the process's exit status (0 when another
// program holds the data folder, 1 when the database cannot be opened or
// created and the user quits).
int _run_main_window(QApplication& app);
