// Tab through every dialog of the program, as a person at the desk does: the
// focus follows the fields top to bottom (left to right within a row),
// reaches every control and leaves every multi-line field.
#include "core/calendar.h"
#include "core/chart/selection.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/clinic_hours_dialog.h"
#include "ui/appointments/recall_dialog.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/appointments/walk_in_dialog.h"
#include "ui/backup_dialog.h"
#include "ui/chart/finding_dialog.h"
#include "ui/chart/plan_dialog.h"
#include "ui/chart/price_list_dialog.h"
#include "ui/chart/visit_link_dialog.h"
#include "ui/documents/letterhead_dialog.h"
#include "ui/documents/medicine_names_dialog.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/documents/receipt_dialog.h"
#include "ui/import_dialog.h"
#include "ui/screens/alerts_dialog.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/screens/details_dialog.h"
#include "ui/screens/merge_dialog.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/server_dialog.h"
#include "ui/setup_dialog.h"
#include "ui/staff/access_log_dialog.h"
#include "ui/staff/member_dialog.h"
#include "ui/staff/recovery.h"
#include "ui/staff/sign_in_box.h"
#include "ui/staff/staff_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What a person hears for a control: its accessible name, else its text or object name.
QString name_of(const QWidget* w) {
    // The focus may be on nothing, and value(0) of an empty list gives null as well, so null needs
    // a name for the failure texts.
    if (!w) return QStringLiteral("(none)");
    if (!w->accessibleName().isEmpty()) return w->accessibleName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) return b->text();
    if (!w->objectName().isEmpty()) return w->objectName();
    // The class name is the last resort, so that a failure still points to some control.
    return QString::fromLatin1(w->metaObject()->className());
}

// Gives the widget's rectangle in the window's coordinates, so controls in different group boxes
// can be compared. The window must be an ancestor of the widget, as mapTo requires.
QRect place(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// b comes after a when it lies below a, beside it to its right, or (a list in
// columns, read down each) at the top of the next column of the same box.
bool reads_after(const QWidget* a, const QWidget* b, const QWidget* window) {
    // Neighbours may overlap by this many pixels. With a from 10 to 33, b counts as below it from
    // a top of 29.
    constexpr int slack = 4;
    const QRect x = place(a, window), y = place(b, window);
    if (y.top() >= x.bottom() - slack) return true;
    // Here b starts too high to be below a. If their heights overlap they share a row, and b has
    // to start to the right of a's end.
    const bool same_row = y.top() < x.bottom() && x.top() < y.bottom();
    if (same_row) return y.left() >= x.right() - slack;
    // What is left is a b wholly above a. That is accepted only as the head of the next column, in
    // the same parent and to the right; elsewhere it would be a jump back up.
    return a->parentWidget() == b->parentWidget() && y.left() >= x.right() - slack;
}

// The controls Tab can reach: shown, enabled, taking focus by Tab, none through another.
QList<QWidget*> tab_stops(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Leaves out widgets that belong to another window, such as a popup, and those on a page
        // that is not showing. isVisibleTo asks about the parents up to this window.
        if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled()) continue;
        // StrongFocus and WheelFocus include the TabFocus bit. A widget with a focus proxy passes
        // the focus on, and the proxy is listed for itself if Tab reaches it.
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        out << w;
    }
    return out;
}

// Presses Tab from the first control until the focus comes back; the controls in the order reached.
QList<QWidget*> walk(QString* stuck) {
    // With no focus at the start the loop does not run at all, and the walk is reported as having
    // no way back.
    QList<QWidget*> order;
    QWidget* start = QApplication::focusWidget();
    QWidget* at = start;
    int in_place = 0;
    // The limit ends a walk caught in a smaller ring that never returns to the first control.
    for (int presses = 0; at && presses < 400; ++presses) {
        // A control that keeps the focus for several presses, such as a table going through its
        // cells, is listed once.
        if (order.isEmpty() || order.back() != at) order << at;
        QTest::keyClick(at, Qt::Key_Tab);
        // A multi-line field (but the visit notes' own editor) hands Tab on, never keeps it.
        if (const auto* text = qobject_cast<QTextEdit*>(at)) {
            EXPECT_FALSE(text->toPlainText().contains('\t')) << name_of(at).toStdString();
        }
        if (const auto* text = qobject_cast<QPlainTextEdit*>(at)) {
            EXPECT_FALSE(text->toPlainText().contains('\t')) << name_of(at).toStdString();
        }
        QWidget* next = QApplication::focusWidget();
        // A table moves from cell to cell first and a date from day to month to
        // year; they leave after their last.
        const bool steps_inside = qobject_cast<QAbstractItemView*>(at) || qobject_cast<QDateTimeEdit*>(at);
        // Counts the presses in a row that left the focus where it was; any move to another
        // control sets it back to 0.
        in_place = next == at ? in_place + 1 : 0;
        // An ordinary control is stuck at the first Tab that does not leave it. A table or a date
        // may use 60 presses for its own cells or sections and is stuck at the 61st.
        if (in_place > (steps_inside ? 60 : 0)) {
            *stuck = name_of(at);
            return order;
        }
        // Back at the first control the ring is closed. The second condition matters when that
        // control is a table: stepping through its cells also leaves next equal to start, but the
        // walk has not begun to go round yet.
        if (next == start && next != at) return order;
        at = next;
    }
    *stuck = QStringLiteral("no way back to the first control");
    return order;
}

