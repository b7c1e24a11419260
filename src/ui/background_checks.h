#pragma once
// Work the main window starts once it shows: the engine's check of the live
// database, then the daily backup when it is due, checked again every hour.
// Both run on a worker; a damaged database, a failed daily backup and a clock
// that is behind the newest backup are the only things the user hears of.

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <optional>

class QTimer;
class QWidget;

class BackgroundChecks : public QObject {
    Q_OBJECT
public:
    explicit BackgroundChecks(QWidget* window);
    // Stops a backup under way (it leaves nothing listed) and waits for the worker.
    ~BackgroundChecks() override;

    // The database check, then the first daily check, then one every hour.
    void start();

    void _check_database();
    // Looks at the backups (warning, once a day, of a clock behind the newest)
    // and starts a daily backup when automatic backups are on and one is due.
    void _check_daily();
    bool _is_busy() const { return _busy; }

    QTimer* timer = nullptr;

Q_SIGNALS:
    // A check or a daily backup has ended (for tests).
    void idle();

private:
    void _finish_daily(const QString& failure, const QString& folder, const std::optional<QDateTime>& behind);

    QWidget* window_;
    QThreadPool pool_;
    std::atomic<bool> cancel_{false};
    bool _busy = false;
    bool _database_damaged = false;
    bool _start_checked = false;
    QDate _last_warning;
    QDate _last_clock_warning;
};
