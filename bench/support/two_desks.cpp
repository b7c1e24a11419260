#include "support/two_desks.h"

#include "core/alerts/alert_store.h"
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/edits.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace bench {
namespace {

// The queue moves on to the next day every thousand operations (a clinic's
// day holds some hundreds of entries); bookings moved stay far ahead of it.
const QDate FIRST_DAY{2026, 6, 1};
constexpr int OPS_A_DAY = 1000;
constexpr int AHEAD_FROM = 40, AHEAD_DAYS = 30;

QDate queue_day(int op) {
    return FIRST_DAY.addDays(op / OPS_A_DAY);
}

struct Desk {
    int number;
    std::mt19937_64 rng;
    std::vector<qint64> patients;
    std::vector<qint64> ahead;  // this desk's bookings far ahead, which only it moves
    int errors = 0, refused_header = 0, refused_alerts = 0, refused_arrivals = 0, clashes = 0;

    qint64 patient() { return patients[rng() % patients.size()]; }
    int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }

    // The patient file open at this desk: its header as read at opening (and
    // read again after this desk's own save), kept while the user types and
    // the other desk works, as a header is kept until it hears the change.
    std::optional<qint64> open;
    Row open_shown;
    recalls::Recall open_recall;
    int opened_at = 0;

    // The header's own field changed over what it showed: desk 1 the mobile,
    // desk 2 the medical history; the recall as shown. A file opened a
    // moment ago is only looked at; one open for a while is saved and closed.
    void header(int i) {
        if (!open) {
            open = patient();
            open_shown = *database::get_patient(*open);
            open_recall = recalls::of(*open);
            opened_at = i;
            return;
        }
        if (i - opened_at < 20) {
            database::get_patient(*open);
            return;
        }
        const qint64 p = *open;
        open.reset();
        edits::Edit edit("patients", p, open_shown);
        const bool mobile = number == 1;
        const QString value = mobile ? QStringLiteral("9%1").arg(i, 9, 10, QLatin1Char('0'))
                                     : QStringLiteral("desk2-note-%1").arg(i);
        edit.set(mobile ? QStringLiteral("mobile") : QStringLiteral("medical_history"), value);
        try {
            recalls::save_header(edit, open_recall, open_recall);
            std::printf("%s %lld %s\n", mobile ? "mobile" : "history", p, qPrintable(value));
        } catch (const edits::ChangedElsewhere&) {
            ++refused_header;  // the other desk changes other fields: never expected
        }
    }

    // The alerts dialog: this desk's allergy replaced, over the record shown.
    void alerts(int i, const QDate& day) {
        const qint64 p = patient();
        const alert_store::Shown shown = alert_store::shown(p);
        alerts::PatientAlerts entered = shown.alerts;
        const QString mine = QStringLiteral("Desk%1-").arg(number);
        std::erase_if(entered.allergies,
                      [&](const alerts::Allergy& a) { return a.substance.startsWith(mine); });
        const QString substance = mine + QStringLiteral("allergen-%1").arg(i);
        entered.allergies.push_back({substance, QStringLiteral("Rash"), QStringLiteral("Mild")});
        try {
            alert_store::record_over(p, entered, shown.record, day, QStringLiteral("10:00"));
            std::printf("allergy %lld %s\n", p, qPrintable(substance));
        } catch (const edits::ChangedElsewhere&) {
            ++refused_alerts;  // the other desk recorded since: the dialog reads again
        }
    }

    Appointment slot(const QDate& date) {
        Appointment a;
        a.patient_id = patient();
        a.date = date;
        a.start = 8 * 60 + 15 * pick(40);
        a.chair = 1 + pick(3);
        a.reason = QStringLiteral("Desk %1").arg(number);
        return a;
    }

    static void said_booking(const Appointment& a) {
        std::printf("booking %lld %s %d %d\n", *a.id, qPrintable(dates::to_iso(a.date)), a.start, a.chair);
    }

    // A new booking, on the queue's day or far ahead.
    void book(const QDate& day) {
        const bool today = pick(2) == 0;
        Appointment a = slot(today ? day : FIRST_DAY.addDays(AHEAD_FROM + pick(AHEAD_DAYS)));
        try {
            a.id = appointments::save(a);
            if (!today) {
                ahead.push_back(*a.id);
                said_booking(a);
            }
        } catch (const appointments::ChairTaken&) {
            ++clashes;
        }
    }

    // One of this desk's bookings ahead moved, over the entry shown.
    void move() {
        if (ahead.empty()) return;
        const auto shown = appointments::get(ahead[rng() % ahead.size()]);
        if (!shown) throw std::runtime_error("a booking of this desk is no longer in the book");
        // Only the time changes: the person stays as shown.
        const Appointment to = slot(FIRST_DAY.addDays(AHEAD_FROM + pick(AHEAD_DAYS)));
        Appointment entered = *shown;
        entered.date = to.date;
        entered.start = to.start;
        entered.chair = to.chair;
        try {
            appointments::save_over(*shown, entered);
            said_booking(entered);
        } catch (const appointments::ChairTaken&) {
            ++clashes;
        }
    }

    static void said_token(qint64 id) {
        const auto a = appointments::get(id);
        if (a && a->token) std::printf("token %lld %d\n", id, *a->token);
    }

    // The book as this desk shows it: read again after its own changes and
    // every few operations, as the other desk's are heard (within 2 s at a desk).
    std::vector<Appointment> shown_day;
    QDate shown_for;
    int shown_age = 0;
    const std::vector<Appointment>& book_view(const QDate& day) {
        if (shown_for != day || ++shown_age > 25) {
            shown_day = appointments::day(day);
            shown_for = day;
            shown_age = 0;
        }
        return shown_day;
    }

    // A booked patient of the day arrives, as the book shows them; or a walk-in.
    void arrive(const QDate& day) {
        if (pick(2) == 0) {
            std::vector<qint64> booked;
            for (const Appointment& a : book_view(day))
                if (!a.walk_in && a.status == appointment_status::BOOKED) booked.push_back(*a.id);
            if (!booked.empty()) {
                const qint64 id = booked[rng() % booked.size()];
                shown_for = QDate();
                try {
                    appointments::set_status(id, appointment_status::ARRIVED, appointment_status::BOOKED);
                } catch (const edits::ChangedElsewhere&) {
                    ++refused_arrivals;  // the other desk moved it on since the book was read
                    return;
                }
                said_token(id);
                return;
            }
        }
        Appointment person;
        person.patient_id = patient();
        const Appointment walk_in = appointments::add_walk_in(person, day);
        std::printf("token %lld %d\n", *walk_in.id, walk_in.token.value_or(0));
    }

    void call(const QDate& day) {
        if (const auto seated = appointments::call_next(day)) std::printf("seat %lld\n", *seated->id);
    }

    // Opening a patient file and the book.
    void look(const QDate& day) {
        const qint64 p = patient();
        database::get_patient(p);
        alert_store::shown(p);
        appointments::day(day);
    }

    void play(int i) {
        const QDate day = queue_day(i);
        calendar::testing::set_today(day);
        const int kind = pick(20);
        if (kind < 5)
            header(i);
        else if (kind < 8)
            alerts(i, day);
        else if (kind < 11)
            book(day);
        else if (kind < 12)
            move();
        else if (kind < 15)
            arrive(day);
        else if (kind < 19)
            call(day);
        else
            look(day);
    }
};

struct Told {
    QHash<qint64, QString> mobile, history;  // the last value each desk saved, by patient
    QHash<QString, QString> allergy;         // "desk patient": the last allergy recorded
    QHash<qint64, QString> booking;          // "date start chair" as last saved
    std::vector<std::pair<qint64, int>> tokens;
    std::vector<qint64> seats;
    int done = 0, errors = 0, refused_header = 0, refused_alerts = 0, refused_arrivals = 0, clashes = 0;
};

void read_desk(int desk, const QByteArray& said, Told& told) {
    for (const QByteArray& raw : said.split('\n')) {
        const QList<QByteArray> f = raw.trimmed().split(' ');
        if (f.size() < 2) continue;
        const QByteArray& what = f[0];
        if (what == "mobile" && f.size() == 3) told.mobile[f[1].toLongLong()] = QString::fromUtf8(f[2]);
        if (what == "history" && f.size() == 3) told.history[f[1].toLongLong()] = QString::fromUtf8(f[2]);
        if (what == "allergy" && f.size() == 3)
            told.allergy[QStringLiteral("%1 %2").arg(desk).arg(QString::fromUtf8(f[1]))] =
                QString::fromUtf8(f[2]);
        if (what == "booking" && f.size() == 5)
            told.booking[f[1].toLongLong()] = QString::fromUtf8(f[2] + ' ' + f[3] + ' ' + f[4]);
        if (what == "token" && f.size() == 3) told.tokens.emplace_back(f[1].toLongLong(), f[2].toInt());
        if (what == "seat") told.seats.push_back(f[1].toLongLong());
        if (what == "counts" && f.size() == 7) {
            told.done += f[1].toInt();
            told.errors += f[2].toInt();
            told.refused_header += f[3].toInt();
            told.refused_alerts += f[4].toInt();
            told.clashes += f[5].toInt();
            told.refused_arrivals += f[6].toInt();
        }
    }
}

}  // namespace