// One window to walk through. The window is built by a function and not stored, so it comes into
// being in its own turn, after the patient exists, and is gone before the next one.
struct Case {
    const char* dialog;
    std::function<std::unique_ptr<QWidget>(qint64 patient)> make;
    // The first controls in order, as the desk names them.
    QStringList first;
    // Where the focus starts when it is not the topmost control (the book's grid, say).
    const char* starts_at = nullptr;
};

// Gives the dialogs a patient, a visit and a fixed day, so those that list or need records have
// something to show.
class FocusOrder : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The day is pinned to that of the visit, so what the dialogs show does not depend on when
        // the test runs.
        calendar::testing::set_today(QDate(2026, 3, 2));
        pid = database::save_patient(
            Patient{.name = QStringLiteral("Asha Rao"), .mobile = QStringLiteral("98765 43210")});
        visit = database::save_workdone(WorkDone{.patient_id = pid,
                                                 .work_date = QStringLiteral("2026-03-02"),
                                                 .notes = QStringLiteral("Scaling"),
                                                 .fees = 500,
                                                 .paid = 500});
    }
    // The pinned day is shared by the whole process, so it is lifted here and does not carry over
    // into other tests.
    void TearDown() override { calendar::testing::set_today(std::nullopt); }
    qint64 pid = 0;
    qint64 visit = 0;
};

// Finds the stored visit by id, as the dialogs take a whole row. An id that is not among the
// patient's visits gives an empty Row.
Row visit_of(qint64 pid, qint64 id) {
    for (const Row& r : database::get_workdone(pid))
        if (r.integer(QStringLiteral("id")) == id) return r;
    return {};
}

// Builds a dialog of type T but returns it as a QWidget, so the factories share one return type.
// Deleting it through that type is right because QWidget's destructor is virtual.
template <class T, class... Args>
std::unique_ptr<QWidget> make(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...);
}

}  // namespace

