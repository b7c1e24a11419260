// A clinic server that answers late: the windows keep answering while it
// reads, a view shows only the answer to its latest reading, and a save shows
// that it is saving and stores once. The server is reached through the test
// relay, which holds each piece it passes on. On the file there is nothing to
// wait for: every case needs the server.

#include "core/alerts/allowances.h"
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/database.h"
#include "core/store/edits.h"
#include "core/store/server.h"
#include "support/printers.h"
#include "support/relay.h"
#include "support/temp_env.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/patient_picker.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/appointments/send_reminders_dialog.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/documents/receipt_dialog.h"
#include "ui/documents/visits_receipt_dialog.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/staff/access_log_dialog.h"
#include "ui/staff/staff_dialog.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// A timer of the GUI thread that counts its ticks: each tick is a turn of the event loop.
class Ticks {
public:
    Ticks() {
        // At 5 ms a tick, one answer held for the default 80 ms leaves room for about sixteen
        // ticks, so the checks for at least 3 pass on a busy machine and still fail when the
        // thread is blocked, which gives none.
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++count_; });
        timer_.start();
    }
    int count() const { return count_; }

private:
    QTimer timer_;
    int count_ = 0;
};

class SlowServerTest : public DbTest {
protected:
    // Settings are switched to the relay only after the base set-up has run, and the relay starts
    // without a delay set here, so a case can prepare its data before it calls slow().
    void SetUp() override {
        DbTest::SetUp();
        // GTEST_SKIP returns from SetUp here, but TearDown still runs. live_ is then still empty,
        // which is how TearDown knows that there are no settings to put back.
        if (!test_server::running_on_server()) GTEST_SKIP() << "needs the test server (TUSKVALE_TEST_SERVER)";
        dialogs::testing::clear();
        live_ = server::current();
        relay_ = std::make_unique<test_relay::Relay>(test_server::port());
        // A copy of the direct settings in which just the port and the password change, so live_
        // stays fit to be restored.
        server::Settings via = *live_;
        via.port = relay_->port();
        via.password = test_server::cluster_file("password");  // the password file names the cluster's port
        server::use(via);
    }
    void TearDown() override {
        // The direct settings go back before the relay is destroyed. In the other order the base
        // class's tear-down would be left with a port nobody listens on.
        if (live_) server::use(live_);
        relay_.reset();
        DbTest::TearDown();
    }
    // The server answers late from now on.
    void slow(int ms = 80) { relay_->set_delay_ms(ms); }
    // A view's reading started against the late server is on its way, and the
    // event loop keeps turning until its answer has come.
    template <class Start, class Reading>
    void read_off_the_gui_thread(Start start, Reading reading) {
        // The delay stays on after this helper returns, so later reads in the same case are slow
        // too.
        slow();
        const Ticks ticks;
        start();
        // A start() that read on this thread would have finished by now and reading() would be
        // false. ASSERT leaves just this helper, so the case itself goes on after a failure.
        ASSERT_TRUE(reading());
        // Counted after start() has returned, so turns of the loop inside start() do not pass for
        // turns made during the wait.
        const int before = ticks.count();
        ASSERT_EVENTUALLY(!reading());
        EXPECT_GE(ticks.count() - before, 3) << "the event loop was held while the server read";
    }
    // Each case's call waits for the server; once it returns, what it read or stored is checked.
    struct Case {
        const char* what;
        // The work is split in two so that the ticks can be read between the call and its check.
        // The returned function also keeps alive what it captured, such as the dialog it is to
        // look at.
        std::function<std::function<void()>()> call;  // returns the check of its result
    };
    // The caller turns the delay on first; nothing here does. Each case starts with its own Ticks
    // at zero, so a case that blocks cannot borrow turns from the one before.
    static void run_waiting(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Ticks ticks;
            // The check is local to one pass of the loop, so a dialog it holds is destroyed before
            // the next case and before the caller's parent window, which would otherwise delete
            // its child a second time.
            const auto check = c.call();
            // Read before check() runs, because some checks ask the server again and would add
            // ticks of their own.
            EXPECT_GE(ticks.count(), 3) << "the event loop was held while the server answered";
            check();
        }
    }

    // Empty until SetUp is past its skip; afterwards it holds the settings that lead straight to
    // the test server.
    std::optional<server::Settings> live_;
    std::unique_ptr<test_relay::Relay> relay_;
};

qint64 register_patient(const QString& name, const QString& mobile) {
    return database::save_patient(Patient{.name = name, .mobile = mobile, .status = "Open"});
}

// Writes past any open screen, straight to the database, so a screen that loaded the patient
// earlier now shows an old number until it reads again.
void other_desk_sets_mobile(qint64 id, const QString& mobile) {
    // The edit starts from the row as stored at this moment and then sets one field. A patient
    // that is not found gives an empty row.
    edits::Edit edit("patients", id, database::get_patient(id).value_or(Row()));
    edit.set(QStringLiteral("mobile"), mobile);
    database::with_session(
        [&](database::Session& s) { edits::save(s, edit, QStringLiteral("This patient's file")); });
}

