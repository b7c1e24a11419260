// The Backup and Restore dialog, its menu entry, the daily backups, the
// start-up database check and the backup before an import.

#include "core/backup/backup.h"
#include "core/backup/server_tools.h"
#include "core/config.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/import_workbooks.h"
#include "support/installation.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/background_checks.h"
#include "ui/backup_dialog.h"
#include "ui/day_end_backup.h"
#include "ui/import_dialog.h"
#include "ui/main_window.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/startup.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using dialogs::testing::shown;

// QTest::qWaitFor runs the event loop while it polls, so results that workers hand to the GUI
// thread can arrive during the wait. After 20,000 ms it gives up and returns false, which is why
// callers wrap it in ASSERT_TRUE.
bool wait_until(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 20000);
}

// Starts a test with two patients, three visits and three image files. The texts "Patients: 2",
// "Visits: 3" and "Images: 3" expected in the tests below come from these records, so a change to
// SetUp changes those expectations too.
class BackupDialogTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        const qint64 a = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
        const qint64 b = database::save_patient(Patient{.name = QStringLiteral("Vikram Iyer")});
        database::save_workdone(WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-01")});
        database::save_workdone(WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-02")});
        database::save_workdone(WorkDone{.patient_id = b, .work_date = QStringLiteral("2026-02-03")});
        // Two images lie in numbered subfolders and one directly in the photos folder. All three
        // are counted, which gives "Images: 3".
        write_bytes(QDir(database::get_photos_dir()).filePath(QStringLiteral("1/pano.jpg")),
                    QByteArray(4000, 'p'));
        write_bytes(QDir(database::get_photos_dir()).filePath(QStringLiteral("2/bw.jpg")),
                    QByteArray(3000, 'b'));
        write_bytes(QDir(database::get_photos_dir()).filePath(QStringLiteral("1.jpg")),
                    QByteArray(2000, 'r'));
        // Read after the records are saved, so a later comparison shows what the dialog itself
        // wrote to the settings file.
        config_before = env.read_file(QStringLiteral("tuskvale_config.json"));
    }

    // Waits for both the running job and the filling of the list, since the table can be read
    // reliably once neither is under way. ASSERT_TRUE leaves this helper but not the calling test,
    // so after a timeout the test is marked as failed and still goes on.
    static void wait_idle(BackupDialog& d) {
        ASSERT_TRUE(wait_until([&] { return !d._is_running() && !d._is_listing(); }));
    }

    // QTableWidget::item() gives null for a cell that was not filled, and this would dereference
    // it. Check the row count first where the number of rows is in doubt.
    static QString cell(const BackupDialog& d, int row, int column) {
        return d.table->item(row, column)->text();
    }

    std::string config_before;
    // The time that backups are stamped with, starting at 01-03-2026 09:00. advance() takes
    // seconds, and `at` can be set to move the clock to any moment, also backwards.
    TestClock clock;
};

TEST_F(BackupDialogTest, LayoutTextsAndDefaults) {
    BackupDialog d;
    wait_idle(d);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Backup and Restore"));
    EXPECT_EQ(d.f_folder->text(), QDir::toNativeSeparators(env.path(QStringLiteral("backups"))));
    EXPECT_EQ(d.btn_choose->text(), QStringLiteral("Choose\u2026"));
    EXPECT_FALSE(d.lbl_same_drive->isHidden());  // the default folder lies beside the data
    EXPECT_EQ(d.chk_auto->text(), QStringLiteral("Back up automatically every day"));
    EXPECT_TRUE(d.chk_auto->isChecked());
    EXPECT_EQ(d.spin_keep->minimum(), 1);
    EXPECT_EQ(d.spin_keep->maximum(), 365);
    EXPECT_EQ(d.spin_keep->value(), 30);
    QStringList columns;
    for (int c = 0; c < d.table->columnCount(); ++c) columns << d.table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(columns, (QStringList{"Taken", "Reason", "Patients", "Visits", "Images", "Size", "State"}));
    EXPECT_EQ(d.table->rowCount(), 0);
    EXPECT_EQ(d.btn_backup->text(), QStringLiteral("Back Up Now"));
    EXPECT_EQ(d.btn_backup->objectName(), QStringLiteral("btn_primary"));
    EXPECT_EQ(d.btn_verify->text(), QStringLiteral("Verify"));
    EXPECT_EQ(d.btn_restore->text(), QStringLiteral("Restore\u2026"));
    EXPECT_EQ(d.btn_close->text(), QStringLiteral("Close"));
    // The dialog is not shown in this test, so isVisible() would be false for all its widgets.
    // isHidden() tells whether the widget itself was hidden, which is what matters here.
    EXPECT_TRUE(d.progress->isHidden());

    MainWindow window;
    QStringList entries;
    // Takes the first menu of the menu bar. Invisible entries are left out and a separator becomes
    // "-", so the list below fixes both the order and the grouping.
    for (QAction* a : window.menuBar()->actions().first()->menu()->actions())
        if (a->isVisible()) entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Import from Old System\u2026", "-", "Backup and Restore\u2026",
                                    "Database Server\u2026", "Staff and Sign-In\u2026", "-",
                                    "Setup / Change Folders\u2026", "Sensor Folder\u2026", "-", "Exit"}));
}

