#include "core/config.h"
#include "core/store/database.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/setup_dialog.h"
#include "ui/styles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;

// Returns the visible entries in menu order, with "---" for a separator, and on the way checks
// that they carry no icon and no unexpected shortcut. The checks are EXPECTs, so the whole list is
// still returned when one fails.
QStringList menu_entries(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->isVisible()) continue;  // "Lock" and "Switch User" while sign-in is off
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
        // The entries with keys show them; no other entry has one.
        const QStringList with_keys = {QStringLiteral("Appointment Book"),
                                       QStringLiteral("Send Reminders\u2026"), QStringLiteral("User Guide"),
                                       QStringLiteral("Keyboard Shortcuts")};
        // The list only excuses its entries from the check and does not prove that they have a
        // key; the F2 of the Appointment Book is checked in the test itself.
        if (!with_keys.contains(a->text())) {
            EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
        }
        EXPECT_TRUE(a->icon().isNull());
    }
    return out;
}

// Replaces whatever the four fields held, so one dialog can be filled again and again. The values
// go in untrimmed, which the tests of blank and padded input rely on.
void fill(SetupDialog& d, const QString& clinic, const QString& doctor, const QString& contact,
          const QString& address) {
    d.f_clinic->setText(clinic);
    d.f_doctor->setText(doctor);
    d.f_contact->setText(contact);
    d.f_address->setPlainText(address);
}

}  // namespace

// The environment is a member, so it exists before SetUp() writes to the configuration and creates
// the database, and each test starts from a fresh one.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        config::set_value("clinic_name", "Smile Dental Clinic");
        config::set_value("doctor_name", "Dr. Niran Kodali");
        database::init_db();
    }
    TempEnv env;
};

TEST_F(Shell, MainWindowTitleSizesMenusAndStatusLine) {
    MainWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tuskvale \u2014 Smile Dental Clinic | Dr. Niran Kodali"));
    // 1100 by 720 restored, where the screen has room for it (tests/test_window_fit.cpp: where not).
    const QSize room = screen_fit::room(&w);
    // On a smaller screen the size is cut to the room first and then raised to the minimum, so the
    // minimum wins. A room of 1000 by 700 gives 1000 by 700; a room of 800 by 600 gives 860 by
    // 600.
    if (room.width() >= 1100 && room.height() >= 720)
        EXPECT_EQ(w.size(), QSize(1100, 720));
    else
        EXPECT_EQ(w.size(), QSize(1100, 720).boundedTo(room).expandedTo(w.minimumSize()));
    EXPECT_EQ(w.minimumSize(), QSize(860, 560));
    EXPECT_EQ(w.stack->count(), 3);
    // The page order matters: the index checks further down take 0 for the search, 1 for the
    // patient and 2 for the book. The casts give both sides of the comparison the same pointer
    // type.
    EXPECT_EQ(w.stack->widget(0), static_cast<QWidget*>(w.search_screen));
    EXPECT_EQ(w.stack->widget(1), static_cast<QWidget*>(w.patient_screen));
    EXPECT_EQ(w.stack->widget(2), static_cast<QWidget*>(w.appointment_book));
    EXPECT_EQ(w.stack->currentIndex(), 0);
    EXPECT_EQ(
        w.statusBar()->currentMessage(),
        QStringLiteral("Ready  |  DB: ") + QDir::toNativeSeparators(env.path(QStringLiteral("tuskvale.db"))));

    const auto menus = w.menuBar()->actions();
    // Must stop the test when it fails, since the lines below index the list.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Appointments"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Reports"));
    EXPECT_EQ(menus[3]->text(), QStringLiteral("Help"));
    EXPECT_EQ(menu_entries(menus[0]->menu()),
              (QStringList{"Import from Old System\u2026", "---", "Backup and Restore\u2026",
                           "Database Server\u2026", "Staff and Sign-In\u2026", "---",
                           "Setup / Change Folders\u2026", "Sensor Folder\u2026", "---", "Exit"}));
    EXPECT_EQ(menu_entries(menus[1]->menu()),
              (QStringList{"Appointment Book", "Recall List\u2026", "Send Reminders\u2026", "---",
                           "Clinic Hours\u2026"}));
    EXPECT_EQ(menus[1]->menu()->actions()[0]->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(menu_entries(menus[2]->menu()),
              (QStringList{"Daily / Monthly Workdone\u2026", "Change Log\u2026"}));
    EXPECT_EQ(menu_entries(menus[3]->menu()), (QStringList{"User Guide", "Keyboard Shortcuts", "About"}));

    // Hovering menu entries does not wipe the line.
    QStatusTipEvent tip{QString()};
    // Qt sends such an empty tip when the pointer is on an entry without a status tip, and a plain
    // QMainWindow would answer it by showing the empty text in the status bar.
    QApplication::sendEvent(&w, &tip);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith(QStringLiteral("Ready  |  DB: ")));

    // No patient was saved in this test; the page changes all the same, and the status line keeps
    // the database path.
    w.open_patient(1);
    EXPECT_EQ(w.stack->currentIndex(), 1);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith(QStringLiteral("Ready  |  DB: ")));
    w.show_search();
    EXPECT_EQ(w.stack->currentIndex(), 0);
    // Going back to the search shortens the line to "Ready" without the path, hence the exact
    // comparison here.
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
    w.show_book();
    EXPECT_EQ(w.stack->currentIndex(), 2);
}