// Takes the first button whose text matches exactly. ADD_FAILURE does not stop the test, so the
// caller must check for null before using the result.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A set, so an id that several cells return counts once and the result does not depend on where in
// the grid a booking lies.
std::set<qint64> booked_ids(const BookGrid* grid) {
    std::set<qint64> ids;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            for (const qint64 id : grid->ids_at(r, c)) ids.insert(id);
    return ids;
}

}  // namespace

TEST_F(SlowServerTest, TheFileReadsAgainOffTheGuiThreadAndKeepsWhatIsTyped) {
    const qint64 id = register_patient("Asha", "1111111111");
    database::save_workdone(WorkDone{.patient_id = id, .work_date = "2026-12-01", .fees = 300});
    PatientScreen screen;
    screen.load_patient(id);
    screen.h_history->setText("typed here");  // the user is changing the history
    // This change and the second visit are stored after the screen was loaded, so the screen can
    // learn of them just by reading again.
    other_desk_sets_mobile(id, "2222222222");
    database::save_workdone(WorkDone{.patient_id = id, .work_date = "2026-12-02", .fees = 400});

    read_off_the_gui_thread([&] { screen._reread_in_view(); }, [&] { return screen._reading(); });
    // The mobile was untouched on screen and takes the other desk's value, while the history keeps
    // the text typed since the load. Fees are added up from both visits: 300 + 400 = 700.
    EXPECT_EQ(screen.h_mobile->text(), "2222222222");
    EXPECT_EQ(screen.h_history->text(), "typed here");
    EXPECT_EQ(screen.work_table->rowCount(), 2);
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 700");
    EXPECT_TRUE(dialogs::testing::shown().empty());
}

TEST_F(SlowServerTest, AnAnswerOlderThanTheFileOnViewIsDropped) {
    const qint64 asha = register_patient("Asha", "1111111111");
    const qint64 ravi = register_patient("Ravi", "3333333333");
    database::save_workdone(WorkDone{.patient_id = asha, .work_date = "2026-12-01", .fees = 300});
    PatientScreen screen;
    screen.load_patient(asha);
    // The delay begins after Asha's file is loaded, so it is her second reading that is still
    // under way when Ravi's file opens.
    slow();
    screen._reread_in_view();   // Asha's reading is on its way...
    screen.load_patient(ravi);  // ...when the desk opens Ravi's file
    // Waits on the class-wide count and not on this screen's own state, so that the overtaken
    // reading has finished too. Checking earlier would prove nothing, as Asha's answer could still
    // arrive.
    ASSERT_EVENTUALLY(!PatientScreen::_readings_busy());
    EXPECT_EQ(screen.h_name->text(), "Ravi");
    EXPECT_EQ(screen.h_mobile->text(), "3333333333");
    // Asha has one visit and Ravi none, so a single row here would mean that her answer had
    // reached his file.
    EXPECT_EQ(screen.work_table->rowCount(), 0);
}

TEST_F(SlowServerTest, TheBookReadsItsDayAgainOffTheGuiThread) {
    AppointmentBook book;
    book.show_day(calendar::today());
    EXPECT_TRUE(booked_ids(book.grid).empty());
    // Stored directly after the day was drawn, so the grid stays empty until it reads again. The
    // start is in minutes from midnight: 10 * 60 = 600 is ten o'clock.
    const qint64 booked = appointments::save(Appointment{
        .name = "Asha", .mobile = "9876543210", .date = calendar::today(), .start = 10 * 60, .chair = 1});

    read_off_the_gui_thread([&] { book.reread_in_view(); }, [&] { return book._reading(); });
    EXPECT_EQ(booked_ids(book.grid), std::set<qint64>{booked});

    // A day shown meanwhile is not replaced by an older reading's answer.
    book.reread_in_view();
    // The booking is on today alone. If today's late answer were drawn over tomorrow, its id would
    // turn up in a grid that must be empty.
    book.show_day(calendar::today().addDays(1));
    ASSERT_EVENTUALLY(!AppointmentBook::_readings_busy());
    EXPECT_EQ(book.day(), calendar::today().addDays(1));
    EXPECT_TRUE(booked_ids(book.grid).empty());
}