TEST_F(BackupDialogTest, BackUpNowListsEachBackupAndStaysOpenWhileItRuns) {
    BackupDialog d;
    d.show();
    wait_idle(d);
    // Each round ends with the clock moved on by 3,660 seconds, so the three backups are taken at
    // 09:00, 10:01 and 11:02 and can be told apart in the list.
    for (int i = 0; i < 3; ++i) {
        d.btn_backup->click();
        // Checked straight after the click, before the event loop runs again. The end of the job
        // is handed back through that loop, so the dialog must still count as running here however
        // fast the worker is.
        EXPECT_TRUE(d._is_running());
        EXPECT_FALSE(d.progress->isHidden());
        for (QPushButton* b : {d.btn_backup, d.btn_verify, d.btn_restore, d.btn_close, d.btn_choose})
            EXPECT_FALSE(b->isEnabled());
        // While a backup runs, both ways out must be refused: reject(), which Escape also leads
        // to, and close(), which returns false when the close event is ignored.
        d.reject();
        EXPECT_FALSE(d.close());
        EXPECT_TRUE(d.isVisible());
        wait_idle(d);
        // The clock moves after the job has ended, so a running backup does not see its time
        // change.
        clock.advance(3600 + 60);
    }
    // Message boxes are recorded instead of waiting for a user, one for each finished backup.
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("information"));
    EXPECT_EQ(shown()[0].title, QStringLiteral("Backup"));
    EXPECT_EQ(shown()[0].text,
              QStringLiteral("Backup complete and verified.\n\nPatients: 2\nVisits: 3\nImages: 3"));
    ASSERT_EQ(d.table->rowCount(), 3);
    // The newest backup comes first: row 0 is the third one, 09:00 plus twice 3,660 seconds, and
    // row 2 is the first.
    EXPECT_EQ(cell(d, 0, 0), QStringLiteral("01-03-2026 11:02"));
    EXPECT_EQ(cell(d, 2, 0), QStringLiteral("01-03-2026 09:00"));
    EXPECT_EQ(cell(d, 1, 1), QStringLiteral("Manual"));
    EXPECT_EQ(cell(d, 1, 2), QStringLiteral("2"));
    EXPECT_EQ(cell(d, 1, 3), QStringLiteral("3"));
    EXPECT_EQ(cell(d, 1, 4), QStringLiteral("3"));
    // The size depends on how much room the records take in storage, so the test asks just for
    // some text.
    EXPECT_FALSE(cell(d, 1, 5).isEmpty());
    EXPECT_EQ(cell(d, 1, 6), QStringLiteral("Verified"));
    EXPECT_TRUE(d.progress->isHidden());
    EXPECT_TRUE(d.btn_close->isEnabled());
    // Nothing of the backups' settings was written: they were never changed.
    EXPECT_EQ(env.read_file(QStringLiteral("tuskvale_config.json")), config_before);
}

