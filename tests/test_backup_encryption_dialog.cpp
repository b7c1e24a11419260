// Encrypted backups at the desk: the passphrase set and changed in "Backup and
// Restore", the recovery sheet saved as a PDF, the lock in the list, Verify
// asking once, and the warning beside a folder that leaves the clinic.

#include "core/backup/backup.h"
#include "core/backup/crypto.h"
#include "core/backup/encryption.h"
#include "core/config.h"
#include "core/store/database.h"
#include "support/installation.h"
#include "support/pdf_text.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/backup_dialog.h"
#include "ui/backup_keys.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;
namespace crypto = backup::crypto;

// The tests drive a BackupDialog in-process: a handler or a queued answer stands ready before the
// click that will need it, and wait_idle lets the worker finish before results are read.
class EncryptionDialogTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Fast derivation is not part of the fixture object, so it outlives a test unless TearDown
        // turns it off again.
        crypto::testing::set_fast_derivation(true);
        config::set_value("clinic_name", "Smile Dental");
        database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
        write_bytes(QDir(database::get_photos_dir()).filePath(QStringLiteral("1/pano.jpg")),
                    QByteArray(4000, 'p'));
    }
    // The handler is dropped because the one installed by answer_passphrase stays in place after
    // the test body ends. The base class is torn down last, the reverse of SetUp.
    void TearDown() override {
        dialogs::testing::set_dialog_handler({});
        crypto::testing::set_fast_derivation(false);
        DbTest::TearDown();
    }

    // Waits for both flags, since the dialog may be running a job or still reading the list of
    // backups. On a timeout the ASSERT leaves only this helper: the failure is recorded and the
    // calling test goes on.
    static void wait_idle(BackupDialog& d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d._is_running() && !d._is_listing(); }, 20000));
    }

    // Answers "Set Passphrase" / "Change Passphrase" with `words`, checking what it shows on the way.
    void answer_passphrase(const QString& words) {
        // The words are captured by value because the handler runs later, when the dialog opens,
        // and the caller's temporary string is gone by then.
        dialogs::testing::set_dialog_handler([words](QDialog& dialog) {
            auto* ask = dynamic_cast<PassphraseDialog*>(&dialog);
            EXPECT_NE(ask, nullptr);
            // Another kind of dialog is turned away after the failure is recorded, so the code
            // below never uses a null pointer. The int casts give the lambda's returns one type.
            if (!ask) return int(QDialog::Rejected);
            EXPECT_EQ(ask->lbl_warning->text(),
                      QStringLiteral("If the passphrase and the recovery sheet are both lost, these backups "
                                     "cannot be opened by anyone."));
            // Both fields hold the same nine characters, so length is the only thing that can keep
            // OK disabled, and the message counts those nine.
            ask->f_passphrase->setText(QStringLiteral("short one"));
            ask->f_again->setText(QStringLiteral("short one"));
            EXPECT_FALSE(ask->btn_ok->isEnabled());
            EXPECT_EQ(ask->lbl_strength->text(), QStringLiteral("At least 12 characters (9 typed)."));
            ask->f_passphrase->setText(words);
            // Now the length is enough and the fields differ by one trailing "x", so the mismatch
            // alone must hold OK back.
            ask->f_again->setText(words + QStringLiteral("x"));
            EXPECT_FALSE(ask->btn_ok->isEnabled());
            ask->f_again->setText(words);
            EXPECT_TRUE(ask->btn_ok->isEnabled());
            // Only the beginning is compared, as the rating that follows depends on the words each
            // test passes in.
            EXPECT_TRUE(ask->lbl_strength->text().startsWith(QStringLiteral("Strength: ")));
            return int(QDialog::Accepted);
        });
    }

    TestClock clock;
};

TEST(PassphraseStrength, GrowsWithLengthAndKindsOfCharacters) {
    // The cases sit on the boundaries: 11 lowercase letters are Weak and 12 are Fair, while 12
    // that mix lowercase, a digit and capitals are already Strong. Length alone also gets there,
    // with 16 letters Strong and 24 Very strong.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"abcdefghijk", "Weak"},
        {"abcdefghijkl", "Fair"},
        {"abcdefgh1JKL", "Strong"},
        {"abcdefghijklmnop", "Strong"},
        {"abcd efgh 1JKL mno", "Very strong"},
        {"abcdefghijklmnopqrstuvwx", "Very strong"},
    };
    for (const auto& [typed, says] : cases)
        EXPECT_EQ(passphrase_strength(QString::fromLatin1(typed)), QString::fromLatin1(says)) << typed;
}

