/*
 * Times work on the wall clock and in processor time, and fills the store with made-up patients
 * and visits for the benchmarks to query. Both measure() and GuiSteps::step() rest on timed(), the
 * first reducing its samples to a median and a 95th percentile, the second keeping only maxima.
 * TickMeter instead compares successive readings of its own clock, so start() has to set the
 * baselines before a tick means anything. build_register() hands generator callbacks to the two
 * bulk loaders, patients first, because visits refer to patient ids.
 */
#include "support/support.h"

#include "core/store/connection.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QThread>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bench {

// Sorts its own copy, so the caller's order is kept. The values 4, 1, 3, 2 sort to 1, 2, 3, 4 and
// index 2 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // The empty case is tested first because size() - 1 would wrap around on an unsigned zero. The
    // division rounds down: 41 values give index 38, and 20 give index 19, the largest.
    return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Only the difference between two readings taken on the same thread is meaningful.
double thread_cpu_ms() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
#else
    return double(std::clock()) * 1e3 / CLOCKS_PER_SEC;  // the process's (or, on Windows, wall-clock) time
#endif
}

Timed timed(const std::function<void()>& work) {
    QElapsedTimer t;
    // The processor clock is read outside the wall-clock span, before it starts and after it ends,
    // so reading it does not lengthen the wall time.
    const double cpu = thread_cpu_ms();
    t.start();
    work();
    const double took = ms(t);
    return {took, thread_cpu_ms() - cpu};
}

double GuiSteps::step(const std::function<void()>& work) {
    const Timed t = timed(work);
    // The two maxima are kept apart and may come from different steps, unlike TickMeter's
    // longest_cpu_, which belongs to its longest stretch.
    longest_ = std::max(longest_, t.ms);
    longest_cpu_ = std::max(longest_cpu_, t.cpu_ms);
    return t.ms;
}

