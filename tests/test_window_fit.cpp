// Every window and dialog on the desk's screen: 1366 by 768 less the
// taskbar's 40 (the test's screen, tests/data/screen_1366x728.json), with a
// window manager's frame around each. Each opens inside that area, at no
// less than its layout needs, so nothing is cut off.
#include "core/appointments/appointment.h"
#include "core/chart/selection.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/clinic_hours_dialog.h"
#include "ui/appointments/recall_dialog.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/appointments/send_reminders_dialog.h"
#include "ui/appointments/walk_in_dialog.h"
#include "ui/backup_dialog.h"
#include "ui/chart/chart_window.h"
#include "ui/chart/finding_dialog.h"
#include "ui/chart/plan_dialog.h"
#include "ui/chart/price_list_dialog.h"
#include "ui/chart/tooth_chart.h"
#include "ui/chart/tooth_widget.h"
#include "ui/chart/visit_link_dialog.h"
#include "ui/documents/letterhead_dialog.h"
#include "ui/documents/medicine_names_dialog.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/documents/receipt_dialog.h"
#include "ui/documents/visits_receipt_dialog.h"
#include "ui/import_dialog.h"
#include "ui/keyboard_help.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"
#include "ui/screens/alerts_dialog.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/screens/details_dialog.h"
#include "ui/screens/merge_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/server_dialog.h"
#include "ui/setup_dialog.h"
#include "ui/staff/access_log_dialog.h"
#include "ui/staff/member_dialog.h"
#include "ui/staff/recovery.h"
#include "ui/staff/sign_in_box.h"
#include "ui/staff/staff_dialog.h"
#include "ui/styles.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds windows on top of one saved patient and visit, shows them, and compares their geometry
// with the screen's free area and with the least size their layouts ask for. The fixture puts the
// program's stylesheet and screen_fit on the application, so sizes are measured with both in
// effect. expect_fits does the measuring for the restored main window and for the whole table of
// dialogs, while the main window's pages are checked apart. The last two tests cover tooltips on
// long values and teeth that scale with the chart window.
const QSize DESK(1366, 728);

std::string text(const QSize& s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}
// Gives position and size for failure messages, for instance "10,20 300x200"; the size part comes
// from the QSize overload.
std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + text(r.size());
}

// Every test starts with one patient, whose long name is the value the tooltip test looks for
// whole, and one visit of that patient. The dialogs that need a record take theirs from pid, visit
// and the two row helpers.
class WindowFitTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The fixture is built anew for each test, but qApp is shared by all of them. The static
        // flag keeps the stylesheet and screen_fit from being installed again for every test.
        static bool installed = false;
        if (!installed) {
            qApp->setStyleSheet(STYLESHEET);
            screen_fit::install(*qApp);
            installed = true;
        }
        dialogs::testing::enable();
        // The patient goes in first because the visit below stores the returned id as its
        // patient_id.
        pid = database::save_patient(Patient{.name = "Asha Venkataraman Subramaniam",
                                             .dob = "1990-08-20",
                                             .sex = "Female",
                                             .mobile = "9876543210"});
        visit = database::save_workdone(WorkDone{.patient_id = pid,
                                                 .work_date = "2024-05-20",
                                                 .work_time = "10:30",
                                                 .notes = "Extraction 36",
                                                 .fees = 1500,
                                                 .paid = 1000});
    }
    void TearDown() override { dialogs::testing::disable(); }

    // A child's chart shows the primary teeth too, once read.
    std::unique_ptr<ChartWindow> child_chart() const {
        const qint64 child = database::save_patient(Patient{.name = "Ravi", .dob = "2020-01-01"});
        auto window = std::make_unique<ChartWindow>(child);
        // The spy is connected before the event loop runs again, and wait() then runs the loop
        // until the signal arrives or its time limit passes. A signal sent from inside the
        // constructor would be missed here.
        QSignalSpy loaded(window.get(), &ChartWindow::loaded);
        EXPECT_TRUE(loaded.wait());
        EXPECT_TRUE(window->chart->primary_shown());
        return window;
    }

    // The result is dereferenced without a check, so pid must belong to a saved patient, as it
    // does after SetUp.
    Row patient() const { return *database::get_patient(pid); }
    // front() needs at least one visit in the list; SetUp saves one for this patient.
    Row visit_row() const { return database::get_workdone(pid).front(); }

    qint64 pid = 0;
    qint64 visit = 0;
};

