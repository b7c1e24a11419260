#include "ui/startup.h"

#include "core/backup/backup.h"
#include "core/store/database.h"
#include "core/store/pg.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/background.h"
#include "ui/backup_dialog.h"

#include <QDir>
#include <QEventLoop>
#include <QProgressDialog>

namespace startup {

void offer_to_finish_restore() {
    const auto taken = backup::unfinished_restore();
    if (!taken) return;
    const auto answer = dialogs::question(
        nullptr, QStringLiteral("Restore Unfinished"),
        QStringLiteral("A restore from the backup taken on %1 did not finish. Finish it now?")
            .arg(backup::display_time(*taken)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) return;

    // No window exists yet: a box says what happens while a worker does it.
    QProgressDialog wait(QStringLiteral("Finishing the restore\u2026"), QString(), 0, 0);
    wait.setWindowTitle(QStringLiteral("Restore Unfinished"));
    wait.setCancelButton(nullptr);
    wait.setMinimumDuration(0);
    wait.show();
    QEventLoop loop;
    auto* jobs = new background::Jobs(&wait, 1);  // waited for when the box goes
    jobs->run(
        &wait, [] { return backup::finish_restore({}, true); },
        [&](const backup::RestoreOutcome& outcome) {
            loop.quit();
            dialogs::information(nullptr, QStringLiteral("Restore"), backup::restore_summary(outcome));
        },
        [&](const std::exception_ptr& failure) {
            loop.quit();
            std::rethrow_exception(failure);  // shown as "Error"; the journal stays for the next start
        });
    loop.exec();
}

namespace {

// On the clinic server: the records are opened, or the user is asked for the
// password the server wants, or told that it cannot be reached and offered
// to try again.
bool open_server_records(server::Settings settings) {
    for (;;) {
        QString reason;
        try {
            database::init_db();
            return true;
        } catch (const pg::Error& e) {
            reason = QString::fromUtf8(e.what());
            if (!e.lost()) {
                // Refused: a password is missing or wrong (or the database or user does not exist).
                const auto password = dialogs::password_input(
                    nullptr, QStringLiteral("Database Server"),
                    QStringLiteral("%1\n\nPassword for %2 on %3:").arg(reason, settings.user, settings.host));
                if (!password) return false;
                settings.password = *password;
                server::use(settings);
                continue;
            }
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        const int pressed = dialogs::choice(
            nullptr, QMessageBox::Critical, QStringLiteral("Tuskvale"),
            QStringLiteral("The clinic server %1 cannot be reached:\n%2").arg(settings.host, reason),
            {QStringLiteral("Retry"), QStringLiteral("Quit")});
        if (pressed != 0) return false;
    }
}

}  // namespace

bool open_database() {
    if (const auto settings = server::current()) return open_server_records(*settings);
    for (;;) {
        QString reason;
        try {
            database::init_db();
            return true;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        const int pressed =
            dialogs::choice(nullptr, QMessageBox::Critical, QStringLiteral("Tuskvale"),
                            QStringLiteral("Cannot open the database %1:\n%2")
                                .arg(QDir::toNativeSeparators(database::get_db_path()), reason),
                            {QStringLiteral("Restore from Backup\u2026"), QStringLiteral("Quit")});
        if (pressed != 0) return false;
        // No connection is open: the damaged file may be replaced whole. The
        // box comes back, with the new reason, until a restore brings the
        // records back or the user quits.
        BackupDialog dialog;
        dialog.set_live_closed(true);
        dialogs::exec(dialog);
    }
}

}  // namespace startup