TEST_F(SlowServerTest, ASaveShowsThatItIsSavingTakesNoInputMeanwhileAndStoresOnce) {
    const qint64 id = register_patient("Asha", "1111111111");
    PatientScreen screen;
    // The screen is given a size and shown because the case clicks a button with the mouse further
    // down.
    screen.resize(1200, 700);
    screen.show();
    screen.load_patient(id);
    slow();

    // The header's save.
    int notes = waiting::testing::notes_shown();
    screen.h_mobile->setText("2222222222");
    const Ticks ticks;
    // The call returns once the save is done, yet the ticks must grow meanwhile: it has to keep
    // the event loop turning while it waits. The stored value can therefore be checked right after
    // it.
    EXPECT_TRUE(screen._save_header_changes());
    EXPECT_GT(waiting::testing::notes_shown(), notes) << "no note while the save waited";
    EXPECT_GE(ticks.count(), 3) << "the event loop was held while the server saved";
    EXPECT_EQ(database::get_patient(id)->text("mobile"), "2222222222");
    EXPECT_EQ(screen.h_mobile->text(), "2222222222");

    // A visit, with a second click on "+ Add Record" while the first is saved.
    notes = waiting::testing::notes_shown();
    QPushButton* add = button(&screen, "+ Add Record");
    ASSERT_TRUE(add);
    screen.new_fees->setText("500");
    bool clicked = false;
    // Armed before the first click, because mouseClick returns only when the click has been
    // handled. The timer can fire while that handler is still waiting for the server.
    QTimer::singleShot(100, &screen, [&] {
        QTest::mouseClick(add, Qt::LeftButton);
        clicked = true;
    });
    QTest::mouseClick(add, Qt::LeftButton);
    // Without this wait the case could count the visits before the second click had happened, and
    // a single visit would prove nothing.
    ASSERT_EVENTUALLY(clicked);
    EXPECT_GT(waiting::testing::notes_shown(), notes);
    EXPECT_EQ(database::get_workdone(id).size(), 1u);
    EXPECT_EQ(screen.work_table->rowCount(), 1);
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 500");
    EXPECT_TRUE(dialogs::testing::shown().empty());
}

TEST_F(SlowServerTest, ABookingShowsThatItIsSavingAndIsStoredOnce) {
    AppointmentDialog dialog(appointment_dialog::new_entry(calendar::today()));
    dialog.f_patient->setText("Ravi");
    dialog.f_mobile->setText("9000000001");
    dialog.f_time->setTime(QTime(10, 0));
    // Turned on after the fields are filled, so the wait belongs to the save. The note counter is
    // compared with its value just before, since it is not reset here.
    slow();
    const int notes = waiting::testing::notes_shown();
    dialog._save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_GT(waiting::testing::notes_shown(), notes);
    const auto day = appointments::day(calendar::today());
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].name, "Ravi");
    EXPECT_EQ(day[0].start, 10 * 60);
}

TEST_F(SlowServerTest, TheDocumentsTheBookingAndTheRemindersWaitOffTheGuiThreadAndLandOnce) {
    const qint64 id = register_patient("Asha", "9876543210");
    // The two visits leave 1000 - 600 = 400 and 500 - 100 = 400 unpaid, which is the balance of
    // 800 the receipts must show.
    const qint64 first = database::save_workdone(
        WorkDone{.patient_id = id, .work_date = "2026-12-01", .fees = 1000, .paid = 600});
    const qint64 second = database::save_workdone(
        WorkDone{.patient_id = id, .work_date = "2026-12-02", .fees = 500, .paid = 100});
    const PrescriptionLines lines{{"Amoxicillin 500", "1 tab", "Thrice a day", "5"}};
    allowances::save_lines(first, lines, {});
    appointments::save(Appointment{.patient_id = id,
                                   .name = "Asha",
                                   .mobile = "9876543210",
                                   .date = calendar::today().addDays(1),
                                   .start = 10 * 60,
                                   .chair = 1});
    // The rows the dialogs are given are read before the delay starts, so the ticks of a case come
    // from the dialog's own questions to the server.
    const Row patient = *database::get_patient(id);
    const Rows visits = database::get_workdone(id);
    // Found by its id, so the case does not depend on the order in which the visits are returned.
    const Row prescribed =
        *std::find_if(visits.begin(), visits.end(), [&](const Row& v) { return v.integer("id") == first; });
    const qint64 balance = database::get_patient_summary(id).integer("balance");
    ASSERT_EQ(balance, 800);
    std::vector<QUrl> opened;
    // Collects the links instead of opening them, and returns true as if each had opened. It
    // refers to a local vector, so it is taken out again before the case ends.
    reminders::testing::set_url_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QWidget window;  // the window the dialogs open over

    slow();
    run_waiting({
        {"a receipt's balance",
         [&] {
             // Held by shared_ptr because the check must outlive this lambda with the dialog in
             // it, and std::function accepts only what can be copied, which rules out a
             // unique_ptr.
             auto d = std::make_shared<ReceiptDialog>(patient, visits[0], &window);
             return [d, balance] { EXPECT_EQ(d->_balance, balance); };
         }},
        {"the receipt of several visits and its number",
         [&] {
             auto d = std::make_shared<VisitsReceiptDialog>(patient, visits,
                                                            std::vector<qint64>{first, second}, &window);
             // The number is asked for inside the timed call and again in the check. Both must be
             // C1: asking twice may not use up a second number.
             const QString number = d->_number();
             return [d, number] {
                 EXPECT_TRUE(d->preview->toPlainText().contains("Balance due: \u20B9 800"));
                 EXPECT_EQ(number, "C1");
                 EXPECT_EQ(d->_number(), "C1") << "the number was given twice";
             };
         }},
        {"the prescription's opening",
         [&] {
             auto d = std::make_shared<PrescriptionDialog>(patient, prescribed, &window);
             return [d, lines] { EXPECT_EQ(d->_stored, lines); };
         }},
        {"a booking from the patient file",
         [&] {
             // Just the patient's id is passed in, so the name and the mobile in the entry have to
             // come from the server.
             auto a =
                 std::make_shared<Appointment>(appointment_dialog::new_entry(calendar::today(), id, &window));
             return [a, id] {
                 EXPECT_EQ(a->patient_id, id);
                 EXPECT_EQ(a->name, "Asha");
                 EXPECT_EQ(a->mobile, "9876543210");
             };
         }},
        {"the reminders and one marked sent",
         [&] {
             auto d = std::make_shared<SendRemindersDialog>(&window);
             // Tomorrow's booking is the one reminder listed. Opening it must yield one link and
             // mark its row as sent.
             d->_open_whatsapp();
             return [d, &opened] {
                 ASSERT_EQ(d->table->rowCount(), 1);
                 EXPECT_EQ(d->table->item(0, 1)->text(), "Asha");
                 EXPECT_TRUE(d->table->item(0, 3)->text().startsWith("Sent "));
                 EXPECT_EQ(opened.size(), 1u);
             };
         }},
    });
    reminders::testing::set_url_opener({});
    EXPECT_TRUE(dialogs::testing::shown().empty());
}