TEST_F(BackupDialogTest, RestoreAsksFirstThenPutsTheRecordsBack) {
    // The backup holds two patients. The one saved next brings the current records to three, so a
    // restore shows as a drop from 3 to 2.
    backup::take(backup::configured_folder(), backup::Reason::Manual, {}, {});
    database::save_patient(Patient{.name = QStringLiteral("Later")});
    // Gives the backup that the restore makes first a time of its own, 10:00, so that it sorts
    // above the one from 09:00.
    clock.advance(3600);
    BackupDialog d;
    QSignalSpy restored(&d, &BackupDialog::restored);
    wait_idle(d);
    ASSERT_EQ(d.table->rowCount(), 1);
    // Restore needs a chosen row; without a selection there is no backup to put back.
    EXPECT_FALSE(d.btn_restore->isEnabled());
    d.table->selectRow(0);
    EXPECT_TRUE(d.btn_restore->isEnabled());

    // The queued button answers the next message box, so it has to be queued before the click that
    // opens the box.
    dialogs::testing::queue_button(QMessageBox::No);
    d.btn_restore->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("question"));
    EXPECT_EQ(shown()[0].title, QStringLiteral("Restore"));
    EXPECT_EQ(shown()[0].text,
              QStringLiteral("Replace all current records with the backup taken on 01-03-2026 09:00?\n\n"
                             "The current records are backed up first."));
    EXPECT_EQ(shown()[0].default_button, QMessageBox::No);
    // After No, no job has started and all three patients are still there.
    EXPECT_FALSE(d._is_running());
    EXPECT_EQ(database::search_patients().size(), 3u);

    dialogs::testing::queue_button(QMessageBox::Yes);
    d.btn_restore->click();
    wait_idle(d);
    // The record of boxes is not cleared in between: index 0 is the question answered No, index 1
    // the question answered Yes, and index 2 the result.
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[2].title, QStringLiteral("Restore"));
    EXPECT_EQ(shown()[2].text, QStringLiteral("Restore complete.\n\nPatients: 2\nVisits: 3\nImages: 3"));
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(database::search_patients().size(), 2u);
    // One row for the restored backup and one for the backup made before the records were
    // replaced. The latter is the newer, so it is row 0, and it still counts three patients.
    ASSERT_EQ(d.table->rowCount(), 2);
    EXPECT_EQ(cell(d, 0, 1), QStringLiteral("Before restore"));
    EXPECT_EQ(cell(d, 0, 2), QStringLiteral("3"));

    // The Change Log shows the restore among the changes of that day.
    ChangeLogDialog log;
    // The dialog starts its first listing as it is built, but the lines arrive through the event
    // loop, so a spy attached right afterwards still sees them.
    QSignalSpy filled(&log, &ChangeLogDialog::lines_shown);
    ASSERT_TRUE(wait_until([&] { return filled.count() == 1; }));  // this month's, as it opens
    // The restore is logged under the test clock's day, so the range is narrowed to 1 March 2026.
    // The second lines_shown signal must arrive before the model is read, or it would still hold
    // the lines of the first listing.
    log.from_date->setDate(QDate(2026, 3, 1));
    log.to_date->setDate(QDate(2026, 3, 1));
    log._show_lines();
    ASSERT_TRUE(wait_until([&] { return filled.count() == 2; }));
    ASSERT_EQ(log.model->rowCount(), 1);
    QStringList cells;
    for (int c = 0; c < log.model->columnCount(); ++c) cells << log.model->index(0, c).data().toString();
    // The time is 09:00 plus the 3,600 seconds above. The last two cells give the counts before
    // the restore, with 3 patients, and those of the backup put back, with 2.
    EXPECT_EQ(cells, (QStringList{"01-03-2026 10:00:00", "", "", "01-03-2026", "restored", "Records",
                                  "Patients 3, Visits 3, Images 3",
                                  "Backup of 01-03-2026 09:00: Patients 2, Visits 3, Images 3"}));
}

TEST_F(BackupDialogTest, VerifyReportsADamagedBackupAndTheListSaysSo) {
    // The path of the new backup is kept so that the test can damage its files directly.
    const auto taken = backup::take(backup::configured_folder(), backup::Reason::Manual, {}, {});
    BackupDialog d;
    wait_idle(d);
    d.table->selectRow(0);
    d.btn_verify->click();
    wait_idle(d);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Verify"));

    // Removes the image from the backup's own copy; the photos folder in use is left alone. The
    // first Verify found the backup sound, so the second result can come from this change alone.
    QFile::remove(QDir(taken.info.path).filePath(QStringLiteral("photos/2/bw.jpg")));
    // The row is selected again so that the second Verify does not depend on the selection
    // outlasting the first.
    d.table->selectRow(0);
    d.btn_verify->click();
    wait_idle(d);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].kind, QStringLiteral("warning"));
    EXPECT_EQ(shown()[1].title, QStringLiteral("Error"));
    EXPECT_NE(shown()[1].text.indexOf(QStringLiteral("the image photos/2/bw.jpg is missing")), -1)
        << shown()[1].text.toStdString();
    // The finding reaches the list as well as the message: the State cell of the same row now says
    // so.
    EXPECT_EQ(cell(d, 0, 6), QStringLiteral("Damaged"));
}

TEST_F(BackupDialogTest, SettingsAreWrittenOnlyWhenTheUserChangesThem) {
    // Lists which of the three settings hold a value, in the order of the array and not in the
    // order they were set. That is why backup_dir comes first below although it is changed last.
    const auto stored = [] {
        QStringList keys;
        for (const char* key : {"backup_dir", "backup_auto", "backup_keep"})
            if (config::get(key).is_null() == false) keys << QString::fromLatin1(key);
        return keys;
    };
    {
        BackupDialog d;
        wait_idle(d);
        // An empty path stands for a cancelled folder dialog. It must not be stored as the folder,
        // and the file comparison after this block proves that opening and closing the dialog
        // writes nothing either.
        dialogs::testing::queue_file(QString());  // the folder dialog cancelled
        d.btn_choose->click();
        d.btn_close->click();
    }
    EXPECT_EQ(env.read_file(QStringLiteral("tuskvale_config.json")), config_before);

    BackupDialog d;
    wait_idle(d);
    // The box starts ticked, so one click turns the daily backup off. The change is stored at
    // once, without a Save step, and the other two settings stay unset.
    d.chk_auto->click();
    EXPECT_EQ(stored(), QStringList{"backup_auto"});
    EXPECT_FALSE(backup::automatic());
    d.spin_keep->setValue(7);
    EXPECT_EQ(backup::keep_newest(), 7);
    const QString usb = env.path(QStringLiteral("usb"));
    // The folder exists before it is chosen, so the choice is accepted without a message box.
    QDir().mkpath(usb);
    dialogs::testing::queue_file(usb);
    d.btn_choose->click();
    EXPECT_EQ(shown().size(), 0u);
    EXPECT_EQ(stored(), (QStringList{"backup_dir", "backup_auto", "backup_keep"}));
    EXPECT_EQ(backup::configured_folder(), usb);
    EXPECT_EQ(d.f_folder->text(), QDir::toNativeSeparators(usb));
    // The file read back holds them too.
    config::_reset_for_tests();
    EXPECT_EQ(backup::keep_newest(), 7);
}

