/*
 * Each step here is a loop or a box that runs before any window exists, which is why the boxes
 * have no parent. The bool functions try, ask what to do after a failure and try again, and return
 * false only when the user gives up. They share the settings held by server: meet_server may
 * replace them through its dialog or have a certificate trusted, so it belongs before
 * open_database, which copies them once and keeps that copy through its retries.
 * offer_to_finish_restore returns nothing, so its caller is not told the answer.
 */
#include "ui/startup.h"

#include "core/backup/backup.h"
#include "core/store/database.h"
#include "core/store/first_contact.h"
#include "core/store/pg.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/background.h"
#include "ui/backup_dialog.h"
#include "ui/server_dialog.h"

#include <QDir>
#include <QEventLoop>
#include <QProgressDialog>

namespace startup {

// The settings are read afresh on each pass, since both trusting and the dialog can change what
// the next pass finds. No settings means no server to meet, so the answer is true at once, as for
// a server already verified.
bool meet_server() {
    for (;;) {
        const auto settings = server::current();
        if (!settings || server::verified(*settings)) return true;
        QString said;
        QStringList buttons{QStringLiteral("Database Server\u2026"), QStringLiteral("Quit")};
        try {
            const QByteArray certificate = first_contact::server_certificate(*settings);
            // An empty certificate means the server offers no TLS. With allow_unencrypted set that
            // is accepted without a question; otherwise the text goes to the box below.
            if (certificate.isEmpty()) {
                if (settings->allow_unencrypted) return true;
                said = first_contact::without_tls(*settings);
            } else {
                const int answer = dialogs::choice(
                    nullptr, QMessageBox::Question, QStringLiteral("Database Server"),
                    QStringLiteral(
                        "This desk has not been told to trust the clinic server %1 yet. Nothing has "
                        "been sent to it.\n\nServer certificate (SHA-256): %2\nCheck that it "
                        "matches the fingerprint shown on the server PC.")
                        .arg(settings->host, server::fingerprint(certificate)),
                    {QStringLiteral("Trust This Server"), QStringLiteral("Cancel")},
                    1);  // trusting is a decision, never Enter's
                // Index 0 is "Trust This Server"; any other answer counts as a refusal. trust
                // gives back an empty string on success, and the next pass then returns true at
                // the top; otherwise its text is shown in the box below.
                if (answer == 0) {
                    const QString failed = server::trust(*settings, certificate);
                    if (failed.isEmpty()) continue;  // verified from now on
                    said = failed;
                } else {
                    said = QStringLiteral("The clinic server %1 was not trusted.").arg(settings->host);
                }
            }
        } catch (const pg::Error& e) {
            said = QStringLiteral("The clinic server %1 cannot be reached:\n%2")
                       .arg(settings->host, QString::fromUtf8(e.what()));
            // Retry is offered only for a lost connection. Putting it first shifts the others:
            // Quit is index 2 with it and 1 without, which is why the answer is compared by its
            // text and not by its number.
            if (e.lost()) buttons.prepend(QStringLiteral("Retry"));
        }
        const int pressed = dialogs::choice(
            nullptr, QMessageBox::Warning, QStringLiteral("Tuskvale"),
            said + QStringLiteral("\n\nTuskvale is not connected: nothing was read from the server or "
                                  "saved. Open Database Server\u2026 to check it, or quit."),
            buttons);
        if (buttons[pressed] == QStringLiteral("Quit")) return false;
        if (buttons[pressed] == QStringLiteral("Retry")) continue;
        ServerDialog dialog;
        dialogs::exec(dialog);
        server::choose_at_start();  // what the dialog saved, if anything, holds for this run
    }
}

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
    // The local loop keeps this function on the stack, and with it the box and the loop that the
    // callbacks capture by reference, until one of them calls quit.
    QEventLoop loop;
    auto* jobs = new background::Jobs(&wait, 1);  // waited for when the box goes
    jobs->run(
        &wait, [] { return backup::finish_restore({}, true); },
        [&](const backup::RestoreOutcome& outcome) {
            // Quit only marks the loop to end: exec returns after this callback does, so the
            // summary is shown before the function goes on.
            loop.quit();
            dialogs::information(nullptr, QStringLiteral("Restore"), backup::restore_summary(outcome));
        },
        [&](const std::exception_ptr& failure) {
            // Quit comes before the throw, which would otherwise skip it and leave exec running
            // for good.
            loop.quit();
            std::rethrow_exception(failure);  // shown as "Error"; the journal stays for the next start
        });
    loop.exec();
}

