// The change log of visits, the day-end cash-up and the balances due, without widgets.
#include "core/backup/backup.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/day_test.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

using database::Session;

namespace {

// Gives the YYYY-MM-DD text in which the tests store and compare visit dates, so an expected value
// and a stored one can be matched as plain text.
QString iso(const QDate& d) {
    return dates::to_iso(d);
}

// Read once at program start, so the tests of a run share one day. Changes made through the store
// are stamped with the current time and then looked up under this day, which relies on both
// falling on the same date.
const QDate today = QDate::currentDate();

// Fixture for the tests below. Patients, visits and corrections go through the store's own save
// and delete calls, which is what writes the change log. Rows those calls would not produce, such
// as null amounts or odd date texts, are written with plain SQL, and add_line does the same for
// log lines of a chosen time.
class Accounts : public InstallationTest {
protected:
    qint64 add_patient(const QString& name, const QString& mobile = QString()) {
        return database::save_patient(Patient{.name = name, .mobile = mobile});
    }

    // No id is set, so the save stores a new visit and its result serves as the visit's id. The
    // time is fixed at 10:00, which the log tests expect as the old value.
    qint64 add_visit(qint64 patient, const QDate& date, qint64 fees, qint64 paid,
                     const QString& mode = QString(), const QString& notes = QStringLiteral("Scaling")) {
        return database::save_workdone(WorkDone{.patient_id = patient,
                                                .work_date = iso(date),
                                                .work_time = QStringLiteral("10:00"),
                                                .notes = notes,
                                                .fees = fees,
                                                .paid = paid,
                                                .payment_mode = mode});
    }

    // Reads the whole row back, id included, so a test can change one field and save it as a
    // correction of the same visit. The visit must exist, because the query's result is
    // dereferenced unchecked.
    WorkDone stored(qint64 visit) {
        return database::with_session([&](Session& s) {
            return WorkDone::from_row(*s.query_one("SELECT * FROM workdone WHERE id=?", {visit}));
        });
    }

    // Ordered by id, the order of writing, so that back() is the line written last and mid(n)
    // skips the first n lines.
    static Rows log() {
        return database::with_session(
            [](Session& s) { return s.query("SELECT * FROM visit_changes ORDER BY id"); });
    }

    // A line as if written at `when` (YYYY-MM-DD HH:MM:SS).
    static void add_line(const QString& when, qint64 visit, qint64 patient, const QVariant& visit_date,
                         const QString& field, const QVariant& before, const QVariant& after) {
        // An empty field makes the line a deletion, any other a correction. The visit id need not
        // name a stored visit: the tests pass 1, 7 and 8 without adding one.
        database::with_session([&](Session& s) {
            s.write(
                "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
                " value_before, value_after) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {when, visit, patient, visit_date, field.isEmpty() ? "deleted" : "corrected", field, before,
                 after});
        });
    }
};

// Takes one column in row order, so a single comparison checks the values, their number and their
// order.
QStringList texts(const Rows& rows, const char* key) {
    QStringList out;
    for (const Row& r : rows) out << r.text(QString::fromLatin1(key));
    return out;
}

}  // namespace