TEST_F(BackupDialogTest, AFailedBackupShowsErrorAndListsNothing) {
    // The backup drive chosen last week is not plugged in.
    const QString unplugged = env.path(QStringLiteral("E/Backups"));
    // Written straight to the settings, because the folder has to be missing already when the
    // dialog opens.
    config::set_value("backup_dir", unplugged.toStdString());
    BackupDialog d;
    wait_idle(d);
    d.btn_backup->click();
    wait_idle(d);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(shown()[0].text,
              QStringLiteral("The backup folder %1 cannot be found. Is the backup drive connected?")
                  .arg(QDir::toNativeSeparators(unplugged)));
    EXPECT_EQ(d.table->rowCount(), 0);
    // The failed backup must not make the missing folder either: not even its parent "E" may
    // appear.
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("E"))));

    // A folder chosen where none can be made, or inside the photos, is refused and not kept.
    write_bytes(env.path(QStringLiteral("blocker")), "a file, not a folder");
    // The first choice lies beneath a plain file, where no folder can be created. The second is
    // the photos folder itself, which counts as inside it.
    for (const QString& chosen : {env.path(QStringLiteral("blocker/backups")), database::get_photos_dir()}) {
        dialogs::testing::queue_file(chosen);
        d.btn_choose->click();
    }
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[1].title, QStringLiteral("Error"));
    EXPECT_EQ(shown()[1].text,
              QStringLiteral("Cannot create the backup folder %1.")
                  .arg(QDir::toNativeSeparators(env.path(QStringLiteral("blocker/backups")))));
    EXPECT_NE(shown()[2].text.indexOf(QStringLiteral("is inside the photos folder")), -1)
        << shown()[2].text.toStdString();
    // Both refused choices leave the earlier setting in place, even though that folder is missing
    // too.
    EXPECT_EQ(backup::configured_folder(), unplugged);
}

TEST_F(BackupDialogTest, OnTheServerMissingProgramsAreNamedWithWhatProvidesThem) {
    if (!test_server::running_on_server()) GTEST_SKIP() << "the clinic server's backup programs";
    // With no folders to search, none of the server's backup programs can be found, whatever the
    // computer has installed.
    backup::server_tools::testing::set_search_folders({});
    // The destructor puts the search folders back even when an ASSERT leaves the test early;
    // otherwise later tests would not find the programs. On a full pass the reset simply runs a
    // second time.
    struct Restore {
        ~Restore() { backup::server_tools::testing::reset_search_folders(); }
    } restore;
    BackupDialog d;
    wait_idle(d);
    const QString reason = backup::server_tools::missing_message(QStringLiteral("pg_dump"));
    // The dialog is not shown, so isVisible() would be false. isVisibleTo(&d) asks whether the
    // label would be seen if the dialog were.
    EXPECT_TRUE(d.lbl_tools->isVisibleTo(&d));
    EXPECT_EQ(d.lbl_tools->text(), reason);
    EXPECT_NE(reason.indexOf(QStringLiteral("postgresql")), -1) << reason.toStdString();
    d.btn_backup->click();
    wait_idle(d);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(shown()[0].text, reason);
    EXPECT_EQ(d.table->rowCount(), 0);

    // With the programs found the note is gone and a backup is taken.
    backup::server_tools::testing::reset_search_folders();
    // A second dialog is opened after the reset so that it looks for the programs afresh. The
    // first dialog's error is still on record, so the new result is box number 1.
    BackupDialog found;
    wait_idle(found);
    EXPECT_FALSE(found.lbl_tools->isVisibleTo(&found));
    found.btn_backup->click();
    wait_idle(found);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text,
              QStringLiteral("Backup complete and verified.\n\nPatients: 2\nVisits: 3\nImages: 3"));
}

