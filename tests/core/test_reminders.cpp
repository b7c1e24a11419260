// Reaching patients without widgets: the WhatsApp number and link, the
// messages, the recall list, and the book's settings.
#include "core/appointments/after_visit.h"
#include "core/appointments/appointment_settings.h"
#include "core/appointments/appointments.h"
#include "core/appointments/appointments_html.h"
#include "core/appointments/recalls.h"
#include "core/appointments/whatsapp.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Tests how a patient is reached: a typed mobile number becomes a WhatsApp link, a template
// becomes a message, and due recalls become a list to work through. The number, message and
// printed-sheet tests call their functions directly with values built in place. Tests on the
// WithData fixture run against a real database and config file in a temporary folder, filling it
// through due_patient, book and database::save_workdone and reading it back through recalls and
// appointment_settings. Recall queries take today as an argument, so expected lists are worked out
// from fixed dates rather than the clock.
TEST(WhatsApp, NumberInInternationalForm) {
    // Stands in for a number in the expected column. It holds letters, so it cannot be mistaken
    // for a string of digits.
    const QString landline = QStringLiteral("landline");
    // A row expects one of three outcomes: full digits, landline, or nothing usable. The clinic's
    // code decides how a bare number is judged: 9876543210 gains 91 or 44 in front, while
    // 5123456789 under 91 has the right length but reads as a landline. A number typed with its
    // own country code keeps it, whatever the clinic's code is.
    const struct {
        const char* mobile;
        const char* code;
        std::optional<QString> number;  // or "landline"
    } cases[] = {
        {"9876543210", "91", "919876543210"},
        {"09876543210", "91", "919876543210"},      // trunk prefix
        {"+91 98765 43210", "91", "919876543210"},  // already international
        {"+91-98765-43210", "91", "919876543210"},
        {"0091 98765 43210", "91", "919876543210"},
        {"91 98765 43210", "91", "919876543210"},  // the country code typed without "+"
        {"091 98765 43210", "91", "919876543210"},
        {"+91 098765 43210", "91", "919876543210"},  // the trunk 0 kept after the country code
        {"+910 98765 43210", "91", "919876543210"},
        {"98765–43210", "91", "919876543210"},  // an en dash
        {"+91 98765 43210", "91", "919876543210"},
        {" (98765) 43210 ", "91", "919876543210"},
        {"98765.43210", "91", "919876543210"},
        {"6123456789", "91", "916123456789"},
        {"+91 98765 43210", "44", "919876543210"},  // an Indian number at a clinic elsewhere
        {"0987654321", "91", std::nullopt},         // nine digits after the trunk 0
        {"080-2345 6789", "91", landline},          // an STD code
        {"011 2345 6789", "91", landline},
        {"+91 80 2345 6789", "91", landline},
        {"0674 234 5678", "91", landline},
        {"01123456789", "91", landline},
        {"5123456789", "91", landline},
        {"9876543210", "44", "449876543210"},
        {"+1 415 555 0100", "91", "14155550100"},
        {"98765", "91", std::nullopt},  // too short
        {"987654321", "91", std::nullopt},
        {"+91 98765", "91", std::nullopt},
        {"98765432101234", "91", std::nullopt},  // too long
        {"9876543210 / 9123456789", "91", std::nullopt},
        {"98765abc10", "91", std::nullopt},
        {"+0 9876543210", "91", std::nullopt},
        {"", "91", std::nullopt},
    };
    for (const auto& c : cases) {
        // The mobile is decoded as UTF-8 because one row holds an en dash; the country codes are
        // plain ASCII.
        const whatsapp::Reading read =
            whatsapp::read_number(QString::fromUtf8(c.mobile), QString::fromLatin1(c.code));
        // The landline flag is looked at first, so a landline row passes on the flag alone,
        // whatever number came with it.
        EXPECT_EQ(read.landline ? std::optional(landline) : read.number, c.number) << c.mobile;
        // The shorter call must agree with read_number on all rows, landlines included, so that
        // callers of either get the same answer.
        EXPECT_EQ(whatsapp::international_number(QString::fromUtf8(c.mobile), QString::fromLatin1(c.code)),
                  read.number)
            << c.mobile;
    }
    // The leading space is trimmed from the quoted number, but the hyphen and inner space stay as
    // typed.
    EXPECT_EQ(whatsapp::landline_text(QStringLiteral(" 080-2345 6789")),
              QStringLiteral("080-2345 6789 is a landline: WhatsApp needs a mobile number."));
}

