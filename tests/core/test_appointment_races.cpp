// Two desks at the same moment on one book: this program and a second
// process of it, started together on the same records (the file or the
// clinic server), each calling, booking or giving tokens as fast as it can.
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

namespace status = appointment_status;

// Both processes pin their calendar to this day, so the records the desks share carry one date,
// whatever the real date is.
const QDate DAY{2026, 3, 2};

Appointment booking_at(int minute, const QString& name) {
    Appointment a;
    a.name = name;
    a.date = DAY;
    a.chair = 1;
    a.start = minute;
    a.minutes = 15;
    return a;
}

// One desk's part, begun at the moment `start` (ms since the epoch); what it
// did, as words for the other desk to read.
QStringList play(const QString& role, const QStringList& ids, qint64 start) {
    // A busy wait instead of a sleep: both processes watch the same machine clock and leave the
    // loop almost together, where a sleep could wake late and let one desk work alone. A start
    // already past falls straight through.
    while (QDateTime::currentMSecsSinceEpoch() < start) {
    }
    QStringList out;
    if (role == QLatin1String("call")) {
        // Two desks make 120 calls for the 100 patients the test queues, so neither can empty the
        // queue alone. A call that finds nobody adds no word.
        for (int i = 0; i < 60; ++i)
            if (const auto seated = appointments::call_next(DAY)) out << QString::number(*seated->id);
    } else if (role == QLatin1String("book")) {
        for (int i = 0; i < 20; ++i) {
            try {
                // Slot i starts at 09:00 plus 15 * i minutes, so the last, i = 19, is 13:45. Both
                // desks walk the same slots in the same order and meet at each one.
                out << QString::number(
                    appointments::save(booking_at(9 * 60 + 15 * i, QStringLiteral("Desk"))));
            } catch (const appointments::ChairTaken&) {
                // A refused slot also leaves a word, so that index i in the list stays slot i and
                // the test can compare the two desks entry by entry.
                out << QStringLiteral("taken");
            }
        }
    } else if (role == QLatin1String("tokens")) {
        for (const QString& id : ids) {
            appointments::set_status(id.toLongLong(), status::ARRIVED);
            out << QString::number(
                *appointments::add_walk_in(Appointment{.name = QStringLiteral("W")}, DAY).token);
        }
    }
    return out;
}

}  // namespace

// The second desk: run by the tests below with its part in the environment.
TEST(SecondDesk, Play) {
    // In an ordinary run of the suite no role is set and this test skips; it goes on in the child
    // process that `both` starts with the variables filled in.
    const QString role = qEnvironmentVariable("TUSKVALE_DESK_ROLE");
    if (role.isEmpty()) GTEST_SKIP() << "run by the race tests";
    paths::set_executable_dir_for_tests(qEnvironmentVariable("TUSKVALE_DESK_DIR"));
    config::_reset_for_tests();
    const QString database = qEnvironmentVariable("TUSKVALE_DESK_DB");
    if (!database.isEmpty()) server::use(test_server::settings_for(database));
    calendar::testing::set_today(DAY);
    appointments::day(DAY);  // the connection open before the moment comes
    // The flush of std::endl matters: the output is a pipe, and a line left in the buffer would
    // keep the first desk waiting until its timeout.
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    QStringList did;
    try {
        did = play(role, qEnvironmentVariable("TUSKVALE_DESK_IDS").split(',', Qt::SkipEmptyParts),
                   QString::fromStdString(go).toLongLong());
    } catch (const std::exception& e) {
        // The message is squeezed into one word, since the other side splits the line at spaces. A
        // failure thus arrives as an entry starting with "error".
        did << QStringLiteral("error:") + QString::fromUtf8(e.what()).simplified().replace(' ', '_');
    }
    std::cout << "did " << did.join(' ').toStdString() << std::endl;
    server::use(std::nullopt);
    paths::set_executable_dir_for_tests(QString());
}

class Races : public InstallationTest {
protected:
    void SetUp() override { calendar::testing::set_today(DAY); }
    void TearDown() override { calendar::testing::set_today(std::nullopt); }