// Shows the window as it opens at the desk and checks that it fits and is not squeezed.
void expect_fits(QWidget& window, const char* name) {
    // Adds the window's name to each failure below, which is how a failure in the table loop can
    // be traced to its dialog.
    SCOPED_TRACE(name);
    window.show();
    // An ASSERT in a helper returns from the helper alone. A window that fails here skips its
    // remaining checks, and the caller carries on with the next one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Handles events still queued after the window is exposed, so late layout or placement changes
    // are in before anything is measured.
    QCoreApplication::processEvents();
    const QRect free = window.screen()->availableGeometry();
    // The limits below mean something only on the expected screen, so another screen size ends the
    // check at once.
    ASSERT_EQ(free.size(), DESK) << "the test's screen";
    // width() and height() leave out the window manager's frame, so the frame's share is taken off
    // the free area before comparing.
    const QSize room = free.size() - screen_fit::FRAME;
    EXPECT_LE(window.width(), room.width()) << "opened wider than the screen";
    EXPECT_LE(window.height(), room.height()) << "opened taller than the screen";
    // Size alone is not enough: a window small enough for the screen can still be placed partly
    // off it. frameGeometry() covers the position and the frame as well.
    EXPECT_TRUE(free.contains(window.frameGeometry()))
        << text(window.frameGeometry()) << " outside " << text(free);
    // What the layout needs must be there: a window below it cuts its widgets off.
    const QSize needs = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(needs.width(), window.width()) << "needs " << text(needs);
    EXPECT_LE(needs.height(), window.height()) << "needs " << text(needs);
    window.close();
}

TEST_F(WindowFitTest, MainWindowAndItsPages) {
    MainWindow window;
    window.showMaximized();
    for (int page = 0; page < window.stack->count(); ++page) {
        SCOPED_TRACE(page);
        // Page 1 is measured with a patient opened in it, so the values on display count towards
        // its needs. The index is set afterwards, which makes the measured page the loop's own
        // whichever page open_patient leaves in front.
        if (page == 1) window.open_patient(pid);
        window.stack->setCurrentIndex(page);
        const QSize needs = window.minimumSizeHint();
        // Here it is the least size that is compared, not the actual one, since a maximized window
        // takes its size from the screen. The limits are 1366 in width and 728 - 30 = 698 in
        // height.
        EXPECT_LE(needs.width(), DESK.width()) << text(needs);
        EXPECT_LE(needs.height(), DESK.height() - 30) << text(needs);
    }
    // expect_fits is about the size a window opens at, so the maximized state has to be left
    // first.
    window.showNormal();
    expect_fits(window, "main window restored");
}

