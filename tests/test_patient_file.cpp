// The patient file's own ways of keeping what the desk typed: leaving with
// unsaved header changes, correcting the registration's details, and the
// duplicate file's bar and merge. Offscreen, through the main window.
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/main_window.h"
#include "ui/screens/details_dialog.h"
#include "ui/screens/merge_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;

// The text must match exactly, arrows and ellipses included, and the first match wins. A missing
// button is recorded as a failure before null is returned, so the log names what was looked for.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Two patients to move between. Asha has every detail the tests compare filled in, while Ravi is
// mainly the other file to go to. Each test builds its own main window, after these are stored.
class PatientFile : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        asha = database::save_patient(Patient{.name = "Asha Rao",
                                              .dob = "1990-08-20",
                                              .sex = "Female",
                                              .mobile = "9845012345",
                                              .address = "MG Road",
                                              .medical_history = "Diabetic"});
        ravi = database::save_patient(Patient{.name = "Ravi", .mobile = "9000000000"});
    }
    // Reads the database afresh, so it shows what was really saved and not what the screen holds.
    // A missing patient gives an empty Row instead of a crash.
    QString stored(qint64 id, const char* key) const {
        return database::get_patient(id).value_or(Row()).text(QString::fromLatin1(key));
    }
    qint64 asha = 0;
    qint64 ravi = 0;
};

// Every way out of a file with unsaved header changes asks first, with
// staying as the default; each answer does what it says.
TEST_F(PatientFile, LeavingWithUnsavedChangesAsks) {
    enum class Way { Back, OtherPatient, Book, Close };
    // One row for a way out and an answer, with whether the file is left and what the database
    // then holds. Only Save changes the stored history; Cancel and Discard differ in whether the
    // file is left.
    const struct {
        Way way;
        QMessageBox::StandardButton answer;
        bool left;
        QString history;  // stored after
    } cases[] = {
        {Way::Back, QMessageBox::Cancel, false, "Diabetic"},
        {Way::Back, QMessageBox::Discard, true, "Diabetic"},
        {Way::Back, QMessageBox::Save, true, "Diabetic, asthma"},
        {Way::OtherPatient, QMessageBox::Cancel, false, "Diabetic"},
        {Way::OtherPatient, QMessageBox::Save, true, "Diabetic, asthma"},
        {Way::Book, QMessageBox::Discard, true, "Diabetic"},
        {Way::Close, QMessageBox::Cancel, false, "Diabetic"},
        {Way::Close, QMessageBox::Save, true, "Diabetic, asthma"},
    };
    for (const auto& c : cases) {
        // The way's number, then the button's, so a failure shows its row: "1/..." is
        // OtherPatient.
        const std::string label = std::to_string(static_cast<int>(c.way)) + "/" + std::to_string(c.answer);
        // A Save row leaves "Diabetic, asthma" stored. Without putting it back, the next row would
        // type the text already there, which is no change, and no question would come. The other
        // fields are carried over from the stored row.
        Patient p = Patient::from_row(*database::get_patient(asha));
        p.medical_history = "Diabetic";
        database::save_patient(p);
        dialogs::testing::clear();
        MainWindow w;
        w.show();
        w.open_patient(asha);
        w.patient_screen->h_history->setText("Diabetic, asthma");
        // Queued beforehand because the question is asked and answered inside the click or call
        // that leaves.
        dialogs::testing::queue_button(c.answer);
        bool closed = false;
        switch (c.way) {
            case Way::Back:
                button(w.patient_screen, "\u2190 Back")->click();
                break;
            case Way::OtherPatient:
                w.open_patient(ravi);
                break;
            case Way::Book:
                w.show_book();
                break;
            case Way::Close:
                // close() returns false when the window refuses to close, which is how Cancel
                // shows itself here.
                closed = w.close();
                break;
        }
        // ASSERT and not EXPECT, because the next lines read the first message. Exactly one also
        // means that no way out asks twice.
        ASSERT_EQ(shown().size(), 1u) << label;
        EXPECT_EQ(shown()[0].text, "Save the changes to Asha Rao's file?") << label;
        EXPECT_EQ(shown()[0].default_button, QMessageBox::Cancel) << label;
        // Each way has its own sign of having left. Going to another patient stays on the same
        // page, so only the id tells; closing need not change the page, so close()'s own answer is
        // used.
        const bool left = c.way == Way::Close          ? closed
                          : c.way == Way::OtherPatient ? w.patient_screen->_patient_id == ravi
                                                       : w.stack->currentWidget() != w.patient_screen;
        EXPECT_EQ(left, c.left) << label;
        EXPECT_EQ(stored(asha, "medical_history"), c.history) << label;
        // Staying has to keep the typed text in the box as well as keeping it out of the database.
        if (!c.left) {
            EXPECT_EQ(w.patient_screen->h_history->text(), "Diabetic, asthma") << label;
        }
    }
}

