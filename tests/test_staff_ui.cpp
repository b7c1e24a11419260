// Staff sign-in on screen: turning it on through "Staff and Sign-In", the
// "Sign In" box, and the desk's lock, on demand and after the idle minutes.

#include "core/dates.h"
#include "core/staff/access_log.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/backup_dialog.h"
#include "ui/main_window.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/staff/access_lines.h"
#include "ui/staff/access_log_dialog.h"
#include "ui/staff/desk_lock.h"
#include "ui/staff/member_dialog.h"
#include "ui/staff/password_fields.h"
#include "ui/staff/recovery.h"
#include "ui/staff/sign_in_box.h"
#include "ui/staff/staff_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Uses isVisibleTo and not isVisible, so a button also counts in a dialog that is not itself on
// screen, while one hidden inside the dialog is passed over.
QPushButton* primary(QWidget& w) {
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->objectName() == QLatin1String("btn_primary") && b->isVisibleTo(&w)) return b;
    ADD_FAILURE() << "no primary button";
    return nullptr;
}

class StaffUiTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Turned on before a test stores its first password, so it holds for all hashing the test
        // does.
        staff_store::testing::set_fast_hash(true);
    }
    void TearDown() override {
        staff_store::testing::set_fast_hash(false);
        // Who is signed in, and whether sign-in is required, are kept outside the fixture. Left
        // set, they would make the next test begin with somebody at the desk.
        staff::set_signed_in(std::nullopt);
        staff::set_sign_in_required(false);
    }
};

TEST_F(StaffUiTest, TurningSignInOnSignsTheOwnerInAndShowsTheCodeOnce) {
    StaffDialog dialog(nullptr);
    EXPECT_EQ(dialog.pages->currentIndex(), 0);

    QStringList titles;
    QString code_shown;
    // The handler plays the user: it is called with each dialog the code opens, and what it
    // returns is taken as that dialog's result. It tells the dialogs apart by their type.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        titles << d.windowTitle();
        if (auto* ask = dynamic_cast<NewPasswordDialog*>(&d)) {
            QTest::keyClicks(ask->f_name, QStringLiteral("Dr Rao"));
            QTest::keyClicks(ask->passwords->f_password, QStringLiteral("rao clinic 1"));
            EXPECT_EQ(ask->passwords->lbl_strength->text(), QStringLiteral("Strength: Good"));
            QTest::keyClicks(ask->passwords->f_repeat, QStringLiteral("rao clinic 1"));
            // The real button is clicked and the dialog's own result returned, so a dialog that
            // refuses the input is not reported as accepted.
            primary(d)->click();
            return d.result();
        }
        // The code is found by its shape, five groups of four characters each followed by a hyphen
        // and then a sixth group, because it is different on each run.
        for (auto* label : d.findChildren<QLabel*>())
            if (QRegularExpression(QStringLiteral("^([2-9A-Z]{4}-){5}[2-9A-Z]{4}$"))
                    .match(label->text())
                    .hasMatch())
                code_shown = label->text();
        return int(QDialog::Accepted);
    });
    dialog.btn_turn_on->click();
    // The click starts work that may finish later, so the test waits for the person first and then
    // for the second dialog. The titles are compared in order: the password is asked before the
    // code is shown.
    ASSERT_EVENTUALLY(staff::signed_in().has_value());
    EXPECT_EVENTUALLY_EQ(titles.size(), 2);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Turn on sign-in"), QStringLiteral("Recovery Code")}));
    EXPECT_FALSE(code_shown.isEmpty());
    EXPECT_TRUE(staff::sign_in_required());
    EXPECT_EQ(staff::signed_in()->role, staff::Role::owner);
    // Page 0 was on view while sign-in was off; page 1 holds the list, where the owner is already
    // the first member.
    EXPECT_EQ(dialog.pages->currentIndex(), 1);
    ASSERT_EQ(dialog.table->rowCount(), 1);
    EXPECT_EQ(dialog.table->item(0, 0)->text(), QStringLiteral("Dr Rao"));
    EXPECT_EQ(dialog.table->item(0, 1)->text(), QStringLiteral("Owner"));

    // The passwords must agree: nothing is added otherwise.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        // Casting to a reference throws if some other dialog opens, so a wrong dialog cannot slip
        // through. This handler replaces the one above.
        auto& ask = dynamic_cast<MemberDialog&>(d);
        QTest::keyClicks(ask.f_name, QStringLiteral("Meena"));
        QTest::keyClicks(ask.passwords->f_password, QStringLiteral("meena desk 1"));
        // Differs from the password in its last character alone.
        QTest::keyClicks(ask.passwords->f_repeat, QStringLiteral("meena desk 2"));
        primary(d)->click();
        return d.result();
    });
    dialog.btn_add->click();
    // A row added by mistake would come from background work and then a queued event. Both are let
    // through first, so that the unchanged count of 1 means something.
    dialog._wait_for_work();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.table->rowCount(), 1);
    // Asserted before back() is called, which is undefined on an empty list.
    ASSERT_FALSE(dialogs::testing::shown().empty());
    EXPECT_EQ(dialogs::testing::shown().back().text, QStringLiteral("The two passwords differ."));
}