TEST_F(Shell, TitleWithoutDoctorAndIconOnlyWhenPresent) {
    config::set_value("doctor_name", "");
    {
        // This window is gone before the icon file is put in place; the one built afterwards finds
        // it.
        MainWindow w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Tuskvale \u2014 Smile Dental Clinic"));
        // A widget without an icon of its own returns the application's, so equal cache keys mean
        // that none was set.
        EXPECT_TRUE(w.windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    }
    // QFile::copy() does not create missing folders, so "assets" has to exist first.
    QDir().mkpath(env.path(QStringLiteral("assets")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TUSKVALE_SOURCE_DIR "/assets/icon.ico"),
                            env.path(QStringLiteral("assets/icon.ico"))));
    MainWindow w;
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_NE(w.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

TEST_F(Shell, SettingsFromTheMenuSaveAndAboutReadsTheNameAtOnce) {
    MainWindow w;
    // Dismissed: no message, nothing stored.
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        // Opened from the menu, the dialog can be closed without saving. The first setup has no
        // close button, as SetupDialogTest checks.
        EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
        return int(QDialog::Rejected);
    });
    w._open_settings();
    EXPECT_TRUE(shown().empty());

    dialogs::testing::set_dialog_handler([](QDialog& d) {
        // A cast to a reference throws if some other dialog was opened, so the wrong dialog cannot
        // pass unnoticed.
        auto& setup = dynamic_cast<SetupDialog&>(d);
        // The form starts blank although a clinic name is already stored.
        EXPECT_TRUE(setup.f_clinic->text().isEmpty());
        fill(setup, QStringLiteral("New Clinic"), QStringLiteral("Dr. B"), QStringLiteral("1"),
             QStringLiteral("A"));
        setup._save();
        return setup.result();
    });
    w._open_settings();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("information"));
    EXPECT_EQ(shown()[0].title, QStringLiteral("Saved"));
    EXPECT_EQ(shown()[0].text,
              QStringLiteral("Settings saved. Restart the app for all changes to take full effect."));
    // The open window keeps the title it was built with, while the About box below already reads
    // "New Clinic" from the configuration.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tuskvale \u2014 Smile Dental Clinic | Dr. Niran Kodali"));

    w._show_about();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].kind, QStringLiteral("about"));
    EXPECT_EQ(shown()[1].title, QStringLiteral("Tuskvale"));
    EXPECT_EQ(shown()[1].text,
              QStringLiteral(
                  "Tuskvale Offline \u2014 Dental Clinic Management\nVersion 1.1\n\nClinic: New Clinic"));
}

TEST_F(Shell, FailingActionShowsErrorAndKeepsRunning) {
    MainWindow w;
    // A folder where the configuration file should be: every write fails.
    QFile::remove(env.path(QStringLiteral("tuskvale_config.json")));
    // mkdir() fails while a file of that name exists, so the file is removed first.
    QDir().mkdir(env.path(QStringLiteral("tuskvale_config.json")));
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& setup = dynamic_cast<SetupDialog&>(d);
        fill(setup, QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("1"), QStringLiteral("A"));
        // The real button is clicked instead of calling _save(), so the failure takes the path it
        // would take for a user.
        setup.findChild<QPushButton*>(QStringLiteral("btn_primary"))->click();
        return setup.result();
    });
    w._open_settings();
    // One message in all: the error was reported once and no "Saved" followed it.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(shown()[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(shown()[0].text.contains(QStringLiteral("tuskvale_config.json")));
}