TEST_F(BackupDialogTest, DailyBackupsFollowTheClockAndFailuresWarnOncePerDay) {
    QWidget window;
    BackgroundChecks checks(&window);
    QSignalSpy idle(&checks, &BackgroundChecks::idle);
    // Runs one daily check to its end. The count is read before the call, so an idle signal sent
    // during the call is not missed. If nothing was started there is no wait, since no signal
    // would come and the wait would run out.
    const auto check = [&] {
        const int before = idle.count();
        checks._check_daily();
        if (checks._is_busy()) {
            ASSERT_TRUE(wait_until([&] { return idle.count() > before; }));
        }
    };
    const auto dailies = [] { return backup::list(backup::configured_folder()).size(); };

    check();
    EXPECT_EQ(dailies(), 1u);
    EXPECT_EQ(backup::list(backup::configured_folder())[0].reason, QStringLiteral("Daily"));
    // 23 hours after the first backup none is due. Another 3,601 seconds make it 24 hours and one
    // second, and the second one is taken.
    clock.advance(23 * 3600);
    check();
    EXPECT_EQ(dailies(), 1u);
    clock.advance(3600 + 1);
    check();
    EXPECT_EQ(dailies(), 2u);
    config::set_value("backup_auto", false);
    // Two days pass with automatic backups off, so the count stays at 2 although one would be long
    // overdue.
    clock.advance(48 * 3600);
    check();
    EXPECT_EQ(dailies(), 2u);
    EXPECT_TRUE(shown().empty());

    // A folder that cannot be made: one warning that day, another the next.
    config::set_value("backup_auto", true);
    write_bytes(env.path(QStringLiteral("blocker")), "a file");
    // The clock now stands at 4 March 09:00:01. The check an hour later falls on the same day and
    // stays silent; the one 24 hours after that falls on 5 March and warns again, which makes two
    // boxes in all.
    config::set_value("backup_dir", env.path(QStringLiteral("blocker/backups")).toStdString());
    check();
    clock.advance(3600);
    check();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Backup"));
    EXPECT_NE(shown()[0].text.indexOf(QDir::toNativeSeparators(env.path(QStringLiteral("blocker/backups")))),
              -1);
    clock.advance(24 * 3600);
    check();
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(BackupDialogTest, ADamagedDatabaseIsReportedAtStartUp) {
    QWidget window;
    {
        BackgroundChecks checks(&window);
        QSignalSpy idle(&checks, &BackgroundChecks::idle);
        checks._check_database();
        ASSERT_TRUE(wait_until([&] { return idle.count() > 0; }));
        EXPECT_TRUE(shown().empty());  // a sound database: nothing said (the daily backup ran quietly)
    }
    if (test_server::running_on_server()) {
        // Nothing of a file is checked, or made, when the records are on the clinic server.
        EXPECT_FALSE(QFileInfo::exists(database::get_db_path()));
        return;
    }
    // Pages of the visits table overwritten with rubbish.
    database::with_session([](auto& s) {
        // 3,000 notes of 100 characters add some 300,000 bytes, about 73 blocks of 4,096. That is
        // more than the 40 blocks reached back from the end of the file below, so the overwritten
        // part falls among these rows.
        for (int i = 0; i < 3000; ++i)
            s.write("INSERT INTO workdone (patient_id, notes) VALUES (1, ?)",
                    {QString(100, QLatin1Char('x'))});
    });
    {
        QFile f(database::get_db_path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Starts 40 blocks before the end and overwrites 20 of them, 81,920 bytes. The front of
        // the file with its header stays as it was, so the damage lies in the content and has to
        // be found by a check.
        f.seek(f.size() - 40 * 4096);
        f.write(QByteArray(20 * 4096, '\x5a'));
    }
    BackgroundChecks checks(&window);
    QSignalSpy idle(&checks, &BackgroundChecks::idle);
    checks._check_database();
    ASSERT_TRUE(wait_until([&] { return idle.count() > 0; }));
    // The last box is the one examined; how many came before it is not part of the test.
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().title, QStringLiteral("Database Damaged"));
    EXPECT_NE(shown().back().text.indexOf(QDir::toNativeSeparators(database::get_db_path())), -1);
    EXPECT_NE(shown().back().text.indexOf(QStringLiteral("File \u203a Backup and Restore\u2026")), -1);
    // A damaged database is never backed up as verified.
    QDir().mkpath(env.path(QStringLiteral("other")));
    // The target folder was made first, so the exception comes from the damaged records and not
    // from a missing folder. The attempt must leave no entry in the list.
    EXPECT_THROW(backup::take(env.path(QStringLiteral("other")), backup::Reason::Manual, {}, {}),
                 backup::BackupError);
    EXPECT_TRUE(backup::list(env.path(QStringLiteral("other"))).empty());
}

TEST_F(BackupDialogTest, ADatabaseThatCannotBeOpenedIsRestoredThroughTheOfferedButton) {
    if (test_server::running_on_server()) GTEST_SKIP() << "a database file that cannot be opened";
    // Taken while the database is still sound; this is the backup that is put back later.
    backup::take(backup::configured_folder(), backup::Reason::Manual, {}, {});
    clock.advance(3600);
    // Not a database any more: nothing opens it.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(database::get_db_path() + QLatin1String(suffix));
    // SQLite can hold recent commits in the -wal file beside the database, so the companion files
    // are removed too. The new content lacks SQLite's header, so opening it fails outright, unlike
    // the partly overwritten file in the test before.
    write_bytes(database::get_db_path(), QByteArray(4096, 'x'));
    // Choice 0 is the first button of the start-up message, "Restore from Backup…", as the list of
    // buttons below shows.
    dialogs::testing::queue_choice(0);
    // Plays the user once the restore dialog opens, and its return value becomes the dialog's
    // result. The cast to a reference throws if some other dialog appears. The list must be filled
    // before row 0 can be selected.
    dialogs::testing::set_dialog_handler([](QDialog& dialog) {
        auto& d = dynamic_cast<BackupDialog&>(dialog);
        if (!wait_until([&] { return !d._is_listing(); })) return int(QDialog::Rejected);
        d.table->selectRow(0);
        // Queued here, just before the click, so that the answer goes to the restore question and
        // not to the start-up message.
        dialogs::testing::queue_button(QMessageBox::Yes);
        d.btn_restore->click();
        wait_until([&] { return !d._is_running() && !d._is_listing(); });
        return int(QDialog::Accepted);
    });
    // True although the first attempt to open failed: the restore put a usable database in place
    // and start-up went on with it.
    ASSERT_TRUE(startup::open_database());
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("critical"));
    EXPECT_TRUE(shown()[0].text.startsWith(QStringLiteral("Cannot open the database ")))
        << shown()[0].text.toStdString();
    EXPECT_EQ(shown()[0].buttons, (QStringList{"Restore from Backup\u2026", "Quit"}));
    EXPECT_EQ(shown()[1].title, QStringLiteral("Restore"));
    EXPECT_EQ(shown()[2].text, QStringLiteral("Restore complete.\n\nPatients: 2\nVisits: 3\nImages: 3"));
    EXPECT_EQ(database::search_patients().size(), 2u);
    const auto listed = backup::list(backup::configured_folder());
    // Even the unreadable file was kept as a "Before restore" backup, marked as damaged, so the
    // restore discards nothing. The second entry is the sound backup taken at the start.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].reason, QStringLiteral("Before restore"));
    EXPECT_EQ(listed[0].state, backup::State::Damaged);
}