int two_desks_desk(const server::Settings& on, int desk, int ops, int seed) {
    server::use(on);
    Desk d{desk, std::mt19937_64(static_cast<std::uint64_t>(seed)), {}, {}};
    for (const Row& r : database::with_session(
             [](database::Session& s) { return s.query("SELECT id FROM patients ORDER BY id"); }))
        d.patients.push_back(r.integer(QStringLiteral("id")));
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    const qint64 start = std::stoll(go);
    while (QDateTime::currentMSecsSinceEpoch() < start) {
    }
    int done = 0;
    for (int i = 0; i < ops; ++i) {
        try {
            d.play(i);
            ++done;
        } catch (const std::exception& e) {
            ++d.errors;
            std::fprintf(stderr, "desk %d error: %s\n", desk, e.what());
        }
    }
    std::printf("counts %d %d %d %d %d %d\n", done, d.errors, d.refused_header, d.refused_alerts, d.clashes,
                d.refused_arrivals);
    std::fflush(stdout);
    server::use(std::nullopt);
    return 0;
}

int two_desks(const server::Settings& on, const QString& program,
              const std::function<QStringList(int desk)>& desk_arguments, int ops, int patients) {
    server::use(on);
    database::init_db();
    database::with_session([&](database::Session& s) {
        for (int i = 0; i < patients; ++i)
            database::save_patient(s, Patient{.name = QStringLiteral("Shared %1").arg(i),
                                              .mobile = QStringLiteral("9000000000")});
    });

    std::vector<std::unique_ptr<QProcess>> desks;
    for (int desk : {1, 2}) {
        auto p = std::make_unique<QProcess>();
        p->start(program, desk_arguments(desk));
        desks.push_back(std::move(p));
    }
    std::vector<QByteArray> said(2);
    for (int i = 0; i < 2; ++i) {
        while (!said[i].contains("ready\n") && desks[i]->waitForReadyRead(60000))
            said[i] += desks[i]->readAllStandardOutput();
        if (!said[i].contains("ready\n")) {
            std::fprintf(stderr, "a desk did not start: %s\n", desks[i]->readAllStandardError().constData());
            return 1;
        }
    }
    // Both begin at one moment, a little after they hear when.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 200;
    for (auto& p : desks) p->write(QByteArray::number(start) + '\n');
    // Both read as they write: a full pipe would stop a desk.
    while (desks[0]->state() != QProcess::NotRunning || desks[1]->state() != QProcess::NotRunning) {
        for (int i = 0; i < 2; ++i) {
            desks[i]->waitForReadyRead(20);
            said[i] += desks[i]->readAllStandardOutput();
            const QByteArray errors = desks[i]->readAllStandardError();
            if (!errors.isEmpty()) std::fputs(errors.constData(), stderr);
        }
    }
    for (int i = 0; i < 2; ++i) said[i] += desks[i]->readAllStandardOutput();
    Told told[2];
    const double seconds = (QDateTime::currentMSecsSinceEpoch() - start) / 1000.0;
    for (int i = 0; i < 2; ++i) read_desk(i + 1, said[i], told[i]);

    // What each desk last saved of its own must stand.
    int lost = 0;
    for (auto it = told[0].mobile.cbegin(); it != told[0].mobile.cend(); ++it)
        lost += database::get_patient(it.key())->text(QStringLiteral("mobile")) != it.value();
    for (auto it = told[1].history.cbegin(); it != told[1].history.cend(); ++it)
        lost += database::get_patient(it.key())->text(QStringLiteral("medical_history")) != it.value();
    for (const Told& t : told) {
        for (auto it = t.allergy.cbegin(); it != t.allergy.cend(); ++it) {
            bool there = false;
            for (const auto& a : alert_store::current(it.key().section(' ', 1).toLongLong()).allergies)
                there = there || a.substance == it.value();
            lost += !there;
        }
        for (auto it = t.booking.cbegin(); it != t.booking.cend(); ++it) {
            const auto a = appointments::get(it.key());
            lost +=
                !a || QStringLiteral("%1 %2 %3").arg(dates::to_iso(a->date)).arg(a->start).arg(a->chair) !=
                          it.value();
        }
    }
    // Each entry seated once; each token given to one entry, and kept by it.
    int seated_twice = 0, tokens_twice = 0;
    QSet<qint64> seated;
    for (const Told& t : told)
        for (qint64 id : t.seats) {
            seated_twice += seated.contains(id);
            seated.insert(id);
        }
    std::map<std::pair<QString, int>, QSet<qint64>> holders;  // (day, token) -> entries told it
    for (const Told& t : told)
        for (const auto& [id, token] : t.tokens) {
            const auto a = appointments::get(id);
            if (!a) continue;
            holders[{dates::to_iso(a->date), token}].insert(id);
            tokens_twice += a->token != token;  // the slip given no longer names it
        }
    for (const auto& [key, ids] : holders) tokens_twice += ids.size() > 1 ? int(ids.size()) - 1 : 0;

    const int done = told[0].done + told[1].done, errors = told[0].errors + told[1].errors;
    std::printf(
        "two desks x %d mixed ops (header saves, alerts, bookings, arrivals, Call Next) over %d shared "
        "patients: %.1f s, %.0f ops/s\n",
        ops, patients, seconds, done / seconds);
    std::printf("  errors %d, lost updates %d, duplicate seats %d, tokens given twice %d\n", errors, lost,
                seated_twice, tokens_twice);
    std::printf(
        "  refused over the other desk's change: header %d (never expected), alerts %d, arrivals %d; "
        "chair clashes %d; seated %lld, tokens given %zu\n",
        told[0].refused_header + told[1].refused_header, told[0].refused_alerts + told[1].refused_alerts,
        told[0].refused_arrivals + told[1].refused_arrivals, told[0].clashes + told[1].clashes,
        static_cast<long long>(seated.size()), told[0].tokens.size() + told[1].tokens.size());
    server::use(std::nullopt);
    return errors + lost + seated_twice + tokens_twice + told[0].refused_header + told[1].refused_header;
}

}  // namespace bench