// A real box, answered by the keyboard: Enter gives the answer that keeps things.
TEST(DestructiveQuestion, EnterAnswersTheButtonThatKeeps) {
    // The test mode is switched off so that a real QMessageBox opens, and put back at the end. The
    // checks in the loop are EXPECTs, so a failure still reaches that last step.
    const bool was_enabled = dialogs::testing::enabled();
    dialogs::testing::disable();
    // Each case pairs the buttons offered with the one Enter must press: "No" when there are two,
    // "Cancel" when it is offered as well.
    const std::pair<QMessageBox::StandardButtons, QMessageBox::StandardButton> cases[] = {
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel}};
    for (const auto& [buttons, keep] : cases) {
        QMessageBox::StandardButton shown_default = QMessageBox::NoButton;
        // Set up before the question, which blocks in its own event loop; the timer fires inside
        // that loop, once the box is open.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a box the variable stays NoButton and the comparison below fails.
            if (!box) return;
            shown_default = box->standardButton(box->defaultButton());
            // The key goes to the widget with the focus, as a real one would. Where no widget has
            // it, the box gets the key and presses its default button.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
        });
        const auto answer = dialogs::destructive_question(
            nullptr, QStringLiteral("Delete Record"), QStringLiteral("Delete this visit record?"), buttons);
        EXPECT_EQ(shown_default, keep);
        EXPECT_EQ(answer, keep);
    }
    if (was_enabled) dialogs::testing::enable();
}

TEST(SetupDialogTest, LayoutRefusalAndTrimmedSave) {
    TempEnv env;
    SetupDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Tuskvale \u2014 Initial Setup"));
    EXPECT_EQ(d.minimumWidth(), 460);
    EXPECT_TRUE(d.isModal());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    auto* save = d.findChild<QPushButton*>(QStringLiteral("btn_primary"));
    ASSERT_TRUE(save);
    // Qt reads a single "&" in a button text as the mark of a shortcut key, so "&&" is what shows
    // one "&".
    EXPECT_EQ(save->text(), QStringLiteral("Save && Start Tuskvale"));
    EXPECT_EQ(d.f_clinic->placeholderText(), QStringLiteral("e.g. Smile Dental Clinic"));
    EXPECT_EQ(d.f_address->height(), 70);

    // Any field empty or blank is refused and nothing is written.
    const QStringList values = {"Clinic", "Doctor", "123", "Street"};
    // Each round blanks one field and leaves the other three valid, so the refusal can only come
    // from that field. With blank at 2 the values are "Clinic", "Doctor", white space and
    // "Street".
    for (int blank = 0; blank < 4; ++blank) {
        QStringList v = values;
        v[blank] = QStringLiteral("  \n ");
        fill(d, v[0], v[1], v[2], v[3]);
        save->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    // Four rounds, one message each.
    ASSERT_EQ(shown().size(), 4u);
    EXPECT_EQ(shown()[3].title, QStringLiteral("Required"));
    EXPECT_EQ(shown()[3].text, QStringLiteral("Please fill in all fields."));
    EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("tuskvale_config.json"))));

    fill(d, QStringLiteral("  Smile  "), QStringLiteral(" Dr. K "), QStringLiteral(" +91 98 "),
         QStringLiteral("\n  12 Main Rd\nBlock B  \n\n"));
    save->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Done before the reads, so that they do not rest on values still in memory from the save.
    config::_reset_for_tests();
    EXPECT_EQ(config::get("clinic_name"), "Smile");
    EXPECT_EQ(config::get("doctor_name"), "Dr. K");
    EXPECT_EQ(config::get("contact"), "+91 98");
    // Only the outer white space goes; the line break inside the address is kept.
    EXPECT_EQ(config::get("address"), "12 Main Rd\nBlock B");
    EXPECT_EQ(config::get("is_setup_done"), true);
}

TEST(StyleSheet, PrimaryButtonsAndTablesTakeTheirRules) {
    TempEnv env;
    // The sheet applies to the whole application, so it is taken off again at the end or it would
    // style the widgets of later tests.
    qApp->setStyleSheet(STYLESHEET);
    QPushButton plain(QStringLiteral("Plain"));
    QPushButton primary(QStringLiteral("Primary"));
    // The sheet picks out primary buttons by this object name, so it is set before the button is
    // polished.
    primary.setObjectName(QStringLiteral("btn_primary"));
    // Applies the style without showing the button; the size hint and the grabbed images depend on
    // it.
    plain.ensurePolished();
    primary.ensurePolished();
    EXPECT_GE(plain.sizeHint().height(), 26);
    const QImage p = plain.grab().toImage();
    const QImage q = primary.grab().toImage();
    // Sampled three rows below the top edge, clear of the border and of the centred text, so the
    // pixel is the plain fill.
    EXPECT_EQ(p.pixelColor(p.width() / 2, 3), QColor(0xdc, 0xe6, 0xf1));
    EXPECT_EQ(q.pixelColor(q.width() / 2, 3), QColor(0x44, 0x72, 0xc4));
    // Column 0 is the outermost one, so this is the colour of the edge and differs from the fill
    // checked above.
    EXPECT_EQ(q.pixelColor(0, q.height() / 2), QColor(0x2f, 0x56, 0x9b));
    qApp->setStyleSheet(QString());
}