TEST_F(StaffUiTest, TheSignInBoxSaysNoAlikeAndLetsTheRightPasswordIn) {
    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    SignInBox box(nullptr, SignInBox::Mode::at_start);
    box.show();
    EXPECT_EQ(box.f_name->currentText(), QStringLiteral("Dr Rao"));
    QTest::keyClicks(box.f_password, QStringLiteral("wrong one"));
    // Return in the password field submits the box. The answer comes later, so the message is
    // waited for.
    QTest::keyClick(box.f_password, Qt::Key_Return);
    EXPECT_EVENTUALLY_EQ(box.lbl_message->text(), QStringLiteral("The name or password is not right."));
    // The wrong password has to be cleared, also for this test's sake: the next keys are typed
    // into the same field and would otherwise be added to it.
    EXPECT_TRUE(box.f_password->text().isEmpty());
    EXPECT_FALSE(box.person);

    QTest::keyClicks(box.f_password, QStringLiteral("rao clinic 1"));
    QTest::keyClick(box.f_password, Qt::Key_Return);
    // The person is set only by a successful check, so this one value tells when the box is done
    // and who came in.
    ASSERT_EVENTUALLY(box.person.has_value());
    EXPECT_EQ(box.result(), int(QDialog::Accepted));
    EXPECT_EQ(box.person->name, QStringLiteral("Dr Rao"));
}

TEST_F(StaffUiTest, TheOwnerWhoForgotThePasswordSetsANewOneWithTheRecoveryCode) {
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    SignInBox box(nullptr, SignInBox::Mode::at_start);
    box.show();
    QStringList titles, messages;
    QString fresh;
    // Two dialogs pass through here: first the one that takes the code, which is tried twice
    // without closing, then the one that shows the new code.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        titles << d.windowTitle();
        if (auto* ask = dynamic_cast<RecoveryDialog*>(&d)) {
            // A wrong code first: the dialog stays and says so.
            for (const QString& code : {QStringLiteral("AAAA-AAAA-AAAA-AAAA-AAAA-AAAA"), on.recovery_code}) {
                // setText replaces what the field held, so the second round starts clean after the
                // wrong code.
                ask->f_code->setText(code);
                ask->passwords->f_password->setText(QStringLiteral("new rao pass 2"));
                ask->passwords->f_repeat->setText(QStringLiteral("new rao pass 2"));
                ask->btn_set->click();
                // Ends when the dialog has a result or its message ends with a full stop. In the
                // second round the first round's message must be gone after the click, or the wait
                // would end at once on the old text.
                wait_until([&] { return ask->result() != 0 || ask->lbl_message->text().endsWith('.'); });
                messages << ask->lbl_message->text();
            }
            return ask->result();
        }
        for (auto* label : d.findChildren<QLabel*>())
            if (label->text().count(QLatin1Char('-')) == 5) fresh = label->text();
        return int(QDialog::Accepted);
    });
    box.btn_recover->click();
    // Checked without waiting: the click returns after both dialogs have been answered.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Use Recovery Code"), QStringLiteral("Recovery Code")}));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("The recovery code is not right."), QString()}));
    EXPECT_FALSE(fresh.isEmpty());
    // Using the code brings a different one, which the owner has to keep in place of the old.
    EXPECT_NE(fresh, on.recovery_code);
    EXPECT_EQ(box.lbl_message->text(), QStringLiteral("The owner's new password is set: sign in with it."));

    // Setting the password does not sign anyone in. The owner still has to use the box, now with
    // the new password.
    QTest::keyClicks(box.f_password, QStringLiteral("new rao pass 2"));
    QTest::keyClick(box.f_password, Qt::Key_Return);
    ASSERT_EVENTUALLY(box.person.has_value());
    EXPECT_EQ(box.person->name, QStringLiteral("Dr Rao"));
}