TEST(WhatsApp, MessageIsEncodedWhole) {
    // Picked to break a carelessly built link: & would end the text parameter, # would start a
    // fragment, % would start an escape, and + is read as a space by some decoders.
    const QString name = QStringLiteral("Asha & Ravi #2? 50% + तनुजा");
    const QString message = whatsapp::fill(QStringLiteral("Dear {name},\nsee you at {time}."),
                                           {.name = name, .time = QStringLiteral("10:30")});
    // Filling leaves the text raw. Escaping belongs to the link alone; doing it here as well would
    // encode the message twice.
    EXPECT_EQ(message, QStringLiteral("Dear ") + name + QStringLiteral(",\nsee you at 10:30."));

    const QUrl url = whatsapp::link(QStringLiteral("919876543210"), message);
    const QByteArray encoded = url.toEncoded();
    // Spaces must come out as %20 and the plus sign as %2B, so that the two cannot be confused
    // when the link is opened.
    EXPECT_TRUE(encoded.startsWith(
        "https://wa.me/919876543210?text=Dear%20Asha%20%26%20Ravi%20%232%3F%2050%25%20%2B%20"))
        << encoded.toStdString();
    EXPECT_TRUE(encoded.contains("%E0%A4%A4%E0%A4%A8"));  // Devanagari as UTF-8
    EXPECT_TRUE(encoded.contains("%0Asee"));
    // An unescaped # would cut the message off after "Ravi ".
    EXPECT_FALSE(url.hasFragment());
    // What the link carries reads back as the message, character for character.
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message);
    // Parsed again from its encoded form, the path is still just the number, so nothing in the
    // message has leaked into it.
    EXPECT_EQ(QUrl(QString::fromLatin1(encoded)).path(), QStringLiteral("/919876543210"));
}

// Filling is a single pass over the template. The name here is itself "{clinic}"; replacing one
// blank after another would turn it into "Smile at Smile". An unknown blank and an unclosed brace
// are left as they stand.
TEST(WhatsApp, BlanksAreFilledOnce) {
    const whatsapp::Blanks blanks{.name = QStringLiteral("{clinic}"),
                                  .clinic = QStringLiteral("Smile"),
                                  .date = QStringLiteral("02-03-2026"),
                                  .contact = QStringLiteral("080 1234")};
    EXPECT_EQ(whatsapp::fill(QStringLiteral("{name} at {clinic} on {date}, {contact} {unknown} {"), blanks),
              QStringLiteral("{clinic} at Smile on 02-03-2026, 080 1234 {unknown} {"));
}

TEST(PrintedSheets, StoredTextIsEscaped) {
    Appointment a;
    a.id = 1;
    a.name = QStringLiteral("<b>Asha & Co</b>");
    a.reason = QStringLiteral("x < y");
    a.date = QDate(2026, 3, 2);
    a.chair = 1;
    // Minutes after midnight, so 600 is 10:00.
    a.start = 600;
    const QString day = appointments_html::day_sheet(a.date, {a});
    EXPECT_TRUE(day.contains(QStringLiteral("&lt;b&gt;Asha &amp; Co&lt;/b&gt;"))) << day.toStdString();
    EXPECT_TRUE(day.contains(QStringLiteral("x &lt; y")));
    // Looks for the raw tag as well, since a sheet could hold the escaped name in one place and
    // the unescaped one in another.
    EXPECT_FALSE(day.contains(QStringLiteral("<b>Asha")));
    // The last contact is handed over in its stored form, year first, and must be printed day
    // first with the time kept.
    const QString list = appointments_html::recall_sheet(
        a.date, a.date, {recalls::Due{.name = a.name, .due = a.date, .last_contact = "2026-03-01 10:05"}});
    EXPECT_TRUE(list.contains(QStringLiteral("&lt;b&gt;Asha &amp; Co&lt;/b&gt;")));
    EXPECT_TRUE(list.contains(QStringLiteral("01-03-2026 10:05")));
}

