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
    void open_registered(qint64 patient_id) override;
    void show_search() override;
    // To the book when the patient was opened from it, else to the search.
    void go_back() override;
    // The appointment book, at the day it showed last (today when it followed today).
    void show_book();
    // Whether the patient file in view may be left (it asks about unsaved header changes).
    bool _may_leave_patient();

    void _build_menu();
    void _open_import();
    void _open_backup();
    // "Database Server": where the records are kept (from the next start).
    void _open_server();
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
    // The other desks' changes, handed to the views (ui/view_changes.h).
    change_feed::Feed* changes = nullptr;
    // The patient file was opened from the book.
    bool _patient_from_book = false;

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