TEST_F(SlowServerTest, TheStaffAndTheLogsReadAndSaveOffTheGuiThread) {
    // Declared first and so destroyed last, after the window and also when an assertion ends the
    // case early. Sign-in state left on would carry over into the next test.
    struct SignInOff {
        ~SignInOff() {
            staff::set_signed_in(std::nullopt);
            staff::set_sign_in_required(false);
            staff_store::testing::set_fast_hash(false);
        }
    } const off;
    // Set before turn_on and add, so that it is in force for both passwords stored here.
    staff_store::testing::set_fast_hash(true);
    const staff_store::TurnedOn on = staff_store::turn_on("Dr Rao", "rao clinic 1");
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);
    const qint64 meena = staff_store::add("Meena", staff::Role::receptionist, "meena desk 1");
    QWidget window;

    slow();
    run_waiting({
        {"the Access Log's staff",
         [&] {
             auto d = std::make_shared<AccessLogDialog>(&window);
             // Two members are stored, Dr Rao and Meena, so the box holds one entry besides the
             // people. The Change Log's box below is counted the same way.
             return [d] { EXPECT_EQ(d->f_person->count(), 3); };
         }},
        {"the Change Log's staff",
         [&] {
             auto d = std::make_shared<ChangeLogDialog>(&window);
             return [d] { EXPECT_EQ(d->by_person->count(), 3); };
         }},
        {"the staff screen's list",
         [&] {
             auto d = std::make_shared<StaffDialog>(&window);
             return [d] {
                 EXPECT_EQ(d->pages->currentIndex(), 1);
                 EXPECT_EQ(d->table->rowCount(), 2);
             };
         }},
        {"the lock date and a person deactivated",
         [&] {
             auto d = std::make_shared<StaffDialog>(&window);
             d->f_lock_kind->setCurrentIndex(2);
             d->f_lock_days->setValue(30);
             d->_set_lock();
             // The row is looked up by name, as the order of the list is not relied on, and
             // selected because _deactivate takes no argument to say whom it means.
             for (int r = 0; r < d->table->rowCount(); ++r)
                 if (d->table->item(r, 0)->text() == "Meena") d->table->selectRow(r);
             // The answer is queued before the call because _deactivate asks for confirmation and
             // does not return until it has one.
             dialogs::testing::queue_button(QMessageBox::Yes);
             d->_deactivate();
             return [d, meena] {
                 EXPECT_EQ(staff_store::lock_rule().days, 30);
                 // Read from the store and not from the dialog, so this shows that the change was
                 // saved. A deactivated member keeps her record and is marked inactive.
                 for (const staff_store::Member& m : staff_store::members())
                     if (m.id == meena) {
                         EXPECT_FALSE(m.active);
                     }
                 EXPECT_TRUE(d->lbl_lock->text().startsWith("Changes to visits dated before"));
             };
         }},
    });
}