TEST_F(BackupDialogTest, ARestoreCutShortIsOfferedAtTheNextStart) {
    const QString path = backup::take(backup::configured_folder(), backup::Reason::Manual, {}, {}).info.path;
    database::save_patient(Patient{.name = QStringLiteral("Later")});
    // An image the backup does not hold. The finished restore has to take it away again, which is
    // checked near the end of the test.
    write_bytes(QDir(database::get_photos_dir()).filePath(QStringLiteral("3/xray.jpg")),
                QByteArray(500, 'x'));
    clock.advance(60);
    // Killed as the first image moves.
    EXPECT_THROW(backup::restore(backup::configured_folder(), path, {},
                                 [](const QString& step, qint64, qint64) {
                                     // The progress callback sets off the failure once the image
                                     // step begins, so the writes before it, for the safety backup
                                     // and the records, go through.
                                     if (step == QStringLiteral("Putting back the images\u2026"))
                                         backup::testing::fail_at_write(1, true);
                                 }),
                 backup::RestoreError);
    // Zero turns the forced failure off; left on, it could hit the attempts to finish the restore
    // below.
    backup::testing::fail_at_write(0);

    // No comes first because it leaves the restore unfinished, so the same question can be asked
    // again and answered Yes.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        dialogs::testing::clear();
        dialogs::testing::queue_button(answer);
        startup::offer_to_finish_restore();
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown()[0].kind, QStringLiteral("question"));
        EXPECT_EQ(shown()[0].title, QStringLiteral("Restore Unfinished"));
        EXPECT_EQ(shown()[0].text,
                  QStringLiteral("A restore from the backup taken on 01-03-2026 09:00 did not "
                                 "finish. Finish it now?"));
        EXPECT_EQ(shown()[0].default_button, QMessageBox::Yes);
        // Holds for both rounds: after No the restore is still waiting, after Yes it is done and
        // forgotten.
        EXPECT_EQ(backup::unfinished_restore().has_value(), answer == QMessageBox::No);
    }
    // The record is cleared at the start of each round, so these two boxes, question and result,
    // belong to the Yes round.
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, QStringLiteral("Restore complete.\n\nPatients: 2\nVisits: 3\nImages: 3"));
    EXPECT_FALSE(QFileInfo::exists(QDir(database::get_photos_dir()).filePath(QStringLiteral("3/xray.jpg"))));
    dialogs::testing::clear();
    startup::offer_to_finish_restore();  // nothing left to ask
    EXPECT_TRUE(shown().empty());
}