namespace {

// What a refusal that no password mends means, in words for the desk.
QString refusal_words(const pg::Error& e, const server::Settings& s) {
    const QString said = QString::fromUtf8(e.what());
    // A missing database is told by its SQLSTATE, which does not depend on the message's wording;
    // the cases below search the text, case included, and the first that matches gives the
    // sentence.
    if (e.sqlstate() == "3D000")
        return QStringLiteral(
                   "The clinic server %1 has no database \"%2\". Check the database's name in File \u203a "
                   "Database Server\u2026 at a desk that works, or ask whoever looks after the server.")
            .arg(s.host, s.database);
    if (said.contains(QLatin1String("no pg_hba.conf entry")))
        return QStringLiteral(
                   "The clinic server %1 does not let this computer in: its pg_hba.conf has no line for this "
                   "desk, user %2 and database %3 over TLS. Ask whoever looks after the server to add the "
                   "line README gives.")
            .arg(s.host, s.user, s.database);
    if (said.contains(QLatin1String("certificate verify failed")))
        return QStringLiteral(
                   "The clinic server %1 presented a certificate other than the one this desk trusts, so "
                   "nothing was sent to it. If the server's certificate was renewed, compare the new "
                   "fingerprint in File \u203a Database Server\u2026 (Test Connection) with the server PC's.")
            .arg(s.host);
    if (said.contains(QLatin1String("client certificate")))
        return QStringLiteral(
                   "The clinic server %1 asks for a client certificate, which Tuskvale does not use. Ask "
                   "whoever looks after the server to accept a password for user %2 (README's pg_hba.conf "
                   "line).")
            .arg(s.host, s.user);
    return QStringLiteral("The clinic server %1 refused this desk.").arg(s.host);
}

// On the clinic server: the records are opened, or the user is asked for the
// password the server wants (again only after saying that a typed one was
// refused, which an expired password is too), or told in plain words what
// no password mends, or that the server cannot be reached and offered to try again.
bool open_server_records(server::Settings settings) {
    // settings is this function's own copy: a typed password goes into it and then to server::use,
    // so that init_db can find it on the next pass.
    bool typed = false;  // a password was typed at this start
    for (;;) {
        QString reason, details;
        try {
            database::init_db();
            return true;
        } catch (const pg::Error& e) {
            reason = QString::fromUtf8(e.what());
            details = QString::fromStdString(e.details());
            if (pg::password_refused(e)) {
                // On the first refusal typed is still false and the password box comes straight
                // up. From the second on the warning comes first, with Quit as a way out before
                // another password is asked for.
                if (typed) {
                    const int again = dialogs::choice(
                        nullptr, QMessageBox::Warning, QStringLiteral("Database Server"),
                        QStringLiteral("The clinic server %1 refused the password for %2. A password that "
                                       "has expired is refused in the same words: if it is right, ask "
                                       "whoever looks after the server.")
                            .arg(settings.host, settings.user),
                        {QStringLiteral("Try Another Password"), QStringLiteral("Quit")});
                    if (again != 0) return false;
                }
                const auto password = dialogs::password_input(
                    nullptr, QStringLiteral("Database Server"),
                    QStringLiteral("Password for %1 on %2:").arg(settings.user, settings.host));
                if (!password) return false;
                settings.password = *password;
                server::use(settings);
                typed = true;
                continue;
            }
            // Not lost means the server answered and said no, so the refusal is put into words. A
            // lost connection skips this block and reaches the shared box after the catches.
            if (!e.lost()) {
                const int pressed =
                    dialogs::choice(nullptr, QMessageBox::Critical, QStringLiteral("Tuskvale"),
                                    refusal_words(e, settings) + QStringLiteral("\n\nDetails: ") + reason,
                                    {QStringLiteral("Retry"), QStringLiteral("Quit")});
                if (pressed != 0) return false;
                continue;
            }
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        // A lost connection's message is the desk's sentence; libpq's words say more here.
        const QString said =
            details.isEmpty()
                ? QStringLiteral("The clinic server %1 cannot be reached:\n%2").arg(settings.host, reason)
                : reason + QStringLiteral("\n\nDetails: ") + details;
        // Lost connections and exceptions other than pg::Error both end here. The latter leave
        // details empty, so they get the sentence with the host in it. Index 0 is Retry.
        const int pressed = dialogs::choice(nullptr, QMessageBox::Critical, QStringLiteral("Tuskvale"), said,
                                            {QStringLiteral("Retry"), QStringLiteral("Quit")});
        if (pressed != 0) return false;
    }
}

}  // namespace

// Settings for a server settle the path: the result is returned as it is, so a server that fails
// never leads to the local file or to the restore box. Only the loop below offers a backup.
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