double GuiSteps::pump_until(const std::function<bool()>& done) {
    QElapsedTimer total;
    total.start();
    // `done` is asked before the first turn, so a condition that already holds returns at once
    // without processing events.
    while (!done()) {
        step([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        // processEvents returns when nothing is pending, so without this pause the loop would
        // spin. It lies outside step() and so never counts towards the longest step.
        QThread::usleep(200);
        // Checked between turns only, so one long step can run past the limit.
        if (total.elapsed() > 120000) {
            std::printf("  (gave up waiting)\n");
            break;
        }
    }
    return ms(total);
}

TickMeter::TickMeter(int interval_ms) {
    timer_.setInterval(interval_ms);
    // The lambda holds `this`, which stays valid because the QTimer member makes a TickMeter
    // impossible to copy or move.
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

// Ticks at 10, 20 and 75 ms give a longest stretch of 55. An idle event loop still shows about the
// timer's interval, so that is the floor of the reading.
void TickMeter::tick() {
    const double now = ms(clock_);
    const double cpu = thread_cpu_ms();
    if (now - last_ > longest_) {
        longest_ = now - last_;
        longest_cpu_ = cpu - last_cpu_;
    }
    // Kept for every stretch, since the busiest one need not be the longest.
    busiest_cpu_ = std::max(busiest_cpu_, cpu - last_cpu_);
    last_ = now;
    last_cpu_ = cpu;
}

void TickMeter::start() {
    clock_.start();
    // Zero matches the clock just restarted, so the wait for the first tick counts as a stretch
    // too.
    last_ = 0;
    last_cpu_ = thread_cpu_ms();
    longest_ = longest_cpu_ = busiest_cpu_ = 0;
    timer_.start();
}

double TickMeter::stop() {
    // The guard keeps a second stop() from counting the idle time since the first. The direct
    // tick() catches a stretch whose timeout never got to run.
    if (timer_.isActive()) {
        timer_.stop();
        tick();
    }
    return longest_;
}

double peak_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // The line gives kB: "VmHWM: 123456 kB" yields 123456 / 1024, about 120.6 MiB. Without this
    // file or line the result is 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void reset_peak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // On Linux this lowers the peak to the current resident size, not to zero, so a caller wanting
    // growth reads peak_mib() right afterwards and subtracts. If the file can't be opened the old
    // peak stands.
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QString patient_name(std::mt19937_64& rng, qint64 number) {
    static const char* const first[] = {"Asha",   "Ravi",    "Meena",  "Arjun", "Kavya",
                                        "Suresh", "Lakshmi", "Vikram", "Divya", "Rahul"};
    static const char* const last[] = {"Rao",  "Kumar", "Reddy", "Sharma", "Nair",
                                       "Iyer", "Patel", "Gupta", "Das",    "Menon"};
    // The two draws are separate statements to fix their order; as arguments of one call they
    // could be evaluated either way round and change the names.
    const char* name = first[rng() % 10];
    const char* surname = last[rng() % 10];
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(name), QLatin1String(surname)).arg(number);
}

QString mobile_number(std::mt19937_64& rng) {
    // The remainder is at most 999999998, so the sum never leaves ten digits or the leading 9.
    return QString::number(9000000000LL + qint64(rng() % 999999999));
}

namespace {

// A missing value becomes an invalid QVariant, which stays distinct from text that is present but
// empty.
QVariant or_null(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

}  // namespace

// A bulk load: one prepared statement per table, bound row by row in one transaction.
std::vector<qint64> add_patients(qint64 count, const std::function<Patient(qint64 i)>& make) {
    std::vector<qint64> ids;
    ids.reserve(static_cast<std::size_t>(count));
    database::with_session([&](database::Session& s) {
        s.begin_write();
        SQLite::Statement insert(
            s.db(),
            "INSERT INTO patients (opd_no, name, dob, sex, mobile, address, medical_history,"
            " photo_path, status, created_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (qint64 i = 0; i < count; ++i) {
            // `make` runs while the write transaction is open, so it must not write to the same
            // database through another connection.
            const Patient p = make(i);
            // The values are matched to the columns by position, so this list and the INSERT must
            // change together.
            database::bind_all(insert,
                               {or_null(p.opd_no), p.name, or_null(p.dob), p.sex, p.mobile, p.address,
                                p.medical_history, or_null(p.photo_path), p.status, or_null(p.created_date)});
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            insert.reset();
            // Read before the next insert replaces it.
            ids.push_back(s.last_insert_rowid());
        }
    });
    return ids;
}

void add_visits(qint64 count, const std::function<WorkDone(qint64 i)>& make) {
    database::with_session([&](database::Session& s) {
        s.begin_write();
        SQLite::Statement insert(s.db(),
                                 "INSERT INTO workdone (patient_id, work_date, work_time, notes, fees, paid,"
                                 " payment_mode, print_flag) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (qint64 i = 0; i < count; ++i) {
            const WorkDone w = make(i);
            database::bind_all(insert, {w.patient_id, or_null(w.work_date), or_null(w.work_time), w.notes,
                                        w.fees, w.paid, w.payment_mode, w.print_flag});
            insert.exec();
            insert.reset();
        }
    });
}

Stats measure(int runs, const std::function<void()>& fn) {
    fn();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(timed(fn).ms);
    return {median(times), percentile95(times)};
}

void build_register(qint64 patients, qint64 visits) {
    // The fixed seed and plain remainders, with no library distribution, give the same register
    // under any standard library.
    std::mt19937_64 rng(42);
    add_patients(patients, [&](qint64 i) {
        const QString name = patient_name(rng, i + 1);
        // Pads to at least four digits: 7 becomes "0007", while 12345 stays whole.
        return Patient{.opd_no = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                       .name = name,
                       .mobile = mobile_number(rng),
                       .created_date = QStringLiteral("2020-01-01")};
    });
    const QDate start(2019, 1, 1);
    add_visits(visits, [&](qint64) {
        // Relies on ids running from 1 to `patients`, as in a fresh table, and needs at least one
        // patient.
        const qint64 patient = 1 + qint64(rng() % patients);
        // Offsets 0 to 2499 reach from 2019-01-01 to 2025-11-04. A million visits make about 400 a
        // day.
        const QString date = start.addDays(qint64(rng() % 2500)).toString(Qt::ISODate);
        // Hours run from 09 to 18; zero padding makes text order the same as time order.
        const QString hour = QStringLiteral("%1").arg(9 + rng() % 10, 2, 10, QLatin1Char('0'));
        const QString time = hour + QStringLiteral(":%1").arg(rng() % 60, 2, 10, QLatin1Char('0'));
        return WorkDone{.patient_id = patient,
                        .work_date = date,
                        .work_time = time,
                        .notes = QStringLiteral("Scaling and polishing"),
                        .fees = 500,
                        .paid = 300,
                        .payment_mode = QStringLiteral("Cash")};
    });
}

}  // namespace bench