TEST_F(StaffUiTest, AnIdleDeskLocksAfterTheClinicsMinutesAndCoversTheWindow) {
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);

    QMainWindow window;
    auto* typing = new QLineEdit(&window);
    window.setCentralWidget(typing);
    window.resize(800, 600);
    window.show();
    QTest::keyClicks(typing, QStringLiteral("half a note"));

    QDateTime at(QDate(2027, 1, 4), QTime(10, 0));
    DeskLock lock(&window);
    // The clock reads the local variable by reference, so moving it forward moves the desk's time
    // and the test never waits ten real minutes.
    lock.clock = [&] { return at; };
    // The earlier typing happened before the lock existed. This key gives it a last input at 10:00
    // on the test's clock, and it also leaves the trailing space expected in the text below.
    QTest::keyClick(typing, Qt::Key_Space);  // input now, by the test's clock

    int asked = 0;
    bool covered = false;
    QString offered;
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        ++asked;
        offered = dynamic_cast<SignInBox&>(d).f_name->currentText();
        // Looks for the cover among the window's direct children: visible, painting its own
        // background and exactly as large as the window. It must be there while the box is asking,
        // hence the search inside the handler.
        for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->autoFillBackground() && child->isVisible() && child->geometry() == window.rect())
                covered = true;
        return int(QDialog::Rejected);
    });
    // 9 * 60 + 59 = 599 seconds after the last key the desk is still open. One second more makes
    // 600, the full ten minutes, and that already locks it.
    at = at.addSecs(9 * 60 + 59);
    lock.check_idle();
    EXPECT_EQ(asked, 0);
    at = at.addSecs(1);
    lock.check_idle();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(covered);
    EXPECT_EQ(offered, QStringLiteral("Dr Rao"));
    // What was typed before the lock is still in the field afterwards.
    EXPECT_EQ(typing->text(), QStringLiteral("half a note "));

    // A key pressed starts the idle time again.
    at = at.addSecs(5 * 60);
    QTest::keyClick(typing, Qt::Key_A);
    // Now 14 minutes have passed since the box was first asked for but 9 since the key, so the
    // count stays at 1. The next 60 seconds complete ten minutes and bring the second asking.
    at = at.addSecs(9 * 60);
    lock.check_idle();
    EXPECT_EQ(asked, 1);
    at = at.addSecs(60);
    lock.check_idle();
    EXPECT_EQ(asked, 2);
}

TEST_F(StaffUiTest, TheOwnerReadsTheAccessLogOfOnePersonAndOthersSeeWhyNot) {
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    // The call names no person: the line goes to whoever is signed in. This one is the owner's,
    // and the receipt printed after the switch below is Meena's.
    access_log::record(asha, QStringLiteral("Opened"));
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), staff::Role::receptionist, QStringLiteral("meena desk 1"));
    staff::set_signed_in(staff::Person{meena, QStringLiteral("Meena"), staff::Role::receptionist});
    access_log::record(asha, QStringLiteral("Printed a receipt"));

    // Meena's menu says why she cannot, and the dialog itself refuses her.
    {
        MainWindow window;
        QStringList tips;
        // Goes through the menus in the order they appear, so the tips are also expected in that
        // order, the staff entry before the log.
        for (QAction* menu : window.menuBar()->actions())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == QStringLiteral("Access Log\u2026") ||
                    a->text() == QStringLiteral("Staff and Sign-In\u2026")) {
                    EXPECT_TRUE(a->isVisible());
                    EXPECT_FALSE(a->isEnabled());
                    tips << a->toolTip();
                }
        EXPECT_EQ(
            tips,
            (QStringList{QStringLiteral("Receptionist cannot manage the staff. Ask the clinic's owner."),
                         QStringLiteral("Receptionist cannot see the Access Log. Ask the clinic's owner.")}));
    }
    // The check sits in the constructor, so reaching the dialog by some way other than the menu is
    // refused as well.
    EXPECT_THROW(AccessLogDialog{}, staff::Refused);

    staff::set_signed_in(on.owner);
    AccessLogDialog d;
    d._wait_for_lines();
    // Two lines were recorded, one by each person. The newest comes first, so Meena's later line
    // is in row 0.
    ASSERT_EVENTUALLY(d.table->rowCount() == 2);
    EXPECT_EQ(d.table->item(0, 1)->text(), QStringLiteral("Meena"));
    EXPECT_EQ(d.table->item(0, 2)->text(), QStringLiteral("Asha Rao"));
    EXPECT_EQ(d.table->item(0, 4)->text(), QStringLiteral("Printed a receipt"));
    d.f_person->setCurrentText(QStringLiteral("Dr Rao"));
    d._show_lines();
    // With the owner chosen Meena's line drops out, and the one row left is the file opened first.
    ASSERT_EVENTUALLY(d.table->rowCount() == 1);
    EXPECT_EQ(d.table->item(0, 4)->text(), QStringLiteral("Opened"));
}

