#pragma once
// "Send Reminders…": a day's bookings (tomorrow at first) with name, time,
// mobile and whether a reminder was sent, and those without a usable mobile
// apart with the reason. "Open WhatsApp" opens the selected booking's
// reminder; "Next" goes on to the next one not yet sent and opens it; "Skip"
// passes over it. Each opened reminder is marked "Sent" with its time, for
// every desk.

#include "core/appointments/reminder_run.h"

#include <QDialog>
#include <vector>

class QDateEdit;
class QLabel;
class QTableWidget;

class SendRemindersDialog : public QDialog {
    Q_OBJECT
public:
    explicit SendRemindersDialog(QWidget* parent = nullptr);

    // Reads the day again, keeping the selected booking selected.
    void _load();
    void _open_whatsapp();
    void _next();
    void _skip();

    QDateEdit* f_day = nullptr;
    QTableWidget* table = nullptr;     // the bookings with a usable mobile
    QTableWidget* unusable = nullptr;  // those without, with the reason
    QLabel* lbl_summary = nullptr;

private:
    // The row after `row` whose reminder is not yet sent; -1 when none.
    int _next_unsent(int row) const;
    void _select(int row);

    std::vector<reminder_run::Line> _lines;  // the rows of `table`
};