// One long scenario in which each step builds on the last: the passphrase set first makes the
// backup an encrypted one, the code read from the sheet later answers Verify, and the change is
// checked against the same folder.
TEST_F(EncryptionDialogTest, APassphraseSetEncryptsTheBackupsAndTheSheetOpensThem) {
    BackupDialog d;
    wait_idle(d);
    EXPECT_FALSE(d.chk_encrypt->isChecked());
    EXPECT_FALSE(d.btn_set_passphrase->isHidden());
    EXPECT_TRUE(d.btn_change_passphrase->isHidden());

    // Turned on: the passphrase is set, and the sheet saved as a PDF.
    const QString pdf = env.path(QStringLiteral("sheet.pdf"));
    // The dialog's answer, the choice about the sheet and the file name are all prepared before
    // the box is ticked, because ticking it starts the questions.
    answer_passphrase(QStringLiteral("correct horse battery"));
    dialogs::testing::queue_choice(1);
    dialogs::testing::queue_file(pdf);
    d.chk_encrypt->setChecked(true);
    wait_idle(d);
    EXPECT_TRUE(d.chk_encrypt->isChecked());
    EXPECT_TRUE(backup::encryption::on());
    EXPECT_TRUE(d.btn_set_passphrase->isHidden());
    EXPECT_FALSE(d.btn_change_passphrase->isHidden());
    const QString text = pdf_text(pdf);
    EXPECT_NE(text.indexOf(QStringLiteral("Smile Dental")), -1) << text.toStdString();
    // Looks for groups of four capitals or digits joined by hyphens, at least two of them:
    // "AB12-CD34" would match, "AB12" alone would not. The code is taken from the PDF's text, so
    // this tests what a reader of the sheet would type.
    const auto code = QRegularExpression(QStringLiteral("[A-Z0-9]{4}(-[A-Z0-9]{4})+")).match(text);
    ASSERT_TRUE(code.hasMatch()) << text.toStdString();
    // The keys are read from the backup folder rather than from the dialog, which proves that the
    // sheet fits what is kept beside the backups.
    const auto keys = backup::encryption::keys_for_folder(backup::configured_folder());
    EXPECT_NO_THROW(crypto::open_with_recovery_key(keys, code.captured(0)));

    // The backup is listed with its lock; Verify asks once, and a wrong passphrase runs nothing.
    d.btn_backup->click();
    wait_idle(d);
    ASSERT_EQ(d.table->rowCount(), 1);
    EXPECT_FALSE(d.table->item(0, 0)->icon().isNull());
    EXPECT_EQ(d.table->item(0, 0)->toolTip(), QStringLiteral("Encrypted"));
    // Empties the record of shown boxes, so the counts and indexes below start here: two boxes for
    // the refused attempt, four after the second one.
    dialogs::testing::clear();
    d.table->selectRow(0);
    dialogs::testing::queue_text(QStringLiteral("not the passphrase"));
    d.btn_verify->click();
    wait_idle(d);
    ASSERT_EQ(shown().size(), 2u);  // asked once, then told
    EXPECT_EQ(shown()[0].kind, QStringLiteral("text_input"));
    EXPECT_EQ(shown()[1].text, QStringLiteral("The passphrase does not open these backups."));
    // The refusal must not mark the backup itself as bad: its state still reads as it should for a
    // whole backup.
    EXPECT_EQ(d.table->item(0, 6)->text(), QStringLiteral("Verified"));
    dialogs::testing::queue_text(code.captured(0));  // the recovery key does
    d.btn_verify->click();
    wait_idle(d);
    ASSERT_EQ(shown().size(), 4u);
    EXPECT_EQ(shown()[3].title, QStringLiteral("Verify"));
    EXPECT_TRUE(shown()[3].text.contains(QStringLiteral("is whole"))) << shown()[3].text.toStdString();

    // Changed: the old words no longer open the backups, the new ones do.
    answer_passphrase(QStringLiteral("a new passphrase for us"));
    dialogs::testing::queue_text(QStringLiteral("correct horse battery"));
    d.btn_change_passphrase->click();
    wait_idle(d);
    // Read afresh, since the keys fetched earlier in the test still hold the state from before the
    // change.
    const auto changed = backup::encryption::keys_for_folder(backup::configured_folder());
    EXPECT_THROW(crypto::open_with_passphrase(changed, QStringLiteral("correct horse battery")),
                 crypto::WrongKey);
    EXPECT_NO_THROW(crypto::open_with_passphrase(changed, QStringLiteral("a new passphrase for us")));
}

TEST_F(EncryptionDialogTest, AFolderThatLeavesTheClinicAsksForEncryption) {
    const QString synced = env.path(QStringLiteral("Dropbox/Clinic backups"));
    QDir().mkpath(synced);
    // The folder exists and is configured before the dialog is built, so the first listing and the
    // warning already concern it.
    config::set_value("backup_dir", synced.toStdString());
    BackupDialog d;
    wait_idle(d);
    EXPECT_FALSE(d.lbl_leaves->isHidden());
    EXPECT_EQ(d.lbl_leaves->text(),
              QStringLiteral("Backups in this folder leave the clinic's computer: turn on encryption."));
    answer_passphrase(QStringLiteral("correct horse battery"));
    d.chk_encrypt->setChecked(true);
    wait_idle(d);
    // The folder is the same as before; turning encryption on is what takes the warning away.
    EXPECT_TRUE(d.lbl_leaves->isHidden());
}