TEST_F(BackupDialogTest, ARestoreThatFailsAfterTheRecordsStillReloadsTheDesk) {
    backup::take(backup::configured_folder(), backup::Reason::Manual, {}, {});
    database::save_patient(Patient{.name = QStringLiteral("Later")});
    // The photo is in the backup but no longer in the folder, so the restore must write it, and
    // the folder made read-only below makes exactly that fail.
    QFile::remove(QDir(database::get_photos_dir()).filePath(QStringLiteral("1.jpg")));
    clock.advance(60);
    BackupDialog d;
    QSignalSpy restored(&d, &BackupDialog::restored);
    wait_idle(d);
    d.table->selectRow(0);
    backup::testing::set_read_only(database::get_photos_dir());  // the photo cannot go back
    dialogs::testing::queue_button(QMessageBox::Yes);
    d.btn_restore->click();
    wait_idle(d);
    // Lifted before the first ASSERT that follows, so that a failure there does not leave the
    // folder read-only.
    backup::testing::set_read_only(QString());
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].title, QStringLiteral("Error"));
    EXPECT_TRUE(shown()[1].text.startsWith(
        QStringLiteral("The records were restored, but putting back the images failed: ")))
        << shown()[1].text.toStdString();
    // The signal is sent in spite of the error, because the records have already been replaced and
    // open views would otherwise go on showing the old ones.
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(database::search_patients().size(), 2u);
}

TEST_F(BackupDialogTest, AClockBehindTheNewestBackupIsShownAndWarnedOnceADay) {
    // Three backups, on 1, 2 and 3 March at 09:00. The clock is then set back to 15 February,
    // before all of them, and the warning names the newest.
    for (int day : {1, 2, 3}) {
        clock.at = QDateTime(QDate(2026, 3, day), QTime(9, 0));
        backup::take(backup::configured_folder(), backup::Reason::Daily, {}, {});
    }
    clock.at = QDateTime(QDate(2026, 2, 15), QTime(9, 0));
    const QString warning = QStringLiteral(
        "The computer's clock is behind the newest backup (taken on 03-03-2026 09:00). Check the date and "
        "time.");
    {
        BackupDialog d;
        wait_idle(d);
        EXPECT_FALSE(d.lbl_clock->isHidden());
        EXPECT_EQ(d.lbl_clock->text(), warning);
        // A screen reader hears the warning itself.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(d.lbl_clock)->text(QAccessible::Name), warning);
    }
    QWidget window;
    BackgroundChecks checks(&window);
    QSignalSpy idle(&checks, &BackgroundChecks::idle);
    // The steps add up: the checks run on 15 February at 09:00 and 10:00 and on 16 February at
    // 10:00. The second falls on a day already warned about, so two warnings are expected from
    // three checks.
    for (qint64 hours : {0, 1, 24}) {
        clock.advance(hours * 3600);
        const int before = idle.count();
        checks._check_daily();
        ASSERT_TRUE(wait_until([&] { return idle.count() > before; }));
    }
    QStringList warned;
    for (const auto& box : shown()) warned << box.text;
    EXPECT_EQ(warned, (QStringList{warning, warning}));
    {
        clock.at = QDateTime(QDate(2026, 3, 4), QTime(9, 0));  // the clock set right
        BackupDialog d;
        wait_idle(d);
        EXPECT_TRUE(d.lbl_clock->isHidden());
    }
}

TEST_F(BackupDialogTest, EveryImportBacksUpFirstAndAsksWhenThatFails) {
    const QString pt = env.path(QStringLiteral("pt.xlsx")), wd = env.path(QStringLiteral("wd.xlsx"));
    {
        TestWorkbook patients(pt);
        // Row 0 holds the headings and row 1 the single patient; the visits workbook has headings
        // alone. An import therefore adds exactly one patient, which the last check of this test
        // relies on.
        patients.header(124);
        patients.put(1, 0, 10.0);
        patients.put(1, 2, QStringLiteral("Imported One"));
        patients.close();
        TestWorkbook visits(wd);
        visits.header(9);
        visits.close();
    }
    {
        ImportDialog d;
        d._run_import(QStringLiteral("xlsx"), pt, wd);
        ASSERT_TRUE(wait_until([&] { return !d._is_running(); }));
        // A successful backup before the import stays silent, so the import's own message is the
        // only box.
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].title, QStringLiteral("Import Complete"));
        const auto listed = backup::list(backup::configured_folder());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].reason, QStringLiteral("Before import"));
        EXPECT_EQ(listed[0].counts.patients, 2);  // taken before the workbooks were read
    }
    write_bytes(env.path(QStringLiteral("blocker")), "a file");
    config::set_value("backup_dir", env.path(QStringLiteral("blocker/backups")).toStdString());
    // On the clinic server the importer's rows are not checked here (it writes to the file so far).
    const std::vector<QMessageBox::StandardButton> answers =
        test_server::running_on_server() ? std::vector{QMessageBox::No}
                                         : std::vector{QMessageBox::No, QMessageBox::Yes};
    // Each round counts the patients afresh before its import, so the result does not depend on
    // what earlier imports added.
    for (const auto answer : answers) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        dialogs::testing::clear();
        const auto patients = database::search_patients().size();
        ImportDialog d;
        dialogs::testing::queue_button(answer);
        d._run_import(QStringLiteral("xlsx"), pt, wd);
        ASSERT_TRUE(wait_until([&] { return !d._is_running(); }));
        // First the question about the failed backup, then the outcome of the import.
        ASSERT_EQ(shown().size(), 2u);
        EXPECT_EQ(shown()[0].kind, QStringLiteral("question"));
        EXPECT_EQ(shown()[0].default_button, QMessageBox::No);
        EXPECT_TRUE(shown()[0].text.startsWith(QStringLiteral("The backup before the import failed:\n")));
        EXPECT_TRUE(shown()[0].text.endsWith(QStringLiteral("\n\nImport anyway?")));
        if (answer == QMessageBox::No) {
            // Declining is reported as a failed import, and no row of the workbook has been
            // stored.
            EXPECT_EQ(shown()[1].title, QStringLiteral("Import failed"));
            EXPECT_EQ(database::search_patients().size(), patients);
        } else {
            EXPECT_EQ(shown()[1].title, QStringLiteral("Import Complete"));
            // The same workbook was already imported above. Its row is not matched with the
            // earlier patient but added as a new one, hence one more.
            EXPECT_EQ(database::search_patients().size(), patients + 1);
        }
    }
}

}  // namespace