// Corrects one visit field by field and checks the line each save adds, then saves two or more
// changes together, then saves values that differ only in form. The log only grows here, so its
// size before and after a step shows whether that step logged anything.
TEST_F(Accounts, EachCorrectedFieldWritesOneLineAndAnUnchangedValueNone) {
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    const QDate last_week = today.addDays(-7);
    const qint64 visit = add_visit(asha, last_week, 500, 300, QStringLiteral("UPI"));
    ASSERT_TRUE(log().empty()) << "adding a visit is no correction";

    // A null `before` stands for the visit's old date, which depends on the day of the run and so
    // cannot be a literal.
    struct Case {
        const char* field;
        void (*change)(WorkDone&);
        const char* before;
        const char* after;
    };
    // The cases build on each other because they correct the same visit. After the first, the
    // visit lies on 2024-03-06, so the lines for Time, Fees and Paid must carry that as their
    // visit date.
    const Case cases[] = {
        {"Date", [](WorkDone& w) { w.work_date = QStringLiteral("2024-03-06"); }, nullptr, "2024-03-06"},
        {"Time", [](WorkDone& w) { w.work_time = QStringLiteral("10:30"); }, "10:00", "10:30"},
        {"Fees", [](WorkDone& w) { w.fees = 650; }, "500", "650"},
        {"Paid", [](WorkDone& w) { w.paid = 0; }, "300", "0"},
    };
    for (const Case& c : cases) {
        WorkDone w = stored(visit);
        // Taken before the change is applied: the log line has to name the day the visit was on,
        // even when the date itself is what changes.
        const QString date_before = *w.work_date;
        c.change(w);
        // The log stores whole seconds. A save at 10:00:00.700 is stamped 10:00:00, which would
        // lie before an exact start time; going back one second puts the start at 09:59:59.700.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
        database::save_workdone(w);
        const Rows lines = log();
        // Must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(lines.empty()) << c.field;
        const Row& line = lines.back();
        EXPECT_EQ(line.text("field"), QString::fromLatin1(c.field));
        EXPECT_EQ(line.text("action"), QStringLiteral("corrected"));
        EXPECT_EQ(line.text("value_before"), c.before ? QString::fromLatin1(c.before) : date_before);
        EXPECT_EQ(line.text("value_after"), QString::fromLatin1(c.after));
        EXPECT_EQ(line.integer("workdone_id"), visit);
        EXPECT_EQ(line.integer("patient_id"), asha);
        EXPECT_EQ(line.text("visit_date"), date_before) << "the visit's date before the change";
        const QDateTime when =
            QDateTime::fromString(line.text("changed_at"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(when.isValid() && when >= start && when <= QDateTime::currentDateTime()) << c.field;

        // Storing the same values again, as each edit of the visit table does, adds nothing.
        const std::size_t count = lines.size();
        // The visit is read afresh, so this save carries the values just stored and not the older
        // copy in `w`.
        database::save_workdone(stored(visit));
        EXPECT_EQ(log().size(), count) << c.field;
    }
    EXPECT_EQ(texts(log(), "field"), (QStringList{"Date", "Time", "Fees", "Paid"}));

    // Two fields at once: two lines, in the order of the fields; the mode, which no
    // screen corrects, is logged too should anything change it.
    WorkDone w = stored(visit);
    // Set in another order than the one expected below: the lines come out as Time, Paid, Mode
    // although Paid is assigned first, so the order is the log's own.
    w.paid = 100;
    w.work_time = QStringLiteral("11:00");
    w.payment_mode = QStringLiteral("Cash");
    database::save_workdone(w);
    // Skips the four lines left by the cases above.
    EXPECT_EQ(texts(log(), "field").mid(4), (QStringList{"Time", "Paid", "Mode"}));

    // Null and empty text, and a null amount and 0, are the same value; an id that
    // names no visit changes nothing and logs nothing.
    const std::size_t count = log().size();
    // Plain SQL puts nulls in the row, which the save call might not do. It goes round the logging
    // as well: the count was taken before this update and must still hold at the end.
    database::with_session(
        [&](Session& s) { s.write("UPDATE workdone SET work_time=NULL, fees=NULL WHERE id=?", {visit}); });
    w = stored(visit);
    w.work_time = QString();
    w.fees = 0;
    database::save_workdone(w);
    // Only one visit was added, so this id matches no row.
    w.id = visit + 100;
    database::save_workdone(w);
    EXPECT_EQ(log().size(), count);

    // Runs the database set-up again on a database already in use, as a later start does.
    database::init_db();
    EXPECT_EQ(log().size(), count) << "start-up keeps the log";
}

// Deletes a visit with two prescription lines and checks the one log line twice: first the stored
// JSON, then the text made from it for display.
TEST_F(Accounts, ADeletionRecordsTheWholeVisit) {
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    // The angle brackets and the ampersand must reach the log unchanged. Escaping belongs to the
    // HTML pages, not to the stored value.
    const qint64 visit = add_visit(asha, QDate(2024, 3, 5), 1500, 1200, QStringLiteral("Card"),
                                   QStringLiteral("RCT 36 <second> & final"));
    database::with_session([&](Session& s) {
        s.write("INSERT INTO prescriptions (workdone_id, medicine) VALUES (?, 'Amoxicillin')", {visit});
        // The two rows tell an omitted column from an explicit null. Dosage, frequency and days
        // left out above come back as empty text in the JSON, while the NULL frequency here stays
        // null. The blank medicine is kept as two spaces.
        s.write(
            "INSERT INTO prescriptions (workdone_id, medicine, dosage, frequency, days)"
            " VALUES (?, '  ', '10 ml', NULL, '5')",
            {visit});
    });
    database::delete_workdone(visit);
    database::delete_workdone(visit);  // nothing left to delete: nothing logged

    const Rows lines = log();
    ASSERT_EQ(lines.size(), 1u);
    const Row& line = lines[0];
    EXPECT_EQ(line.text("action"), QStringLiteral("deleted"));
    EXPECT_EQ(line.text("field"), QString());
    EXPECT_TRUE(line.is_null("value_after"));
    EXPECT_EQ(line.integer("workdone_id"), visit);
    EXPECT_EQ(line.integer("patient_id"), asha);
    EXPECT_EQ(line.text("visit_date"), QStringLiteral("2024-03-05"));
    // Parsing checks the values but not their order, because QJsonObject keeps its keys sorted.
    // The order is checked on the raw text further down.
    const QJsonObject was = QJsonDocument::fromJson(line.text("value_before").toUtf8()).object();
    // Date, time, notes, fees, paid, mode and prescription.
    EXPECT_EQ(was.keys().size(), 7);
    EXPECT_EQ(was.value("date").toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(was.value("time").toString(), QStringLiteral("10:00"));
    EXPECT_EQ(was.value("notes").toString(), QStringLiteral("RCT 36 <second> & final"));
    EXPECT_EQ(was.value("fees").toInteger(), 1500);
    EXPECT_EQ(was.value("paid").toInteger(), 1200);
    EXPECT_EQ(was.value("mode").toString(), QStringLiteral("Card"));
    // The visit's fields first, in their order, then the prescription's lines.
    EXPECT_TRUE(
        line.text("value_before").startsWith(QStringLiteral(R"({"date":"2024-03-05","time":"10:00",)")));
    EXPECT_TRUE(line.text("value_before")
                    .endsWith(QStringLiteral(R"("mode":"Card","prescription":[{"medicine":"Amoxicillin",)"
                                             R"("dosage":"","frequency":"","days":""},{"medicine":"  ",)"
                                             R"("dosage":"10 ml","frequency":null,"days":"5"}]})")))
        << line.text("value_before").toStdString();

    // The range is that of the change, not of the visit: the visit was on 2024-03-05, yet its line
    // is found under today, when it was deleted.
    const Rows shown = visit_changes::lines_between(today, today);
    ASSERT_EQ(shown.size(), 1u);
    // The display form turns the date to day-month-year and groups the amounts. Blank and null
    // prescription parts are dropped: the first entry leaves only its medicine, the second only
    // "10 ml" and "5".
    EXPECT_EQ(visit_changes::shown_before(shown[0], visit_changes::Amounts::Grouped),
              QStringLiteral("Date: 05-03-2024; Time: 10:00; Notes: RCT 36 <second> & final; Fees: 1,500; "
                             "Paid: 1,200; Mode: Card; Prescription: Amoxicillin | 10 ml \u2014 5"));
    EXPECT_EQ(visit_changes::shown_after(shown[0], visit_changes::Amounts::Grouped), QString());
    EXPECT_EQ(shown[0].text("name"), QStringLiteral("Asha"));
}

// A save or a deletion writes to two tables, the visits and the log. Each case makes one of those
// writes fail and checks that the other did not stay behind, which holds only if both run in one
// transaction.
TEST_F(Accounts, TheChangeAndItsLineAreStoredTogetherOrNotAtAll) {
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    const qint64 visit = add_visit(asha, today, 500, 300);
    struct Case {
        const char* table;
        const char* refused;
        bool delete_it;
    };
    // Covers both writes for both operations: the log insert refused during a save and during a
    // deletion, then the visit's own update and its own delete.
    const Case cases[] = {
        {"visit_changes", "INSERT", false},
        {"visit_changes", "INSERT", true},
        {"workdone", "UPDATE", false},
        {"workdone", "DELETE", true},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.refused) + " " + c.table;
        // The refusal stays in force until allow() lifts it, so the reads after the attempt run on
        // a table that works normally again.
        test_server::refuse(QLatin1String(c.table), QLatin1String(c.refused), QStringLiteral("refused"));
        if (c.delete_it) {
            EXPECT_ANY_THROW(database::delete_workdone(visit)) << trace;
        } else {
            WorkDone w = stored(visit);
            w.paid = 0;
            EXPECT_ANY_THROW(database::save_workdone(w)) << trace;
        }
        test_server::allow(QLatin1String(c.table));
        // Still 300 and not 0, so the correction was undone. Reading the row at all also shows
        // that a refused deletion left it there. The next case relies on starting from this same
        // state.
        EXPECT_EQ(stored(visit).paid, 300) << trace;
        EXPECT_TRUE(log().empty()) << trace;
    }
}

// One table of lines drives three queries: one day, three days, and the money list of one day.
// That last list runs oldest first and holds 11 of the day's 14 lines. It leaves out the Time
// change at 14:00, the deletion at 14:30 with fees 0 and paid null, and the Notes change at 15:30.
// The deletion at 15:00 stays, since its fee text "12.5" is not zero.
TEST_F(Accounts, LinesOfADayRangeNewestFirstWithChangesToOtherDaysMarked) {
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    struct Case {
        const char* when;
        QVariant visit_date;
        const char* field;
        QVariant before;
        QVariant after;
        bool other_day;
    };
    const QVariant one = QStringLiteral("1");
    // `other_day` is false only when the visit's date reads as the day of the change and, for a
    // Date correction, the new date does too. So 10:00 is marked because the visit left the day,
    // and 11:00 because it came from another. Text after the date is accepted in "2024-03-05
    // 18:00" and "2024-03-05T09:15", but "2024-03-05 24:00" reads as no day and is marked. The
    // last two rows lie outside the day and count only in the three-day query.
    const Case cases[] = {
        {"2024-03-05 09:00:00", "2024-03-05", "Paid", one, "0", false},          // the day's own visit
        {"2024-03-05 09:30:00", "2024-03-04", "Paid", one, "0", true},           // yesterday's
        {"2024-03-05 10:00:00", "2024-03-05", "Date", one, "2024-02-28", true},  // moved to an earlier day
        {"2024-03-05 10:30:00", "2024-03-05", "Date", one, "", true},            // moved out of every day
        {"2024-03-05 11:00:00", "2024-03-01", "Date", one, "2024-03-05", true},  // moved into the day
        {"2024-03-05 11:30:00", "05-03-2024", "Fees", one, "100", true},  // a date that reads as no day
        {"2024-03-05 12:00:00", "2024-03-05 18:00", "", R"({"fees":500,"paid":500})", {}, false},  // deleted
        {"2024-03-05 12:30:00", "2024-03-05", "Date", one, "2024-04-05", true},  // post-dated
        {"2024-03-05 13:00:00", "2024-04-10", "Paid", one, "0", true},           // a visit of a later day
        {"2024-03-05 13:30:00", "2024-04-10", "", R"({"fees":0,"paid":5000})", {}, true},
        {"2024-03-05 14:00:00", "2024-03-05T09:15", "Time", "09:15", "10:00", false},       // no money
        {"2024-03-05 14:30:00", "2024-03-05", "", R"({"fees":0,"paid":null})", {}, false},  // no money
        {"2024-03-05 15:00:00", "2024-03-05", "", R"({"fees":"12.5","paid":0})", {}, false},
        {"2024-03-05 15:30:00", "2024-03-05 24:00", "Notes", "a", "b", true},  // no day: stands out
        {"2024-03-06 08:00:00", "2024-03-05", "Time", "09:00", "10:00", true},
        {"2024-03-04 23:59:59", "2024-03-01", "Paid", one, "0", true},
    };
    for (const Case& c : cases)
        add_line(QString::fromLatin1(c.when), 1, asha, c.visit_date, QString::fromLatin1(c.field), c.before,
                 c.after);

    const Rows day = visit_changes::lines_between(QDate(2024, 3, 5), QDate(2024, 3, 5));
    QStringList newest_first;
    // The day's cases are listed by rising time, so putting each in front gives the newest-first
    // order expected.
    for (const Case& c : cases)
        if (QByteArray(c.when).startsWith("2024-03-05")) newest_first.prepend(QString::fromLatin1(c.when));
    EXPECT_EQ(texts(day, "changed_at"), newest_first);
    for (const Row& line : day) {
        for (const Case& c : cases) {
            // The change times are unique in the table, so each line finds exactly its own case.
            if (line.text("changed_at") == QString::fromLatin1(c.when)) {
                EXPECT_EQ(line.integer("other_day"), c.other_day ? 1 : 0) << c.when;
            }
        }
    }
    EXPECT_EQ(visit_changes::lines_between(QDate(2024, 3, 4), QDate(2024, 3, 6)).size(), std::size(cases));
    // A range whose end lies before its start gives no lines and no error.
    EXPECT_TRUE(visit_changes::lines_between(QDate(2024, 3, 6), QDate(2024, 3, 5)).empty());

    // The cash-up's list: every line of the day that touches money, the day's own visits too.
    EXPECT_EQ(texts(visit_changes::money_changes_on(QDate(2024, 3, 5)), "changed_at"),
              (QStringList{"2024-03-05 09:00:00", "2024-03-05 09:30:00", "2024-03-05 10:00:00",
                           "2024-03-05 10:30:00", "2024-03-05 11:00:00", "2024-03-05 11:30:00",
                           "2024-03-05 12:00:00", "2024-03-05 12:30:00", "2024-03-05 13:00:00",
                           "2024-03-05 13:30:00", "2024-03-05 15:00:00"}));
}

// Builds a day with every kind of visit and change, then checks the figures and the page made from
// them. Visits count under the date they have now: the 5,000 moved to next month and the 700
// deleted are in no sum, but both appear among the changes.
TEST_F(Accounts, CashUpSumsTheDayByModeAndListsThatDaysChangesToMoney) {
    const qint64 asha = add_patient(QStringLiteral("Asha <VIP>"));
    const qint64 ravi = add_patient(QStringLiteral("Ravi"));
    add_visit(asha, today, 800, 500, QStringLiteral("Cash"));
    add_visit(ravi, today, 300, 300, QStringLiteral("Cash"));
    add_visit(ravi, today, 2000, 1500, QStringLiteral("UPI"));
    add_visit(asha, today, 400, 0, QStringLiteral("Card"));
    add_visit(asha, today, 100, 100, QString());
    add_visit(asha, today, 50, 50, QStringLiteral("Gift <voucher>"));
    // Saved with a mode and then set to null, so that the day holds one visit with empty text as
    // its mode and one with null. Both must land in the same group: 100 + 70 = 170 over 2 visits.
    const qint64 no_mode = add_visit(ravi, today, 70, 70, QStringLiteral("Cash"));
    database::with_session(
        [&](Session& s) { s.write("UPDATE workdone SET payment_mode=NULL WHERE id=?", {no_mode}); });
    add_visit(ravi, today.addDays(-1), 999, 999, QStringLiteral("Cash"));  // another day

    // Today: last week's visit corrected, an earlier visit deleted, today's own corrected,
    // a paid visit of today moved to next month and another deleted; a time corrected.
    const qint64 last_week = add_visit(ravi, today.addDays(-7), 1000, 1000, QStringLiteral("Cash"));
    const qint64 old = add_visit(asha, today.addDays(-30), 200, 200, QStringLiteral("UPI"));
    // Changes a visit of last week, so it leaves today's sums alone but is listed among today's
    // changes and marked as belonging to another day.
    WorkDone w = stored(last_week);
    w.paid = 400;
    database::save_workdone(w);
    database::delete_workdone(old);
    const qint64 own = add_visit(asha, today, 0, 0, QStringLiteral("Cheque"));
    w = stored(own);
    w.fees = 10;
    database::save_workdone(w);
    // This visit was on today's date when corrected, yet its line is marked as another day's
    // because the new date lies outside the day.
    w = stored(add_visit(ravi, today, 5000, 5000, QStringLiteral("Cash")));
    w.work_date = iso(today.addMonths(1));
    database::save_workdone(w);
    database::delete_workdone(add_visit(asha, today, 700, 700, QStringLiteral("Cash")));
    // A change of time touches no money. It is logged but must not show in the cash-up, which is
    // why five changes are expected below and not six.
    w = stored(own);
    w.work_time = QStringLiteral("11:11");
    database::save_workdone(w);

    const accounts::CashUp cash = accounts::cash_up(today);
    QStringList modes;
    for (const accounts::ModeTotal& m : cash.modes)
        modes << QStringLiteral("%1 %2 %3").arg(m.mode).arg(m.visits).arg(m.collected.grouped());
    // The order is neither that of entry nor of amount: Cash with 800 comes before UPI with 1,500,
    // and Cheque before the voucher that was entered earlier. Visits without a mode come last;
    // their text starts with a space because the mode is empty. A mode that collected nothing
    // still has its row.
    EXPECT_EQ(modes, (QStringList{"Cash 2 800", "UPI 1 1,500", "Card 1 0", "Cheque 1 0",
                                  "Gift <voucher> 1 50", " 2 170"}));
    // 2 + 1 + 1 + 1 + 1 + 2 visits, and 800 + 1,500 + 0 + 0 + 50 + 170 = 2,520 collected.
    EXPECT_EQ(cash.visits, 8);
    EXPECT_EQ(cash.collected, money::Total(2520));
    // Must stop the test on another size, since the lines below index into the list.
    ASSERT_EQ(cash.changes.size(), 5u);
    // Oldest change first, the reverse of lines_between.
    EXPECT_EQ(cash.changes[0].integer("workdone_id"), last_week);
    EXPECT_EQ(cash.changes[1].integer("workdone_id"), old);
    EXPECT_EQ(cash.changes[2].integer("workdone_id"), own);
    EXPECT_EQ(texts(cash.changes, "field"), (QStringList{"Paid", "", "Fees", "Date", ""}));
    EXPECT_EQ(texts(cash.changes, "other_day"), (QStringList{"1", "1", "0", "1", "0"}));
    EXPECT_EQ(cash.other_day_changes, 3);

    const QString html = accounts_html::render_cash_up(dates::to_dmy(today), cash);
    // Rows about visits of other days are bold, those about the day's own visits plain: Ravi's
    // payment stands in <b>, the fee raised from 0 to 10 does not. Names and modes appear escaped.
    for (const char* part :
         {"<h2>Day-End Cash-Up</h2>", "<td>Not recorded</td>", "<td>Gift &lt;voucher&gt;</td>",
          "<td style='text-align:right'>1,500</td>", "Total Collected &nbsp;&nbsp; \u20B9 2,520",
          "Corrections and deletions made on this day: 5, of them to visits of other days: 3</b>",
          "<td><b>Ravi</b></td>", "<td>Asha &lt;VIP&gt;</td>", "<td><b>Paid: 1,000 \u2192 400</b></td>",
          "Deleted: Date: ", "<td>Fees: 0 \u2192 10</td>"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(html.contains(QStringLiteral("<VIP>")));

    // No visit was put on this day and nothing was changed under its date. The page then shows a
    // notice in place of the table but still prints the line of changes, with zeros.
    const accounts::CashUp quiet = accounts::cash_up(today.addDays(-3));
    EXPECT_TRUE(quiet.modes.empty());
    const QString empty = accounts_html::render_cash_up(QStringLiteral("01-01-2024"), quiet);
    EXPECT_TRUE(empty.contains(QStringLiteral("No records found for this date.")));
    EXPECT_TRUE(
        empty.contains(QStringLiteral("made on this day: 0, of them to visits of other days: 0</b>")));
}

// Stores a large set of date texts and asks for the visits of each day. On the file engine the
// expected answer comes from DATE() itself, evaluated on every row, so the test needs no rules of
// its own for odd texts. The last part checks that the fast search really uses the index.
TEST_F(Accounts, ADaysVisitsAreFoundThroughTheDateIndexExactlyAsDateReadsThem) {
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    // SQLite reads the text "now" in UTC, so a visit stored that way may belong to another day
    // than the local one.
    const QDate utc_today = QDateTime::currentDateTimeUtc().date();
    // The days around 2000-01-01 are here for texts with only a time, which SQLite places on that
    // date: "12:00" falls on it, "23:30-05:00" becomes 04:30 on 2000-01-02, and "00:10+05:30"
    // becomes 18:40 on 1999-12-31.
    const QList<QDate> days = {QDate(2026, 3, 1),
                               QDate(2026, 3, 2),
                               QDate(2026, 3, 4),
                               QDate(2026, 2, 28),
                               QDate(2024, 3, 1),
                               QDate(2026, 1, 1),
                               QDate(2025, 12, 31),
                               QDate(2000, 1, 1),
                               QDate(1999, 12, 31),
                               QDate(2000, 1, 2),
                               today,
                               utc_today};
    // Stored dates as imports and hand edits leave them, around each day.
    QList<QVariant> stored = {QVariant(),
                              "",
                              " ",
                              "now",
                              "NOW",
                              "nOw",
                              "12:00",
                              "23:30-05:00",
                              "00:10+05:30",
                              "2026-02-29",
                              "2026-02-30",
                              "2026-02-31",
                              "2024-02-30",
                              "2025-12-32",
                              "-2026-03-01",
                              "2026-3-1",
                              QByteArray("2026-03-01")};
    // For each day, adds texts that read as it and texts that only look like it. Offsets move the
    // day: "23:00-05:00" written on the day before is 04:00 UTC on this day, while the same time
    // written on this day belongs to the next.
    for (const QDate& d : days) {
        const QString day = iso(d);
        // SQLite also reads a bare number as a Julian day, and the same number can be spelled many
        // ways. 2026-03-01 is 2461101, so "2.461101e6", "246.1101E4" and "24611010e-1" all mean
        // it.
        const QString j = QString::number(d.toJulianDay());
        // Julian days change at noon, so a calendar day runs from .5 of the number before to just
        // under .5 of its own. For 2026-03-01, 2461100.5 is its first moment, 2461101.4 still
        // belongs to it and 2461101.5 is already 2 March.
        const QString j_before = QString::number(d.toJulianDay() - 1);
        stored << day << day + " 18:30" << day + "T18:30:00" << day + " " << day + "x"
               << " " + day << day + " 23:00-05:00" << day + " 00:30+05:30"
               << iso(d.addDays(-1)) + " 23:00-05:00" << iso(d.addDays(1)) + " 01:00+05:30"
               << iso(d.addDays(-1)) + " 24:00" << dates::to_dmy(d) << j << j + ".4" << j_before + ".5"
               << j + ".5"
               << "0" + j << "+" + j << " " + j + " " << j.left(1) + "." + j.mid(1) + "e6" << j + "0e-1"
               << j.left(3) + "." + j.mid(3) + "E4" << j_before + ".9";
    }
    database::with_session([&](Session& s) {
        // The notes repeat the date text, so a failing comparison names the texts that differ.
        for (const QVariant& date : stored)
            s.write("INSERT INTO workdone (patient_id, work_date, notes) VALUES (?, ?, ?)",
                    {asha, date, date.isNull() ? QStringLiteral("null") : date.toString()});
    });

    if (test_server::running_on_server()) {
        // The server has no DATE(): there a visit's day is the stored text's
        // first ten characters, followed by nothing, a space or a "T".
        for (const QDate& d : days) {
            // The byte array is excluded by its type. "2026-03-01 18:30" counts for its day and
            // "2026-03-01x" does not; a time offset shifts nothing here, because only the first
            // ten characters name the day.
            QStringList expected;
            for (const QVariant& date : stored) {
                const QString text = date.toString();
                if (date.typeId() == QMetaType::QString && text.startsWith(iso(d)) &&
                    (text.size() == 10 || text[10] == QLatin1Char(' ') || text[10] == QLatin1Char('T')))
                    expected << text;
            }
            QStringList listed = texts(database::get_daily_workdone(iso(d)), "notes");
            listed.sort();
            expected.sort();
            EXPECT_EQ(listed, expected) << iso(d).toStdString();
        }
        // What follows needs DATE() and SQLite's query plan.
        return;
    }
    for (const QDate& d : days) {
        // Applying DATE() to the column makes SQLite work through each row. That is slow but
        // serves as the reference for the indexed search.
        const Rows by_date = database::with_session([&](Session& s) {
            return s.query("SELECT notes FROM workdone WHERE DATE(work_date) = DATE(?) ORDER BY id",
                           {iso(d)});
        });
        QStringList listed = texts(database::get_daily_workdone(iso(d)), "notes");
        // Both lists are sorted, so only the content is compared. Neighbouring days can store the
        // same text twice, and such repeats must match in number too.
        listed.sort();
        QStringList expected = texts(by_date, "notes");
        expected.sort();
        EXPECT_EQ(listed, expected) << iso(d).toStdString();
        // Each day's plain date was stored, so an empty reference would mean the comparison above
        // proved nothing.
        EXPECT_FALSE(expected.isEmpty());
    }
    // A day text that is not YYYY-MM-DD is read as DATE() reads it.
    for (const QString& day : {QStringLiteral("2026-03-01 10:00"), QStringLiteral("01-03-2026"), QString()})
        EXPECT_EQ(database::get_daily_workdone(day).size(),
                  database::with_session([&](Session& s) {
                      // "01-03-2026" is no date to DATE(), which gives null; equality with null
                      // holds for no row, so the daily list must be empty as well.
                      return s.query("SELECT id FROM workdone WHERE DATE(work_date) = DATE(?)", {day});
                  }).size())
            << day.toStdString();

    // The search goes through the date index, never over the whole table.
    const day_test::Condition on_day =
        day_test::on(QStringLiteral("work_date"), QStringLiteral("2026-03-01"));
    // Explains the very condition the day search is built from, with its own parameters.
    const QByteArray plan_sql = "EXPLAIN QUERY PLAN SELECT id FROM workdone WHERE " + on_day.sql.toUtf8();
    const QStringList plan = texts(
        database::with_session([&](Session& s) { return s.query(plan_sql.constData(), on_day.params); }),
        "detail");
    EXPECT_TRUE(plan.join('\n').contains(QStringLiteral("idx_workdone_date")))
        << plan.join('\n').toStdString();
    // SQLite words a step that walks a whole table or index as SCAN, and a lookup by key as
    // SEARCH.
    for (const QString& step : plan)
        EXPECT_FALSE(step.startsWith(QStringLiteral("SCAN"))) << step.toStdString();
}

// A balance is the sum of fees less the sum of payments over all of a patient's visits: Ravi owes
// 5,000 - 1,500 = 3,500 and Asha 800 - 500 = 300. Meena at 0 and Arjun at -100 must not be listed.
TEST_F(Accounts, BalancesDueLargestFirstWithoutSettledOrOverpaidPatients) {
    const qint64 asha = add_patient(QStringLiteral("Asha & Co"), QStringLiteral("98450 12345"));
    const qint64 ravi = add_patient(QStringLiteral("Ravi"));
    const qint64 meena = add_patient(QStringLiteral("Meena"));  // settled
    const qint64 arjun = add_patient(QStringLiteral("Arjun"));  // paid ahead
    add_patient(QStringLiteral("Kavya"));                       // no visits
    const qint64 kiran = add_patient(QStringLiteral("Kiran"));  // charged once, paid later
    // Neither visit is settled by itself, but together they come to 0, so Kiran must drop out only
    // after the visits are summed.
    add_visit(kiran, QDate(2024, 1, 1), 900, 0);
    add_visit(kiran, QDate(2024, 2, 1), 0, 900);
    add_visit(asha, QDate(2024, 1, 5), 500, 200);
    add_visit(asha, QDate(2024, 2, 9), 300, 300);
    add_visit(ravi, QDate(2023, 12, 1), 5000, 1000);
    add_visit(ravi, QDate(2024, 3, 1), 0, 500);
    add_visit(meena, QDate(2024, 1, 1), 800, 800);
    add_visit(arjun, QDate(2024, 1, 1), 100, 200);
    // The null fee counts as 0 and leaves Asha's balance at 300. The date in another form must not
    // replace 2024-02-09 as her last visit.
    database::with_session([&](Session& s) {
        // Imported rows: a date in another form and a null fee count as the summary counts them.
        s.write("INSERT INTO workdone (patient_id, work_date, fees, paid) VALUES (?, '09-09-2025', NULL, 0)",
                {asha});
    });

    const std::vector<accounts::Owing> owing = accounts::balances_due();
    QStringList shown;
    for (const accounts::Owing& o : owing) {
        shown << QStringList{o.opd_no, o.name, o.mobile, o.last_visit, o.balance.grouped()}.join('|');
        // Ties the list to the patient summary, which works out the same balance separately.
        EXPECT_EQ(o.balance, money::Total(database::get_patient_summary(o.id).integer("balance")));
    }
    EXPECT_EQ(shown,
              (QStringList{"0002|Ravi||2024-03-01|3,500", "0001|Asha & Co|98450 12345|2024-02-09|300"}));
    EXPECT_EQ(owing[0].id, ravi);

    // The date is printed as passed in, while last visits are turned to day-month-year. The total
    // is 3,500 + 300.
    const QString html = accounts_html::render_balances(QStringLiteral("16-12-2026"), owing);
    for (const char* part :
         {"<h2>Balances Due</h2>", "<h3>16-12-2026</h3>", "<td>Asha &amp; Co</td>", "<td>98450 12345</td>",
          "<td>01-03-2024</td>", "<td style='text-align:right'>3,500</td>", "Total (2 patients)",
          "Total Owed &nbsp;&nbsp; \u20B9 3,800"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part;
    EXPECT_LT(html.indexOf(QStringLiteral("Ravi")), html.indexOf(QStringLiteral("Asha")));

    EXPECT_TRUE(accounts_html::render_balances(QStringLiteral("16-12-2026"), {})
                    .contains(QStringLiteral("No patient has a balance due.")));
}

// An imported fee may be anything a whole number holds: the cash-up and the
// balances add up exactly past 64 bits, never wrapped and never an error.
TEST_F(Accounts, CashUpAndBalancesPast64BitsAreExactNeverWrapped) {
    // Fits in 64 bits by itself, but two of them make 10^19, above the highest value of about 9.22
    // * 10^18. A sum that wrapped would turn negative.
    constexpr qint64 huge = 5'000'000'000'000'000'000;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    const qint64 ravi = add_patient(QStringLiteral("Ravi"));
    const qint64 meena = add_patient(QStringLiteral("Meena"));
    add_visit(asha, today, huge, huge, QStringLiteral("Cash"));
    add_visit(ravi, today, huge, huge, QStringLiteral("Cash"));
    // A negative payment takes from the day's total: 10^19 - 9,223,372,036,854,775,808 =
    // 776,627,963,145,224,192. The running sum passes 64 bits although the result fits again.
    add_visit(meena, today, 0, lowest, QStringLiteral("UPI"));
    // Today's visits of Asha and Ravi are paid in full, so only these unpaid ones count: two for
    // Asha and one for Ravi.
    add_visit(asha, today.addDays(-1), huge, 0);
    add_visit(asha, today.addDays(-2), huge, 0);
    add_visit(ravi, today.addDays(-1), huge, 0);

    const accounts::CashUp cash = accounts::cash_up(today);
    ASSERT_EQ(cash.modes.size(), 2u);
    EXPECT_EQ(cash.modes[0].collected.grouped(), QStringLiteral("10,000,000,000,000,000,000"));
    EXPECT_EQ(cash.collected.grouped(), QStringLiteral("776,627,963,145,224,192"));
    EXPECT_TRUE(accounts_html::render_cash_up(dates::to_dmy(today), cash)
                    .contains(QStringLiteral("Total Collected &nbsp;&nbsp; \u20B9 776,627,963,145,224,192")));

    // Meena's payment is the lowest whole number: she owes one more than the highest.
    const std::vector<accounts::Owing> owing = accounts::balances_due();
    QStringList balances;
    for (const accounts::Owing& o : owing) balances << o.name + QLatin1Char(' ') + o.balance.grouped();
    // Meena's 0 - lowest is 2^63, one past the highest 64-bit value, and must still sort between
    // the other two. The three add up to the total owed on the page.
    EXPECT_EQ(balances, (QStringList{"Asha 10,000,000,000,000,000,000", "Meena 9,223,372,036,854,775,808",
                                     "Ravi 5,000,000,000,000,000,000"}));
    EXPECT_TRUE(accounts_html::render_balances(QStringLiteral("16-12-2026"), owing)
                    .contains(QStringLiteral("Total Owed &nbsp;&nbsp; \u20B9 24,223,372,036,854,775,808")));
}

// Checks which stored date becomes a patient's last visit, then that the file engine answers from
// indexes alone.
TEST_F(Accounts, TheLastVisitIsTheLatestStoredDateThatBeginsAsYearMonthDay) {
    struct Case {
        std::vector<QVariant> dates;  // the first visit owes, the others are settled
        const char* last_visit;       // null: no date counts
    };
    // "2024-02-09 18:30" counts and is cut to its first ten characters. "31-12-2099" and
    // "2O99-12-10", with a letter O, sort above the right answer as text, so taking the plain
    // maximum would pick them. With no usable date the last visit is empty, but the patient is
    // still listed.
    const Case cases[] = {
        {{"2024-01-01", "2024-02-09 18:30"}, "2024-02-09"},
        {{"2024-02-09", "31-12-2099", "2024-02-08"},
         "2024-02-09"},  // another form sorts higher, never counts
        {{"2024-02-09", "2O99-12-10", "9999-1x-01"}, "2024-02-09"},  // dashes in place, not digits
        {{"10-12-2026", QVariant()}, nullptr},
    };
    QStringList expected;
    // Falls by 100 for each case, from 1000 to 700. The list runs from the largest balance down,
    // so the patients come back in the order of the cases.
    qint64 balance = 1000;
    for (const Case& c : cases) {
        const qint64 patient = add_patient(QStringLiteral("Patient %1").arg(balance));
        database::with_session([&](Session& s) {
            // Written with SQL so that the odd dates and the null reach the table as given. Only
            // the first visit has a fee, so the balance does not depend on how many dates a case
            // has.
            for (std::size_t i = 0; i < c.dates.size(); ++i)
                s.write("INSERT INTO workdone (patient_id, work_date, fees, paid) VALUES (?, ?, ?, 0)",
                        {patient, c.dates[i], i == 0 ? balance : 0});
        });
        expected << (c.last_visit ? QString::fromLatin1(c.last_visit) : QString());
        balance -= 100;  // listed in the order of the cases
    }
    QStringList last_visits;
    for (const accounts::Owing& o : accounts::balances_due()) last_visits << o.last_visit;
    EXPECT_EQ(last_visits, expected);
    if (test_server::running_on_server()) return;  // the plans below are the file engine's

    // The sums come from the visits not settled in full and the dates from an
    // index of their own: the table itself is never read.
    const auto plan = [](const char* sql) {
        // Returns the steps of SQLite's plan for a statement, which is explained and not run.
        const QByteArray plan_sql = QByteArray("EXPLAIN QUERY PLAN ") + sql;
        return texts(database::with_session([&](Session& s) { return s.query(plan_sql.constData()); }),
                     "detail");
    };
    const QStringList sums = plan(accounts::_unsettled_sql());
    const QStringList patients = plan(accounts::_owing_sql());
    // A covering index holds every column the query needs, so no table row is fetched. Comparing
    // the full list also rules out any further step.
    EXPECT_EQ(sums, QStringList{"SCAN workdone USING COVERING INDEX idx_workdone_unsettled"});
    for (const char* step :
         {"COVERING INDEX idx_workdone_unsettled", "COVERING INDEX idx_workdone_patient_date"})
        EXPECT_TRUE(patients.join('\n').contains(QString::fromLatin1(step)))
            << patients.join('\n').toStdString();
    // Walking a whole index is accepted here, walking the table is not.
    for (const QString& step : patients)
        EXPECT_FALSE(step.startsWith(QStringLiteral("SCAN w")) &&
                     !step.contains(QStringLiteral("COVERING INDEX")))
            << step.toStdString();
    // SQLite names a temporary B-tree when it has to sort or group rows by itself; its absence
    // means the index already delivers them in the needed order.
    EXPECT_FALSE(patients.join('\n').contains(QStringLiteral("TEMP B-TREE")))
        << patients.join('\n').toStdString();
}

// Two lines made on the same day, one about an earlier visit and one about that day's own, show
// the marked and the plain form side by side.
TEST_F(Accounts, ThePrintedChangeLogEscapesAndMarksEarlierDays) {
    const qint64 asha = add_patient(QStringLiteral("Asha <b>"));
    // The visit's day lies inside the printed period, yet the line is marked: what counts is the
    // day of the change, 5 March, against that of the visit, 1 March.
    add_line(QStringLiteral("2024-03-05 09:00:00"), 7, asha, "2024-03-01", QStringLiteral("Paid"), "1500",
             "0");
    add_line(QStringLiteral("2024-03-05 10:00:00"), 8, asha, "2024-03-05", QStringLiteral("Time"), "10:00",
             "<10:30>");
    const QString html =
        accounts_html::render_change_log(QStringLiteral("01-03-2024"), QStringLiteral("05-03-2024"),
                                         visit_changes::lines_between(QDate(2024, 3, 1), QDate(2024, 3, 5)));
    // The first line has each of its cells in bold and its amount grouped as 1,500. The second is
    // plain, and its time text is escaped just like the name.
    for (const char* part :
         {"<h2>Change Log</h2>", "<h3>01-03-2024 to 05-03-2024</h3>", "<td><b>05-03-2024 09:00:00</b></td>",
          "<td><b>Asha &lt;b&gt;</b></td>", "<td><b>01-03-2024</b></td>", "<td><b>1,500</b></td>",
          "<td>Asha &lt;b&gt;</td>", "<td>&lt;10:30&gt;</td>"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part;
    // The later change stands first on the page, the order lines_between returns.
    EXPECT_LT(html.indexOf(QStringLiteral("10:00:00")), html.indexOf(QStringLiteral("09:00:00")));
    EXPECT_TRUE(
        accounts_html::render_change_log(QStringLiteral("01-03-2024"), QStringLiteral("05-03-2024"), {})
            .contains(QStringLiteral("No changes were made in this period.")));
}

// Two changes are logged before the backup and one after it. The restore must bring the visits
// back to the backup while the log keeps all three and gains one of its own.
TEST_F(Accounts, TheLogIsBackedUpAndRestoredWithTheVisits) {
    const qint64 asha = add_patient(QStringLiteral("Asha"));
    const qint64 kept = add_visit(asha, today.addDays(-3), 500, 300);
    const qint64 gone = add_visit(asha, today.addDays(-2), 800, 800);
    WorkDone w = stored(kept);
    w.paid = 100;
    database::save_workdone(w);
    database::delete_workdone(gone);
    const Rows before = log();
    ASSERT_EQ(before.size(), 2u);

    const QString folder = env.path(QStringLiteral("backups"));
    const backup::Outcome taken = backup::take(folder, backup::Reason::Manual, {}, {});
    // `w` still holds the id and the paid amount of 100 from the correction above, so this save
    // logs one change, from 100 to 0, that the backup does not contain.
    w.paid = 0;
    database::save_workdone(w);
    ASSERT_EQ(log().size(), 3u);

    backup::restore(folder, taken.info.path, {}, {});
    // The log loses nothing: the line written after the backup stays, and the restore adds its own.
    const Rows after = log();
    ASSERT_EQ(after.size(), before.size() + 2);
    // Compares whole rows, ids and times included, so the restore may neither renumber nor restamp
    // the older lines.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].items(), before[i].items()) << i;
    EXPECT_EQ(after[before.size()].text(QStringLiteral("value_after")), QStringLiteral("0"));
    EXPECT_EQ(after.back().text(QStringLiteral("action")), QStringLiteral("restored"));
    // The visit is back at the amount it had in the backup, although the log still shows the later
    // change to 0.
    EXPECT_EQ(stored(kept).paid, 100);
}