// GoogleTest builds a new fixture for each test, so no test sees another's patients, settings or
// dropped tables.
class WithData : public ::testing::Test {
protected:
    // The folder has to be redirected before the other two calls, or the config and database would
    // be looked for beside the test program.
    void SetUp() override {
        paths::set_executable_dir_for_tests(dir.path());
        config::_reset_for_tests();
        database::init_db();
    }
    // Runs before the fixture's members are destroyed, so the path override is gone by the time
    // the temporary folder is deleted.
    void TearDown() override {
        config::_reset_for_tests();
        paths::set_executable_dir_for_tests(QString());
    }
    QString config_file() const { return dir.filePath(QStringLiteral("tuskvale_config.json")); }
    QTemporaryDir dir;
};

using RecallList = WithData;

// Saves the patient first, then reads the row back, because save_with_patient needs a Patient
// carrying its new id. It stores the patient and the recall together.
qint64 due_patient(const QString& name, const QDate& due) {
    const qint64 id = database::save_patient(Patient{.name = name, .mobile = QStringLiteral("9876543210")});
    recalls::save_with_patient(Patient::from_row(*database::get_patient(id)),
                               {due, QStringLiteral("Check-up")});
    return id;
}

// The appointment's name is a fixed "x", so the names expected in the recall list have to come
// from the patient record, reached through patient_id. A new appointment is taken to be BOOKED
// already, and set_status is called just for the other states.
void book(qint64 patient_id, const QDate& date, const QString& status = appointment_status::BOOKED) {
    Appointment a;
    a.patient_id = patient_id;
    a.name = QStringLiteral("x");
    a.date = date;
    a.chair = 1;
    a.start = 600;
    const qint64 id = appointments::save(a);
    if (status != appointment_status::BOOKED) appointments::set_status(id, status);
}

// The window is 30 days either side of 10 March 2026, from 8 February to 9 April. The patients due
// 40 days away on either side fall outside it; the rest are kept or dropped by their visits and
// bookings.
TEST_F(RecallList, DueInTheDaysAndNotBooked) {
    const QDate today(2026, 3, 10);
    const qint64 past = due_patient(QStringLiteral("Past Due"), today.addDays(-20));
    const qint64 came = due_patient(QStringLiteral("Came Back"), today.addDays(-20));
    const qint64 booked_ahead = due_patient(QStringLiteral("Booked Ahead"), today.addDays(-5));
    const qint64 cancelled = due_patient(QStringLiteral("Cancelled"), today.addDays(-5));
    const qint64 before_due = due_patient(QStringLiteral("Seen Before Due"), today.addDays(-5));
    const qint64 soon = due_patient(QStringLiteral("Due Soon"), today.addDays(10));
    const qint64 soon_booked = due_patient(QStringLiteral("Soon But Booked"), today.addDays(10));
    due_patient(QStringLiteral("Too Late"), today.addDays(40));
    due_patient(QStringLiteral("Too Early"), today.addDays(-40));
    // The newer visit is saved first, so last_visit must be the latest date and not the last row
    // stored. Both visits lie before the due date of 18 February 2026 and so do not answer the
    // recall.
    database::save_workdone(WorkDone{.patient_id = past, .work_date = QStringLiteral("2025-09-10")});
    database::save_workdone(WorkDone{.patient_id = past, .work_date = QStringLiteral("2025-08-01")});

    book(came, today.addDays(-10), appointment_status::DONE);  // came after the due date
    // Due on 5 March with a booking on 13 March: a visit still to come takes the patient off the
    // list.
    book(booked_ahead, today.addDays(3));
    // The same dates as the patient above, but a cancelled booking does not count, so this one
    // stays listed.
    book(cancelled, today.addDays(3), appointment_status::CANCELLED);
    book(before_due, today.addDays(-30), appointment_status::DONE);  // a visit before the recall was due
    book(soon_booked, today.addDays(2));  // booked before the due date, but still ahead

    std::vector<QString> names;
    for (const recalls::Due& d : recalls::due_between(today.addDays(-30), today.addDays(30), today))
        names.push_back(d.name);
    // Earliest due date first: 18 February, then the two due on 5 March, then 20 March.
    const std::vector<QString> expected = {QStringLiteral("Past Due"), QStringLiteral("Cancelled"),
                                           QStringLiteral("Seen Before Due"), QStringLiteral("Due Soon")};
    EXPECT_EQ(names, expected);
    const auto rows = recalls::due_between(today.addDays(-30), today.addDays(30), today);
    EXPECT_EQ(rows[0].last_visit, QStringLiteral("2025-09-10"));
    EXPECT_EQ(rows[0].reason, QStringLiteral("Check-up"));
    EXPECT_EQ(rows[3].patient_id, soon);
}