// Three exits in one window: nothing typed, typed and saved, and a save that fails. The message
// list is never cleared between them, so its size at the end covers the whole test.
TEST_F(PatientFile, NothingTypedLeavesWithoutAQuestionAndSaveSaysSo) {
    MainWindow w;
    w.open_patient(asha);
    button(w.patient_screen, "\u2190 Back")->click();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(w.stack->currentIndex(), 0);

    w.open_patient(asha);
    w.patient_screen->h_mobile->setText("9845099999");
    button(w.patient_screen, "Save")->click();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved Asha Rao's file.");
    EXPECT_EQ(stored(asha, "mobile"), "9845099999");
    // After saving, the header counts as unchanged again, so Back leaves without asking.
    button(w.patient_screen, "\u2190 Back")->click();
    EXPECT_TRUE(shown().empty());

    // Save from the question with an age that does not read: the file stays open, nothing stored.
    w.open_patient(asha);
    w.patient_screen->h_age->setText("abc");
    dialogs::testing::queue_button(QMessageBox::Save);
    // Two messages are expected: the question, answered Save, then the complaint about "abc".
    // Since the save failed, the switch to Ravi must not happen, or the typed text would be lost.
    w.open_patient(ravi);
    EXPECT_EQ(w.patient_screen->_patient_id, asha);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, "Age must be a number.");
}

TEST_F(PatientFile, CorrectDetailsShowsTheStoredFieldsAndTheHeaderTheResult) {
    MainWindow w;
    w.open_patient(asha);
    PatientScreen& screen = *w.patient_screen;
    int shown_dialogs = 0;
    // Runs while the click below is still in progress, so it works the live dialog as the desk
    // would. The cast is to a reference, so a dialog of another kind throws instead of passing
    // unnoticed.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        auto& dialog = dynamic_cast<DetailsDialog&>(d);
        ++shown_dialogs;
        EXPECT_EQ(dialog.f_name->text(), "Asha Rao");
        // Stored as 1990-08-20 and shown day first.
        EXPECT_EQ(dialog.f_dob->text(), "20-08-1990");
        EXPECT_EQ(dialog.f_sex->currentText(), "Female");
        EXPECT_EQ(dialog.f_mobile->text(), "9845012345");
        EXPECT_EQ(dialog.f_address->toPlainText(), "MG Road");
        EXPECT_EQ(dialog.f_history->toPlainText(), "Diabetic");
        // An empty name is refused and the dialog stays.
        dialog.f_name->setText("  ");
        dialog._save();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(shown().back().text, "Patient name is required.");
        dialog.f_name->setText("Asha R. Rao");
        // Typed with slashes on purpose: the header later shows 20-08-1991, so both separators are
        // read and one form is shown.
        dialog.f_dob->setText("20/08/1991");
        dialog.f_sex->setCurrentText("Other");
        dialog._save();
        return dialog.result();
    });
    button(&screen, "Correct Details\u2026")->click();
    // Proves that the handler ran. Without the count, its checks would be skipped in silence if no
    // dialog opened.
    EXPECT_EQ(shown_dialogs, 1);
    EXPECT_EQ(screen.h_name->text(), "Asha R. Rao");
    EXPECT_EQ(screen.h_dob->text(), "20-08-1991");
    EXPECT_EQ(screen.h_sex->text(), "Other");
    // A field left alone in the dialog must come through the save unchanged.
    EXPECT_EQ(stored(asha, "address"), "MG Road");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved Asha R. Rao's file.");

    // Unsaved header changes are settled first: Cancel keeps them and opens nothing.
    screen.h_mobile->setText("9845099999");
    dialogs::testing::queue_button(QMessageBox::Cancel);
    button(&screen, "Correct Details\u2026")->click();
    // Still 1 from the first click, so the dialog did not open a second time.
    EXPECT_EQ(shown_dialogs, 1);
    EXPECT_EQ(screen.h_mobile->text(), "9845099999");
}