TEST_F(WindowFitTest, EveryDialogAndWindow) {
    // The table holds functions rather than windows, so each window is built only when its turn
    // comes. Entries that need the saved patient or visit capture this; the others stand without
    // one. Each result is handed over as a QWidget pointer, so a new dialog needs just a name and
    // a function here.
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> windows[] = {
        {"setup", [] { return std::make_unique<SetupDialog>(); }},
        {"import", [] { return std::make_unique<ImportDialog>(); }},
        {"backup", [] { return std::make_unique<BackupDialog>(); }},
        {"server", [] { return std::make_unique<ServerDialog>(); }},
        {"reports", [] { return std::make_unique<ReportDialog>(); }},
        {"change log", [] { return std::make_unique<ChangeLogDialog>(); }},
        {"alerts", [this] { return std::make_unique<AlertsDialog>(pid, QStringLiteral("Asha")); }},
        {"recall list", [] { return std::make_unique<RecallDialog>(); }},
        {"clinic hours", [] { return std::make_unique<ClinicHoursDialog>(); }},
        {"reminder",
         [] {
             return std::make_unique<ReminderDialog>(QStringLiteral("Send Reminder"), QStringLiteral("Asha"),
                                                     QStringLiteral("9876543210"),
                                                     QStringLiteral("Dear Asha"));
         }},
        {"appointment",
         [this] {
             return std::make_unique<AppointmentDialog>(
                 appointment_dialog::new_entry(QDate::currentDate(), pid));
         }},
        {"walk-in", [] { return std::make_unique<WalkInDialog>(); }},
        {"chart", [this] { return std::make_unique<ChartWindow>(pid); }},
        {"chart of a child, primary teeth shown", [this] { return child_chart(); }},
        {"finding",
         [] {
             return std::make_unique<FindingDialog>(std::vector<int>{16, 17}, QString());
         }},
        {"plan", [] { return std::make_unique<PlanDialog>(ChartSelection{}, 1); }},
        {"price list", [] { return std::make_unique<PriceListDialog>(); }},
        {"letterhead", [] { return std::make_unique<LetterheadDialog>(); }},
        {"prescription", [this] { return std::make_unique<PrescriptionDialog>(patient(), visit_row()); }},
        {"receipt", [this] { return std::make_unique<ReceiptDialog>(patient(), visit_row()); }},
        {"receipt of several visits",
         [this] {
             return std::make_unique<VisitsReceiptDialog>(patient(), database::get_workdone(pid),
                                                          std::vector<qint64>{visit});
         }},
        {"staff", [] { return std::make_unique<StaffDialog>(nullptr); }},
        {"access log", [] { return std::make_unique<AccessLogDialog>(); }},
        {"sign in", [] { return std::make_unique<SignInBox>(nullptr, SignInBox::Mode::at_start); }},
        {"recovery code", [] { return std::make_unique<RecoveryDialog>(nullptr); }},
        {"member", [] { return std::make_unique<MemberDialog>(nullptr, true); }},
        {"new password",
         [] {
             return std::make_unique<NewPasswordDialog>(nullptr, QStringLiteral("New Password"),
                                                        QStringLiteral("Choose a password."), true);
         }},
        {"merge", [this] { return std::make_unique<MergeDialog>(pid, QStringLiteral("Asha")); }},
        {"correct details", [this] { return std::make_unique<DetailsDialog>(patient()); }},
        {"link to a visit",
         [this] {
             return std::make_unique<VisitLinkDialog>(QStringLiteral("Filling 16"),
                                                      database::get_workdone(pid));
         }},
        {"medicine names", [] { return std::make_unique<MedicineNamesDialog>(); }},
        {"send reminders", [] { return std::make_unique<SendRemindersDialog>(); }},
        {"keyboard shortcuts", [] { return std::make_unique<KeyboardHelpDialog>(); }},
    };
    for (const auto& [name, make] : windows) {
        // The window belongs to this one round of the loop and is destroyed at its end, before the
        // next one is built.
        auto window = make();
        expect_fits(*window, name);
    }
}

// Where a fixed width cuts a value, the value shows whole as its tooltip.
TEST_F(WindowFitTest, CutValuesShowWholeInTheirTooltips) {
    MainWindow window;
    window.show();
    const QString name = QStringLiteral("Asha Venkataraman Subramaniam");
    const QTableWidget* list = window.search_screen->table;
    // The one row is the patient from SetUp. The test must stop here if it is missing, because
    // item() returns null for a row that does not exist and the next lines dereference it.
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 2)->toolTip(), name);
    EXPECT_EQ(list->item(0, 5)->toolTip(), QStringLiteral("9876543210"));
    // The patient screen's labels are checked only after this call, which puts the patient into
    // them.
    window.open_patient(pid);
    EXPECT_EQ(window.patient_screen->h_name->toolTip(), name);
    EXPECT_EQ(window.patient_screen->h_mobile->toolTip(), QStringLiteral("9876543210"));
}

// On a larger screen the chart, the dentist's main view, grows: its teeth
// with it, and back to their first size on the desk's screen.
TEST_F(WindowFitTest, ChartTeethGrowWithTheWindow) {
    ChartWindow window(pid);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(window.chart->scale(), 1);
    // The tooth's width at the opening size is the baseline for both the growth and the return
    // below.
    const int small = window.chart->tooth(11)->width();
    window.resize(1900, 1020);
    // The new scale may arrive only after further events, so the check is repeated until it holds.
    // The width is read after that, not straight after resize().
    ASSERT_EVENTUALLY(window.chart->scale() > 1.3);
    // Whole-number arithmetic for a fifth more: a tooth 50 wide must become wider than 60. That is
    // less than the 1.3 asked of the scale, which leaves room for rounding.
    EXPECT_GT(window.chart->tooth(11)->width(), small * 12 / 10);
    // Growing must not push teeth out of the chart, so the rectangle of tooth 48 has to lie wholly
    // inside it.
    EXPECT_TRUE(window.chart->rect().contains(window.chart->tooth(48)->geometry()));
    // This is 16 narrower and 40 lower than DESK. The width must come back to exactly the first
    // value, so no growth or rounding may be left over from the larger size.
    window.resize(1350, 688);
    EXPECT_EVENTUALLY_EQ(window.chart->tooth(11)->width(), small);
}

}  // namespace
