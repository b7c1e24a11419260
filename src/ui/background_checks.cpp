/*
 * Checks the live database once at the start, then looks at the backups straight away and again
 * every hour. The slow part of each check runs on the pool's one thread and comes back to the GUI
 * thread as a queued call, where the warnings are shown. _busy is set and cleared on the GUI
 * thread alone and keeps a second check from starting. The cancel flag is what the destructor
 * shares with a daily backup under way.
 */
#include "ui/background_checks.h"

#include "core/backup/backup.h"
#include "core/backup/database.h"
#include "core/store/database.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/day_end_backup.h"

#include <QDir>
#include <QTimer>
#include <QWidget>

BackgroundChecks::BackgroundChecks(QWidget* window) : QObject(window), window_(window) {
    pool_.setMaxThreadCount(1);
    timer = new QTimer(this);
    // 60 * 60 * 1000 ms is 3,600,000 ms, one hour.
    timer->setInterval(60 * 60 * 1000);
    connect(timer, &QTimer::timeout, this,
            [this] { actions::run_guarded(window_, [this] { _check_daily(); }); });
}

BackgroundChecks::~BackgroundChecks() {
    // Set before the wait: the running backup::take holds a pointer to this flag, and the wait
    // lasts until that worker returns.
    cancel_ = true;
    pool_.waitForDone();
}

void BackgroundChecks::start() {
    _check_database();
    timer->start();
}

void BackgroundChecks::_check_database() {
    if (server::active()) {
        // The records are on the clinic server: no file of this computer to check.
        actions::run_guarded(window_, [this] { _check_daily(); });
        // _busy is still false here when the daily check threw before it started its worker;
        // otherwise _finish_daily emits idle.
        if (!_busy) Q_EMIT idle();
        return;
    }
    _busy = true;
    const QString path = database::get_db_path();
    pool_.start([this, path] {
        const QString message = backup::db::quick_check_live();
        QMetaObject::invokeMethod(
            this,
            [this, path, message] {
                // Cleared first, because _check_daily returns at once while _busy is set.
                _busy = false;
                _database_damaged = !message.isEmpty();
                if (_database_damaged) {
                    dialogs::warning(
                        window_, QStringLiteral("Database Damaged"),
                        QStringLiteral(
                            "The database file %1 is damaged.\n\nSQLite reports: %2\n\n"
                            "Restore a good backup with File \u203a Backup and Restore\u2026 before "
                            "entering more records.")
                            .arg(QDir::toNativeSeparators(path), message));
                    Q_EMIT idle();
                    return;
                }
                actions::run_guarded(window_, [this] { _check_daily(); });
                if (!_busy) Q_EMIT idle();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundChecks::_check_daily() {
    // An hourly tick that meets a running check is dropped, not queued; the next tick looks again.
    if (_busy) return;
    // At the start: work of an earlier day that no backup holds (skipped, failed, switched off).
    if (!_start_checked) {
        // Set before the call, so that a failure in it does not bring the same work back every
        // hour.
        _start_checked = true;
        take_day_end_backup(window_);
    }
    // The settings are read here and copied into the worker's lambda.
    const QString folder = backup::configured_folder();
    const int keep = backup::keep_newest();
    const bool automatic = backup::automatic();
    _busy = true;
    pool_.start([this, folder, keep, automatic] {
        QString failure;
        std::optional<QDateTime> behind;
        try {
            // The list is read even with automatic backups off, since the clock check needs it.
            const auto backups = backup::list(folder);
            const QDateTime at = backup::now();
            behind = backup::clock_behind(backups, at);
            if (automatic && backup::daily_due(backups, at))
                backup::take(folder, backup::Reason::Daily, {.keep = keep}, {}, &cancel_);
        } catch (const backup::Cancelled&) {
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this, [this, failure, folder, behind] { _finish_daily(failure, folder, behind); },
            Qt::QueuedConnection);
    });
}

void BackgroundChecks::_finish_daily(const QString& failure, const QString& folder,
                                     const std::optional<QDateTime>& behind) {
    _busy = false;
    const QDate today = backup::now().date();
    // One warning of each a day at most: the hourly retries stay quiet.
    if (behind && _last_clock_warning != today) {
        // Kept in memory only, so the warning can come again on the same day after a restart. A
        // null date, as at first, differs from today and lets the first one through.
        _last_clock_warning = today;
        dialogs::warning(window_, QStringLiteral("Backup"), backup::clock_warning(*behind));
    }
    if (!failure.isEmpty() && _last_warning != today) {
        _last_warning = today;
        dialogs::warning(window_, QStringLiteral("Backup"),
                         QStringLiteral("The daily backup to %1 failed:\n%2")
                             .arg(QDir::toNativeSeparators(folder), failure));
    }
    Q_EMIT idle();
}