// Registering the same person again: the new file names the other one, and merges into it on request.
TEST_F(PatientFile, ASecondRegistrationShowsTheOtherFileAndMergesIntoIt) {
    MainWindow w;
    // isVisible() is true only when every parent is shown too, so the bar's checks below need the
    // window on screen.
    w.show();
    // The same person written differently: lower case, two spaces, and a mobile with +91 and gaps.
    // The file must still be matched to "Asha Rao" and 9845012345. Returns the id of the file then
    // open, or 0 if there is none.
    const auto register_again = [&] {
        w.search_screen->f_name->setText("asha  rao");
        w.search_screen->f_mobile->setText("+91 98450 12345");
        w.search_screen->_save_new_patient();
        return w.patient_screen->_patient_id.value_or(0);
    };
    PatientScreen& screen = *w.patient_screen;
    const qint64 dup = register_again();
    ASSERT_NE(dup, asha);
    ASSERT_TRUE(screen._twin_bar->isVisible());
    const QString opd = stored(asha, "opd_no");
    EXPECT_EQ(screen._twin_text->text(), "Another file has this name and mobile: Asha Rao, OPD " + opd + ".");
    // Gives the new file one visit against none in the old, so the question's counts and the visit
    // total after merging show which way the merge went.
    database::save_workdone(WorkDone{.patient_id = dup, .work_date = "2026-02-05", .fees = 700});

    // Asked first, naming both files and their visits; No (the default) changes nothing.
    button(&screen, "Merge Into That File\u2026")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].default_button, QMessageBox::No);
    // The new file's name appears as it was typed, double space included: matching ignores the
    // difference, but the stored name is not tidied. Only the start is compared because more text
    // may follow.
    EXPECT_TRUE(shown()[0].text.startsWith("Merge asha  rao (OPD " + stored(dup, "opd_no") +
                                           ", 1 visit) into Asha Rao (OPD " + opd + ", 0 visits)?"))
        << shown()[0].text.toStdString();
    EXPECT_EQ(stored(dup, "status"), "Open");
    EXPECT_EQ(screen._patient_id, dup);

    dialogs::testing::queue_button(QMessageBox::Yes);
    button(&screen, "Merge Into That File\u2026")->click();
    // The screen moves to the file that was kept, whose visit count is now 1, so the visit came
    // along. The merged file is closed, not deleted, and its status can still be read.
    EXPECT_EQ(screen._patient_id, asha);
    EXPECT_EQ(screen.lbl_visits->text(), "1 Appointments");
    EXPECT_EQ(stored(dup, "status"), "Closed");
    EXPECT_FALSE(screen._twin_bar->isVisible());
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Merged asha  rao (OPD " + stored(dup, "opd_no") + ", 1 visit) into this file.");

    // "Open That File" opens the other file, which shows no bar.
    register_again();
    button(&screen, "Open That File")->click();
    EXPECT_EQ(screen._patient_id, asha);
    EXPECT_FALSE(screen._twin_bar->isVisible());
}