TEST_F(RecallList, ContactsCountUntilTheDueDateMoves) {
    const QDate due(2026, 3, 1);
    const qint64 id = due_patient(QStringLiteral("Asha"), due);
    recalls::mark_contacted(id, QDateTime(QDate(2026, 3, 2), QTime(10, 5)));
    recalls::mark_contacted(id, QDateTime(QDate(2026, 3, 4), QTime(17, 45)));
    // Both ends of the window are inclusive, so a range of a single day finds the recall due on
    // it.
    auto rows = recalls::due_between(due, due, due);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attempts, 2);
    EXPECT_EQ(rows[0].last_contact, QStringLiteral("2026-03-04 17:45"));

    const Patient p = Patient::from_row(*database::get_patient(id));
    recalls::save_with_patient(p, {due, QStringLiteral("Scaling")});  // same date, new reason: contacts stay
    EXPECT_EQ(recalls::due_between(due, due, due).at(0).attempts, 2);
    // Moving the due date from 1 March to 1 September starts a new recall, and the two contacts
    // made for the old one no longer count.
    recalls::save_with_patient(p, {due.addMonths(6), QStringLiteral("Scaling")});
    rows = recalls::due_between(due.addMonths(6), due.addMonths(6), due);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attempts, 0);
    EXPECT_EQ(rows[0].last_contact, QString());

    // An empty recall clears the stored one, and of() then gives back a default Recall.
    recalls::save_with_patient(p, {});
    EXPECT_EQ(recalls::of(id), recalls::Recall{});
}

TEST_F(RecallList, HeaderSaveIsAllOrNothing) {
    const qint64 id = database::save_patient(Patient{.name = QStringLiteral("Asha")});
    Patient p = Patient::from_row(*database::get_patient(id));
    p.mobile = QStringLiteral("9876543210");
    recalls::save_with_patient(p, {QDate(2026, 9, 1), QStringLiteral("Check-up")});
    EXPECT_EQ(recalls::of(id), (recalls::Recall{QDate(2026, 9, 1), QStringLiteral("Check-up")}));
    EXPECT_EQ(database::get_patient(id)->text(QStringLiteral("mobile")), QStringLiteral("9876543210"));

    // A recall that cannot be stored takes the patient's changes with it.
    database::with_session([](database::Session& s) { s.exec_raw("DROP TABLE recalls"); });
    p.mobile = QStringLiteral("1111");
    // The patient's new mobile and the recall share one transaction. With the recalls table gone
    // the second write fails, and the check below finds the earlier mobile rather than 1111.
    EXPECT_ANY_THROW(recalls::save_with_patient(p, {QDate(2027, 1, 1), QString()}));
    EXPECT_EQ(database::get_patient(id)->text(QStringLiteral("mobile")), QStringLiteral("9876543210"));
}