TEST_F(StaffUiTest, TheAccessLogsSecondTabListsTheClinicsEventsByPersonAndHearsNewOnes) {
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), staff::Role::receptionist, QStringLiteral("meena desk 1"));
    // Called to leave an event in Meena's name; the person signed in at this desk was set above
    // and is the owner.
    staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1"));

    AccessLogDialog d;
    d.show();
    // Reads one column of the events table from top to bottom at the moment of the call, so it can
    // be used again after each change.
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < d.events->rowCount(); ++r) out << d.events->item(r, c)->text();
        return out;
    };
    // Turning sign-in on, adding Meena and her signing in make three events, listed with the
    // newest first.
    ASSERT_EVENTUALLY(d.events->rowCount() == 3);
    EXPECT_EQ(d.tabs->tabText(1), QStringLiteral("Clinic Events"));
    EXPECT_EQ(column(2),
              (QStringList{QStringLiteral("Signed in"), QStringLiteral("Added Meena as Receptionist"),
                           QStringLiteral("Turned sign-in on")}));
    EXPECT_EQ(column(1),
              (QStringList{QStringLiteral("Meena"), QStringLiteral("Dr Rao"), QStringLiteral("Dr Rao")}));

    // A change made while it is open shows without asking.
    staff_store::reset_password(meena, QStringLiteral("meena desk 2"));
    // No refresh is asked for between the reset and this wait, so the fourth row can only come
    // from the open dialog noticing the event.
    EXPECT_EVENTUALLY_EQ(d.events->rowCount(), 4);
    EXPECT_EQ(d.events->item(0, 2)->text(), QStringLiteral("Reset the password of Meena"));

    d.f_person->setCurrentText(QStringLiteral("Meena"));
    d._show_lines();
    // The choice goes by who did a thing and not whom it concerned. Adding Meena and resetting her
    // password were the owner's doing, so her sign-in alone remains.
    EXPECT_EVENTUALLY(column(2) == QStringList{QStringLiteral("Signed in")});
    // All the events were made today, so a range that ends yesterday leaves none.
    d.to_date->setDate(QDate::currentDate().addDays(-1));
    d._show_lines();
    EXPECT_EVENTUALLY_EQ(d.events->rowCount(), 0);
}

TEST_F(StaffUiTest, TheChangeLogNamesWhoMadeEachChangeOnlyWithSignInOn) {
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const qint64 visit = database::save_workdone(
        WorkDone{.patient_id = asha, .work_date = dates::to_iso(QDate::currentDate()), .fees = 500});
    // Sets just the fee of the same visit, so each call makes one change for the log to show.
    const auto fee = [&](qint64 amount) {
        database::VisitCorrection c;
        c.fees = amount;
        database::correct_workdone(visit, c);
    };
    fee(550);  // before sign-in was on
    const auto shown = [](ChangeLogDialog& log, int count) {
        // The spy counts signals from here on, so this must be called right after the log is
        // opened or its filter changed, before the event loop has turned and delivered the lines.
        QSignalSpy filled(&log, &ChangeLogDialog::lines_shown);
        EXPECT_TRUE(wait_until([&] { return filled.count() >= count; }));
        QStringList by;
        for (int r = 0; r < log.model->rowCount(); ++r) by << log.model->index(r, 1).data().toString();
        return by;
    };
    {
        ChangeLogDialog log;
        // With sign-in off there is no box to choose a person and no extra column, so column 1
        // still holds the patient's name.
        EXPECT_EQ(log.by_person, nullptr);
        EXPECT_EQ(log.model->columnCount(), change_log::COLUMNS.size());
        EXPECT_EQ(shown(log, 1), QStringList{QStringLiteral("Asha Rao")});
    }

    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), staff::Role::receptionist, QStringLiteral("meena desk 1"));
    staff::set_signed_in(staff::Person{meena, QStringLiteral("Meena"), staff::Role::receptionist});
    fee(600);
    staff::set_signed_in(on.owner);

    ChangeLogDialog log;
    ASSERT_NE(log.by_person, nullptr);
    EXPECT_EQ(log.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("By"));
    // The newest change comes first. The fee of 550 was entered before sign-in was on and has no
    // person to name, so it shows a dash.
    EXPECT_EQ(shown(log, 1), (QStringList{QStringLiteral("Meena"), QStringLiteral("\u2014")}));
    log.by_person->setCurrentText(QStringLiteral("Meena"));
    EXPECT_EQ(shown(log, 1), QStringList{QStringLiteral("Meena")});
    // Counted with the "By" column in place, which moves the columns after it one to the right.
    // The line left is Meena's change to 600.
    EXPECT_EQ(log.model->index(0, 8).data().toString(), QStringLiteral("600"));
}