namespace {

// The day's work: at a start and at the close, changes no backup holds go into a "Daily" one first.
TEST_F(BackupDialogTest, TodaysWorkIsBackedUpAtTheStartAndAtTheCloseUnlessSkipped) {
    backup::testing::set_clock(nullptr);  // the files' own times are the computer's
    const QString folder = backup::configured_folder();
    int asked = 0;
    bool skip = false;
    // Called for each dialog that opens, so `asked` counts how often a daily backup was offered.
    // It holds references to `asked` and `skip`, which lets the test change the answer between
    // steps.
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        ++asked;
        auto* day = dynamic_cast<DayEndBackupDialog*>(&dialog);
        EXPECT_NE(day, nullptr);
        // The EXPECT above records a wrong type but does not stop, so this return prevents the use
        // of a null pointer.
        if (!day) return int(QDialog::Rejected);
        EXPECT_EQ(day->windowTitle(), QStringLiteral("Daily Backup"));
        EXPECT_EQ(day->btn_skip->text(), QStringLiteral("Skip"));
        if (skip) {
            // Showing the dialog starts its backup, so Skip is pressed while the work is under
            // way. The button goes grey at once, and exec() then runs until the dialog has ended.
            day->show();  // the backup starts
            day->btn_skip->click();
            EXPECT_FALSE(day->btn_skip->isEnabled());
        }
        const int result = day->exec();
        EXPECT_EQ(day->skipped(), skip);
        return result;
    });
    const auto newest = [&] {
        const auto listed = backup::list(folder);
        return listed.empty() ? QString() : listed.front().reason;
    };
    {
        MainWindow window;
        window.show();
        window.start_background_work();
        // Attached after the work was started; the idle signal comes later, through the event loop
        // that the wait runs.
        QSignalSpy idle(window.background, &BackgroundChecks::idle);
        ASSERT_TRUE(wait_until([&] { return idle.count() > 0; }));
        EXPECT_EQ(asked, 1);  // the records of the set-up are in no backup yet
        EXPECT_EQ(newest(), QStringLiteral("Daily"));
        EXPECT_FALSE(backup::work_not_backed_up(folder));

        // Closing only hides this window, which lives on the stack, so it can be shown and closed
        // again for each case.
        window.show();
        window.close();  // nothing new: closes without a backup
        EXPECT_EQ(asked, 1);
        // Whether work is unsaved is judged by file times, so a short pause gives the next change
        // a later time than the backup before it.
        QTest::qWait(20);
        database::save_patient(Patient{.name = QStringLiteral("Came Today")});
        EXPECT_TRUE(backup::work_not_backed_up(folder));
        window.show();
        // The daily backup runs inside close(), so its results can be checked on the next line
        // without waiting.
        window.close();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(backup::list(folder).size(), 2u);
        EXPECT_FALSE(backup::work_not_backed_up(folder));

        // Skipped at the close: asked again at the next start.
        QTest::qWait(20);
        database::save_patient(Patient{.name = QStringLiteral("Came Late")});
        skip = true;
        window.show();
        window.close();
        EXPECT_EQ(asked, 3);
        // The skipped backup leaves nothing behind in the list: still the one from the start and
        // the one from the second close.
        EXPECT_EQ(backup::list(folder).size(), 2u);
    }
    EXPECT_TRUE(backup::work_not_backed_up(folder));
    skip = false;
    MainWindow next;
    next.start_background_work();
    QSignalSpy idle(next.background, &BackgroundChecks::idle);
    ASSERT_TRUE(wait_until([&] { return idle.count() > 0; }));
    // Four offers in all: the first start, the close with new work, the skipped close and this
    // start. The close without changes did not ask.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(backup::list(folder).size(), 3u);
    // From start to end the daily backups used their own dialog and no message box, the skipped
    // one included.
    EXPECT_TRUE(shown().empty());
}

}  // namespace