TEST_F(EncryptionDialogTest, KeysAreDerivedOnTheWorkerWhileTheDialogShowsItAndTakesNoOtherClick) {
    const QString words = QStringLiteral("correct horse battery");
    // The keys are made and saved without the dialog, so the test starts with encryption already
    // on. They are kept to compare the data key's id after each change.
    crypto::NewKeys made = crypto::create_keys(words);
    backup::encryption::save_clinic_keys(made.keys, backup::configured_folder());
    backup::encryption::set_on(true);
    const auto stored = [] { return backup::encryption::key_id(*backup::encryption::clinic_keys()); };
    // Turns the WrongKey exception into false. Any other exception passes through and fails the
    // test instead of counting as a wrong passphrase.
    const auto opens = [](const QString& typed) {
        try {
            backup::encryption::open_typed(*backup::encryption::clinic_keys(), typed);
            return true;
        } catch (const crypto::WrongKey&) {
            return false;
        }
    };
    BackupDialog d;
    d.show();
    wait_idle(d);
    const auto recovery_key = [&] {
        for (const auto& s : shown())
            if (s.title == QStringLiteral("Recovery Sheet")) return true;
        return false;
    };

    struct Case {
        QPushButton* button;
        QString step;
        QString typed;
        bool changes;  // a right key changes the key file
    };
    // The order matters. The wrong entry changes nothing, the new recovery key leaves the
    // passphrase as it was, and so the same words still open the keys for the last case, which
    // replaces them.
    const std::vector<Case> cases{
        {d.btn_recovery_sheet, QStringLiteral("Making a new recovery key\u2026"),
         QStringLiteral("not it at all"), false},
        {d.btn_recovery_sheet, QStringLiteral("Making a new recovery key\u2026"), words, true},
        {d.btn_change_passphrase, QStringLiteral("Changing the passphrase\u2026"), words, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.toStdString() + " with " + c.typed.toStdString());
        // Without this, the recovery sheet or the error of an earlier case could satisfy the
        // checks of this one.
        dialogs::testing::clear();
        const QByteArray before = crypto::key_file_to_json(*backup::encryption::clinic_keys());
        dialogs::testing::queue_text(c.typed);
        answer_passphrase(QStringLiteral("a new passphrase for us"));
        dialogs::testing::queue_choice(2);  // the sheet: "Done"
        // The click returns while the work is still out; the checks down to wait_idle look at the
        // dialog in that state.
        c.button->click();
        // Handed to the worker: the dialog says so, and takes neither button nor Close meanwhile.
        EXPECT_TRUE(d._is_running());
        EXPECT_EQ(d.status_label->text(), c.step);
        EXPECT_FALSE(d.progress->isHidden());
        for (QPushButton* b : {d.btn_change_passphrase, d.btn_recovery_sheet, d.btn_close})
            EXPECT_FALSE(b->isEnabled());
        const std::size_t asked = shown().size();
        // Called directly, since a disabled button would swallow a click: the methods themselves
        // must refuse while a job runs, which shows in the count of boxes staying the same.
        d._print_recovery_sheet();
        d._change_passphrase();
        EXPECT_EQ(shown().size(), asked);
        // Esc also ends in reject(), so disabling the Close button would not be enough to keep the
        // dialog open.
        d.reject();
        EXPECT_TRUE(d.isVisible());
        // Nothing is written until the worker's result is back, so the stored key file is still
        // byte for byte the old one.
        EXPECT_EQ(crypto::key_file_to_json(*backup::encryption::clinic_keys()), before);

        wait_idle(d);
        EXPECT_TRUE(d.status_label->text().isEmpty());
        EXPECT_TRUE(d.btn_change_passphrase->isEnabled());
        EXPECT_EQ(crypto::key_file_to_json(*backup::encryption::clinic_keys()) != before, c.changes);
        EXPECT_EQ(stored(), backup::encryption::key_id(made.keys));  // the same data key throughout
        if (!c.changes) {
            EXPECT_EQ(shown().back().text, QStringLiteral("The passphrase does not open these backups."));
        } else if (c.button == d.btn_recovery_sheet) {
            EXPECT_TRUE(recovery_key());
        }
    }
    EXPECT_TRUE(opens(QStringLiteral("a new passphrase for us")));
    EXPECT_FALSE(opens(words));
}

}  // namespace