// A duplicate that exists already (an import brought it) is merged from its own file.
TEST_F(PatientFile, MergeIntoPicksTheFileToKeep) {
    // Saved straight to the database instead of through the registration form, so it is a match
    // that nobody has been told about.
    const qint64 imported = database::save_patient(Patient{.name = "Asha Rao", .mobile = "9845012345"});
    MainWindow w;
    w.open_patient(imported);
    PatientScreen& screen = *w.patient_screen;
    EXPECT_FALSE(screen._twin_bar->isVisibleTo(&screen));  // opened, not registered just now
    // Two files now have this name, so a single row shows that the open one was left out. Asha is
    // already chosen without a click, which is why accepting at once is enough.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        auto& dialog = dynamic_cast<MergeDialog&>(d);
        EXPECT_EQ(dialog.f_search->text(), "Asha Rao");
        EXPECT_EQ(dialog.table->rowCount(), 1);  // this file is not offered
        EXPECT_EQ(dialog.chosen(), asha);
        dialog.accept();
        return dialog.result();
    });
    // The answer to the question that follows the dialog; it has to wait in the queue, since the
    // click returns only when both are done.
    dialogs::testing::queue_button(QMessageBox::Yes);
    button(&screen, "Merge Into\u2026")->click();
    EXPECT_EQ(screen._patient_id, asha);
    EXPECT_EQ(stored(imported, "status"), "Closed");
}

// The new dialogs' Tab order runs down their fields, then to the primary button and Cancel.
TEST_F(PatientFile, TheNewDialogsTabDownTheirFields) {
    // Lists the object names of the widgets Tab would stop at, in order. Qt's focus chain is a
    // ring that also holds labels, containers and the dialog itself, so each one is tested for
    // taking Tab, being visible and enabled, and lying inside the dialog.
    const auto chain = [](QDialog& d) {
        d.show();
        QStringList out;
        QWidget* first = d.nextInFocusChain();
        for (QWidget* w = first; w; w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(&d) && w->isEnabled() &&
                d.isAncestorOf(w)) {
                // A name seen before means that the walk has come round. A stop that was given no
                // name below still enters the list under whatever name it has, so an extra field
                // makes the comparison fail.
                if (out.contains(w->objectName())) break;
                out << w->objectName();
            }
            // Ends the walk after one full turn even when the first widget is not a stop; without
            // it a dialog with no stops would loop forever.
            if (w->nextInFocusChain() == first) break;
        }
        return out;
    };
    // Names are set by the test so that the order compares as readable words; this must be done
    // before chain() runs.
    const auto name = [](std::initializer_list<std::pair<QWidget*, const char*>> widgets) {
        for (const auto& [w, n] : widgets) w->setObjectName(QString::fromLatin1(n));
    };
    DetailsDialog details(*database::get_patient(asha));
    name({{details.f_name, "name"},
          {details.f_dob, "dob"},
          {details.f_sex, "sex"},
          {details.f_mobile, "mobile"},
          {details.f_address, "address"},
          {details.f_history, "history"},
          {button(&details, "Save"), "save"},
          {button(&details, "Cancel"), "cancel"}});
    EXPECT_EQ(chain(details),
              (QStringList{"name", "dob", "sex", "mobile", "address", "history", "save", "cancel"}));

    // Disabled widgets are skipped by chain(), so "keep" in the expected list also means that the
    // button is enabled when the dialog opens.
    MergeDialog merge(ravi, "Ravi");
    name({{merge.f_search, "search"},
          {merge.table, "files"},
          {button(&merge, "Keep This File"), "keep"},
          {button(&merge, "Cancel"), "cancel"}});
    EXPECT_EQ(chain(merge), (QStringList{"search", "files", "keep", "cancel"}));
}

}  // namespace
