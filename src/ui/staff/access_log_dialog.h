#pragma once
// "Access Log" (the owner's): who opened, printed or exported which file over
// a range of days, and the clinic's events (sign-ins, backups, imports, staff
// changes…) in a second tab, of everyone or of one person; the tab in view
// printed on request. It hears both tables.

#include "core/store/row.h"
#include "ui/background.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QTabWidget;
class QTableWidget;
class QTextBrowser;

class AccessLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccessLogDialog(QWidget* parent = nullptr);

    // Reads the chosen days' lines and events on a worker; the last asked for is shown.
    void _show_lines();
    void _print_log();
    // For tests: waits until no reading runs.
    void _wait_for_lines() { jobs_.wait_for_done(); }

    QDateEdit* from_date = nullptr;
    QDateEdit* to_date = nullptr;
    QComboBox* f_person = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* table = nullptr;   // the patient files' lines
    QTableWidget* events = nullptr;  // the clinic's events

private:
    background::Jobs jobs_{this, 1};
    quint64 ticket_ = 0;
    QString html_, events_html_;
    QTextBrowser* print_browser_ = nullptr;
};