using Reminder = WithData;

TEST_F(Reminder, AWalkInsLeavesOutTheTime) {
    // The clinic's name reaches the message from the config, not from the Settings object passed
    // in.
    config::set_value("clinic_name", "Smile Dental");
    appointment_settings::Settings settings;
    Appointment booked{.name = QStringLiteral("Asha"), .date = QDate(2026, 3, 2), .start = 10 * 60 + 30};
    EXPECT_EQ(
        whatsapp::appointment_text(booked, settings),
        QStringLiteral("Dear Asha, this is a reminder of your appointment at Smile Dental on 02-03-2026 "
                       "at 10:30. Reply to confirm."));
    Appointment walk_in = booked;
    // A walk-in has no booked time, marked by a start of -1 instead of minutes after midnight.
    walk_in.start = -1;
    walk_in.walk_in = true;
    // The word "at" goes together with the missing time, and the full stop closes up to the date.
    EXPECT_EQ(
        whatsapp::appointment_text(walk_in, settings),
        QStringLiteral("Dear Asha, this is a reminder of your appointment at Smile Dental on 02-03-2026. "
                       "Reply to confirm."));
    // A clinic's own wording gets the same care: the space before {time} goes with it, giving
    // "02-03-2026," and not "02-03-2026 ,".
    settings.appointment_message = QStringLiteral("{name}: {date} {time}, {clinic}");
    EXPECT_EQ(whatsapp::appointment_text(walk_in, settings),
              QStringLiteral("Asha: 02-03-2026, Smile Dental"));
}

// Each visit that answers the recall sets the next one; a visit ahead of it leaves it be.
TEST_F(RecallList, AVisitOnOrAfterTheDueDateSetsTheNextRecall) {
    const QDate today(2026, 3, 10);
    const qint64 id = database::save_patient(Patient{.name = QStringLiteral("Asha")});
    // Records a visit on the given day the way the program does after treatment, with today fixed
    // and a recall interval of 6 months. The result's recall_set holds the new due date, or
    // nothing when the recall was left alone.
    const auto visit = [&](const QDate& day) {
        return database::with_session([&](database::Session& s) {
            return after_visit::add(s, WorkDone{.patient_id = id, .work_date = dates::to_iso(day)}, today, 6);
        });
    };
    // No recall yet: the first visit sets one.
    EXPECT_EQ(visit(today).recall_set, QDate(2026, 9, 10));
    EXPECT_EQ(recalls::of(id), (recalls::Recall{QDate(2026, 9, 10), QString()}));

    // Still ahead: nothing changes.
    EXPECT_EQ(visit(today).recall_set, std::nullopt);
    EXPECT_EQ(recalls::of(id).due, QDate(2026, 9, 10));

    // A past due date with its reason; a visit on that very day answers it, and the reason stays.
    recalls::save_with_patient(Patient::from_row(*database::get_patient(id)),
                               {today.addDays(-7), QStringLiteral("Check-up")});
    // One day short of the due date, 2 March against 3 March. It has to come before the next
    // visit, which moves the due date.
    EXPECT_EQ(visit(today.addDays(-8)).recall_set, std::nullopt);
    // The next recall is counted from today, not from the day of the visit: 10 March plus six
    // months is 10 September, where the visit on 3 March would have given 3 September.
    EXPECT_EQ(visit(today.addDays(-7)).recall_set, QDate(2026, 9, 10));
    EXPECT_EQ(recalls::of(id), (recalls::Recall{QDate(2026, 9, 10), QStringLiteral("Check-up")}));
}