TEST_F(FocusOrder, TabFollowsTheFieldsOfEveryDialog) {
    // The plan dialog needs a selection to plan for; its factory keeps a copy of this one with
    // tooth 36 in it.
    ChartSelection teeth;
    teeth.click(36, std::nullopt, false);
    // The factories capture this local copy, since a member of the fixture cannot be captured by
    // name.
    const qint64 v = visit;
    // An empty list of first controls skips the check by name; order, reach and starting point are
    // tested for those windows too.
    const std::vector<Case> cases = {
        {"New Appointment",
         [](qint64) { return make<AppointmentDialog>(appointment_dialog::new_entry(QDate(2026, 3, 2))); },
         {"Patient", "Mobile", "Date", "Time", "Minutes", "Chair", "Reason", "Note"}},
        {"Add Walk-in", [](qint64) { return make<WalkInDialog>(); }, {"Patient", "Mobile", "Reason"}},
        {"Clinic Hours", [](qint64) { return make<ClinicHoursDialog>(); }, {}},
        {"Recall List", [](qint64) { return make<RecallDialog>(); }, {}},
        {"Send Reminder",
         [](qint64) {
             return make<ReminderDialog>(QStringLiteral("Send Reminder"), QStringLiteral("Asha Rao"),
                                         QStringLiteral("98765 43210"), QStringLiteral("See you."));
         },
         {}},
        {"Add Finding",
         [](qint64) { return make<FindingDialog>(std::vector<int>{36}, QStringLiteral("O")); },
         {}},
        {"Plan Treatment", [teeth](qint64) { return make<PlanDialog>(teeth, 1); }, {}},
        {"Price List", [](qint64) { return make<PriceListDialog>(); }, {}},
        {"Letterhead", [](qint64) { return make<LetterheadDialog>(); }, {}},
        {"Prescription",
         [v](qint64 p) { return make<PrescriptionDialog>(*database::get_patient(p), visit_of(p, v)); },
         {}},
        {"Receipt",
         [v](qint64 p) { return make<ReceiptDialog>(*database::get_patient(p), visit_of(p, v)); },
         {}},
        {"Alerts", [](qint64 p) { return make<AlertsDialog>(p, QStringLiteral("Asha Rao")); }, {}},
        {"Change Log", [](qint64) { return make<ChangeLogDialog>(); }, {}},
        {"Reports", [](qint64) { return make<ReportDialog>(); }, {}},
        {"Backups", [](qint64) { return make<BackupDialog>(); }, {}},
        {"Import", [](qint64) { return make<ImportDialog>(); }, {}},
        {"Database Server", [](qint64) { return make<ServerDialog>(); }, {}},
        {"Setup", [](qint64) { return make<SetupDialog>(); }, {}},
        {"Correct Details", [](qint64 p) { return make<DetailsDialog>(*database::get_patient(p)); }, {}},
        {"Merge Into", [](qint64 p) { return make<MergeDialog>(p, QStringLiteral("Asha Rao")); }, {}},
        {"Link to a Visit",
         [](qint64 p) {
             return make<VisitLinkDialog>(QStringLiteral("Extraction 48"), database::get_workdone(p));
         },
         {}},
        {"Medicine Names", [](qint64) { return make<MedicineNamesDialog>(); }, {}},
        {"Staff and Sign-In", [](qint64) { return make<StaffDialog>(nullptr); }, {}},
        {"Add Staff Member", [](qint64) { return make<MemberDialog>(nullptr, true); }, {}},
        {"New Password",
         [](qint64) {
             return make<NewPasswordDialog>(nullptr, QStringLiteral("Reset Password"), QStringLiteral("x"),
                                            true);
         },
         {}},
        {"Sign In", [](qint64) { return make<SignInBox>(nullptr, SignInBox::Mode::at_start); }, {}},
        {"Use Recovery Code", [](qint64) { return make<RecoveryDialog>(nullptr); }, {}},
        {"Access Log", [](qint64) { return make<AccessLogDialog>(); }, {}},
        {"Registration", [](qint64) { return make<SearchScreen>(); }, {}},
        {"Appointment Book", [](qint64) { return make<AppointmentBook>(); }, {}, "Appointments"},

    };
    for (const Case& c : cases) {
        // Adds the dialog's name to the failures inside the loop, which otherwise all come from
        // the same few lines.
        SCOPED_TRACE(c.dialog);
        const std::unique_ptr<QWidget> window = c.make(pid);
        // Takes the size the window asks for, but no less than its minimum, since the order is
        // judged from where the controls are laid out.
        window->resize(window->sizeHint().expandedTo(window->minimumSize()));
        window->show();
        window->activateWindow();
        // QApplication has a focus widget only while one of its windows is active, so the walk
        // cannot begin before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A window that gives the focus to none of its controls gets it on the first one found, so
        // the walk has a place to start.
        if (!QApplication::focusWidget() && !tab_stops(window.get()).isEmpty())
            tab_stops(window.get()).front()->setFocus(Qt::TabFocusReason);
        QString stuck;
        const QList<QWidget*> order = walk(&stuck);
        EXPECT_TRUE(stuck.isEmpty()) << "Tab stays in " << stuck.toStdString();

        // The names are taken in the order walked, from the control that had the focus, before the
        // copy is turned round below.
        QStringList names;
        for (const QWidget* w : order) names << name_of(w);
        if (qEnvironmentVariableIsSet("FOCUS_ORDER_PRINT")) qInfo() << c.dialog << names;
        // The chain is a ring: read it from its topmost control.
        QList<QWidget*> ring = order;
        // Compares the top edges first and the left edges on a tie, so of two controls starting at
        // the same height the left one wins.
        const auto top = std::min_element(ring.begin(), ring.end(), [&](QWidget* a, QWidget* b) {
            const QRect x = place(a, window.get()), y = place(b, window.get());
            return std::pair(x.top(), x.left()) < std::pair(y.top(), y.left());
        });
        // If the walk gave C, D, A, B and A is topmost, the ring now reads A, B, C, D. The
        // neighbours stay the same, so a window may start in the middle without its order looking
        // wrong.
        std::rotate(ring.begin(), top, ring.end());
        if (!c.first.isEmpty()) {
            EXPECT_EQ(names.mid(0, c.first.size()), c.first);
        }
        // The focus has to start on the topmost control, unless the case names another, as the
        // book does with its grid.
        EXPECT_EQ(name_of(order.value(0)),
                  c.starts_at ? QString::fromLatin1(c.starts_at) : name_of(ring.value(0)))
            << "the first field has the focus";
        // Compares neighbours from the top down. The step from the last control back to the first
        // is left out, as it has to go up.
        for (qsizetype i = 1; i < ring.size(); ++i)
            EXPECT_TRUE(reads_after(ring[i - 1], ring[i], window.get()))
                << "Tab goes from " << name_of(ring[i - 1]).toStdString() << " up to "
                << name_of(ring[i]).toStdString();
        // The walk shows only what Tab reaches, so the controls that should take the focus are
        // listed separately and each one missing from the walk is named.
        for (QWidget* w : tab_stops(window.get()))
            EXPECT_TRUE(order.contains(w)) << "Tab never reaches " << name_of(w).toStdString();
        window->close();
    }
}