    // Plays `role` here and at a second desk at one moment; what each did.
    std::pair<QStringList, QStringList> both(const QString& role, const QStringList& here_ids = {},
                                             const QStringList& there_ids = {}) {
        QProcess desk;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TUSKVALE_DESK_ROLE"), role);
        environment.insert(QStringLiteral("TUSKVALE_DESK_DIR"), env.dir());
        environment.insert(QStringLiteral("TUSKVALE_DESK_DB"), env.server_name());
        environment.insert(QStringLiteral("TUSKVALE_DESK_IDS"), there_ids.join(','));
        desk.setProcessEnvironment(environment);
        desk.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SecondDesk.Play")});
        QByteArray said;
        // Output may arrive in pieces, so it is gathered until the whole line is there. Thirty
        // seconds of silence end the wait, and the check below then reports what was said.
        while (!said.contains("ready\n")) {
            if (!desk.waitForReadyRead(30000)) break;
            said += desk.readAllStandardOutput();
        }
        EXPECT_TRUE(said.contains("ready\n")) << said.toStdString();
        // Both begin at one moment, a little after the other desk hears when.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() + 100;
        // The 100 ms give the child time to read and parse this line before the moment comes; with
        // none it would start late and the desks might not meet.
        desk.write(QByteArray::number(start) + '\n');
        desk.waitForBytesWritten(10000);
        const QStringList here = play(role, here_ids, start);
        EXPECT_TRUE(desk.waitForFinished(60000));
        said += desk.readAllStandardOutput();
        EXPECT_EQ(desk.exitCode(), 0) << said.toStdString() << desk.readAllStandardError().toStdString();
        QStringList there;
        // The prefix picks the answer out of the test framework's own output; mid(4) drops "did ".
        // Without such a line the list stays empty, which the counts in the tests show.
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("did")) there = QString::fromUtf8(line.mid(4)).split(' ', Qt::SkipEmptyParts);
        return {here, there};
    }
};

TEST_F(Races, CallNextAtBothDesksSeatsEachWaitingPatientOnce) {
    for (int i = 0; i < 100; ++i)
        appointments::add_walk_in(Appointment{.name = QStringLiteral("P%1").arg(i)}, DAY);
    const auto [here, there] = both(QStringLiteral("call"));
    QSet<QString> seated;
    for (const QString& id : here + there) {
        EXPECT_FALSE(id.startsWith("error")) << id.toStdString();
        EXPECT_FALSE(seated.contains(id)) << "seated twice: " << id.toStdString();
        seated.insert(id);
    }
    // No id came twice, so 100 different ones mean that nobody was passed over either.
    EXPECT_EQ(seated.size(), 100);
    for (const Appointment& a : appointments::day(DAY)) EXPECT_EQ(a.status, status::IN_CHAIR);
}

TEST_F(Races, TwoDesksBookingOneChairAtOneTimeCannotBothPass) {
    const auto [here, there] = both(QStringLiteral("book"));
    ASSERT_EQ(here.size(), 20);
    ASSERT_EQ(there.size(), 20) << there.join(' ').toStdString();
    // The sum must be exactly one: 0 would be a double booking, 2 a slot that both desks lost.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(int(here[i] == "taken") + int(there[i] == "taken"), 1)
            << "slot " << i << ": " << here[i].toStdString() << " / " << there[i].toStdString();
    EXPECT_EQ(appointments::day(DAY).size(), 20u);  // one booking per slot
}

TEST_F(Races, TokensGivenAtBothDesksAtOnceAreAllDifferent) {
    QStringList mine, theirs;
    // The bookings lie one minute apart on one chair and overlap, hence the `true` that lets them
    // be saved all the same. Even i go to this desk and odd i to the other, 25 each.
    for (int i = 0; i < 50; ++i)
        (i % 2 ? theirs : mine) << QString::number(
            appointments::save(booking_at(9 * 60 + i, QStringLiteral("B")), true));
    const auto [here, there] = both(QStringLiteral("tokens"), mine, theirs);
    EXPECT_EQ(here.size() + there.size(), 50) << there.join(' ').toStdString();
    QSet<int> tokens;
    for (const Appointment& a : appointments::day(DAY)) {
        ASSERT_TRUE(a.token) << a.name.toStdString();
        EXPECT_FALSE(tokens.contains(*a.token)) << *a.token;
        tokens.insert(*a.token);
    }
    // Fifty bookings that arrived plus one walk-in for each of them.
    EXPECT_EQ(tokens.size(), 100);
}