TEST_F(StaffUiTest, OpeningAFileWritesAnAccessLineForWhoeverOpenedIt) {
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const QDate today = QDate::currentDate();
    {
        MainWindow window;
        window.open_patient(asha);  // sign-in off: no line
        // The writing is waited for even though no line is expected, so that a line written late
        // would be there to be counted below.
        access_lines::wait_for_lines();
    }
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);
    MainWindow window;
    window.open_patient(asha);
    access_lines::wait_for_lines();
    const Rows lines = access_log::lines_between(today, today);
    // The file was opened twice but one line is found, so the opening made with sign-in off left
    // nothing behind.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text(QStringLiteral("staff_name")), QStringLiteral("Dr Rao"));
    EXPECT_EQ(lines[0].integer(QStringLiteral("patient_id")), asha);
    EXPECT_EQ(lines[0].text(QStringLiteral("what")), QStringLiteral("Opened"));
}

TEST_F(StaffUiTest, WhatThePersonMayNotDoIsDisabledWithWhyAndFollowsWhoSignsIn) {
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    staff::set_sign_in_required(true);
    // The person is set directly, without a password or a stored member, so what follows depends
    // on the role given here.
    staff::set_signed_in(staff::Person{5, QStringLiteral("Meena"), staff::Role::receptionist});
    MainWindow window;
    const auto button = [&](const QString& text) {
        for (auto* b : window.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << text.toStdString();
        // The cast gives both returns the same type. A plain nullptr would keep the compiler from
        // deducing the lambda's return type.
        return static_cast<QPushButton*>(nullptr);
    };
    QPushButton* remove = button(QStringLiteral("Delete Selected Record"));
    QPushButton* add = button(QStringLiteral("+ Add Record"));
    ASSERT_TRUE(remove && add);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(),
              QStringLiteral("Receptionist cannot delete visits. Ask the clinic's owner."));
    // The same role is refused one action and allowed the other, so the buttons are judged one by
    // one and not switched off together.
    EXPECT_TRUE(add->isEnabled());
    {
        BackupDialog backups(&window);
        EXPECT_FALSE(backups.btn_restore->isEnabled());
        EXPECT_EQ(backups.btn_restore->toolTip(),
                  QStringLiteral("Receptionist cannot restore backups. Ask the clinic's owner."));
        EXPECT_TRUE(backups.btn_backup->isEnabled());
    }

    // The owner signs in at the same desk: the lock says so, and the controls follow.
    staff::set_signed_in(on.owner);
    // Nobody signs in through the box here, so the lock's signal is sent by hand for the window to
    // look again at who is at the desk. The same buttons found earlier are checked, as the window
    // is not rebuilt.
    Q_EMIT window.findChild<DeskLock*>()->person_changed();
    EXPECT_TRUE(remove->isEnabled());
    // The reason has to go together with the refusal, or an enabled button would still say that it
    // cannot be used.
    EXPECT_TRUE(remove->toolTip().isEmpty());
    staff::set_signed_in(staff::Person{6, QStringLiteral("Ravi"), staff::Role::assistant});
    Q_EMIT window.findChild<DeskLock*>()->person_changed();
    // The receptionist could add a visit and the assistant cannot, so the controls have to be able
    // to close again as well as open.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
}

}  // namespace
