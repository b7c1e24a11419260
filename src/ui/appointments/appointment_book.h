#pragma once
// Page 2: the appointment book of one day. The grid of chairs and slots, and
// beside it the day's queue of tokens ("Waiting") with walk-ins and calls.

#include "core/appointments/appointment.h"
#include "core/appointments/appointment_settings.h"

#include <QDate>
#include <QWidget>
#include <vector>

class BookGrid;
class QDateEdit;
class QLabel;
class QMenu;
class QTableWidget;
class QTextBrowser;

class AppointmentBook : public QWidget {
    Q_OBJECT
public:
    explicit AppointmentBook(QWidget* parent = nullptr);

    // Shows the day, read afresh with the settings of now.
    void show_day(const QDate& date);
    // The day shown before, read afresh; the new today when the book showed
    // today and the date has changed since.
    void reload();
    // A change heard (book_reading.cpp): reload(), but on the clinic server the
    // day is read on a worker and only the latest reading's answer is shown.
    void reread_in_view();
    // True while such a reading is on its way (tests wait for it).
    bool _reading() const { return _reading_pending; }
    // True while any book's reading runs or waits to be handed back.
    static bool _readings_busy();
    QDate day() const { return _day; }
    // A book that showed today and is still showing that day after midnight
    // moves to the new today; true when it did. Every action asks first.
    bool catch_up();

    // Private by convention; public so tests can drive them.
    void _on_cell_activated(int row, int column);
    void _on_cell_menu(int row, int column, const QPoint& global);
    // The menu of the queue's row `row` (none for -1), at this global position.
    void _on_queue_menu(int row, const QPoint& global);
    void _new_appointment(int chair, int minute);
    // Edits a booking, or a walk-in (its person and reason).
    void _edit_appointment(qint64 id);
    void _set_status(qint64 id, const QString& status, const QString& shown);
    void _open_patient(qint64 id);
    void _send_reminder(qint64 id);
    void _add_walk_in();
    void _call_next();
    void _print_day();
    void _go_back();

    BookGrid* grid = nullptr;
    QTableWidget* queue = nullptr;
    QDateEdit* f_day = nullptr;
    QLabel* lbl_weekday = nullptr;

Q_SIGNALS:
    // The day is shown (after every show_day and reload).
    void day_shown();
    // What the book said in the window's status line.
    void said(const QString& text);

protected:
    // The menu key on the queue opens its current row's menu.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_ui();
    // What a day shows, read together: any thread, copies only.
    struct DayReading {
        appointment_settings::Settings settings;
        std::vector<Appointment> entries;
        bool booked_before = false;  // first_booking::made()
    };
    static DayReading _read_day(const QDate& date);
    void _show_day(const QDate& date, DayReading read);
    void _show_reading(quint64 ticket, const QDate& date, const DayReading& read);
    quint64 _reading_ticket = 0;
    bool _reading_pending = false;
    void _fill_queue();
    void _say(const QString& text);
    const Appointment* _entry(qint64 id) const;
    // The entry's actions, added to `menu`.
    void _add_entry_actions(QMenu* menu, const Appointment& a);

    QDate _day;
    bool _follows_today = true;
    appointment_settings::Settings _settings;
    std::vector<Appointment> _entries;
    QTextBrowser* _print_browser = nullptr;
};