// All three are due on 18 February. Work done on 8 March or on the due day itself takes a patient
// off the list; work done on 17 February, a day early, does not. No appointment is involved, so
// the work records alone decide it.
TEST_F(RecallList, APatientSeenSinceTheDueDateIsNotListed) {
    const QDate today(2026, 3, 10);
    const qint64 seen = due_patient(QStringLiteral("Seen Since"), today.addDays(-20));
    const qint64 on_day = due_patient(QStringLiteral("Seen That Day"), today.addDays(-20));
    const qint64 before = due_patient(QStringLiteral("Seen Before"), today.addDays(-20));
    // Stored as an import stores visits: no recall is set by them.
    database::save_workdone(WorkDone{.patient_id = seen, .work_date = dates::to_iso(today.addDays(-2))});
    database::save_workdone(WorkDone{.patient_id = on_day, .work_date = dates::to_iso(today.addDays(-20))});
    database::save_workdone(WorkDone{.patient_id = before, .work_date = dates::to_iso(today.addDays(-21))});
    std::vector<qint64> listed;
    for (const recalls::Due& d : recalls::due_between(today.addDays(-30), today, today))
        listed.push_back(d.patient_id);
    EXPECT_EQ(listed, std::vector<qint64>{before});
}

TEST(RecallOffer, MonthsAfterToday) {
    EXPECT_EQ(recalls::offered(QDate(2026, 3, 10), 6), QDate(2026, 9, 10));
    // Six months after 31 August would be 31 February, so the date falls back to the last day of
    // that month.
    EXPECT_EQ(recalls::offered(QDate(2026, 8, 31), 6), QDate(2027, 2, 28));
}

using Settings = WithData;

TEST_F(Settings, WrittenOnlyWhenChanged) {
    namespace s = appointment_settings;
    EXPECT_EQ(s::current(), s::Settings{});
    // save returns the keys it changed. Saving the defaults over an empty config changes none, and
    // no file is created.
    EXPECT_TRUE(s::save(s::Settings{}).empty());
    EXPECT_FALSE(QFile::exists(config_file()));

    s::Settings two = s::current();
    two.chairs = 2;
    // Kept in memory as 1110 minutes after midnight, but written to the config as "18:30".
    two.day_end = 18 * 60 + 30;
    EXPECT_EQ(s::save(two), (std::vector<QString>{"chairs", "day_end"}));
    // Drops what is held in memory, so the next read has to come from the file.
    config::_reset_for_tests();
    EXPECT_EQ(s::current(), two);
    EXPECT_EQ(config::get("day_end"), "18:30");
    EXPECT_EQ(config::get("chairs"), 2);
    // A setting left at its default is not written, so get hands back the fallback it was given.
    EXPECT_EQ(config::get("slot_minutes", "absent"), "absent");

    two.recall_message = QString();
    EXPECT_THROW(s::save(two), std::runtime_error);
    // The message is put right again so that the next refusal can come from the hours alone.
    two.recall_message = s::Settings{}.recall_message;
    // A day must end after it starts; equal times are refused too.
    two.day_start = two.day_end;
    EXPECT_THROW(s::save(two), std::runtime_error);
    // A refused save leaves nothing behind, not even the changed start time.
    EXPECT_EQ(config::get("day_start", "absent"), "absent");
}

// Each key is judged by itself: 12 chairs, "9 am", a country code with a plus sign, a message of
// spaces and a recall of 0 months fall back to their defaults, while the usable slot length among
// them is still read.
TEST_F(Settings, UnusableHandEditsReadAsDefaults) {
    config::set_value("chairs", 12);
    config::set_value("day_start", "9 am");
    config::set_value("slot_minutes", "30");
    config::set_value("phone_country_code", "+91");
    config::set_value("appointment_message", "   ");
    config::set_value("recall_months", 0);
    const appointment_settings::Settings s = appointment_settings::current();
    const appointment_settings::Settings d;
    EXPECT_EQ(s.chairs, d.chairs);
    EXPECT_EQ(s.day_start, d.day_start);
    EXPECT_EQ(s.slot_minutes, 30);  // digits as text are a number
    EXPECT_EQ(s.phone_country_code, d.phone_country_code);
    EXPECT_EQ(s.appointment_message, d.appointment_message);
    EXPECT_EQ(s.recall_months, d.recall_months);
}

}  // namespace
