// Staff sign-in: the hash check of one sign-in (slow enough to resist
// guessing, quick enough for a desk), the role check per operation, an
// access-log line, what naming the person adds to a correction, and the
// recovery key of an encrypted backup opened from its passphrase.
//
// Usage: staff [sign-ins]   (default 5)

#include "core/backup/crypto.h"
#include "core/paths.h"
#include "core/staff/access_log.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/database.h"
#include "support/support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    database::init_db();
    std::printf("Staff sign-in (%d sign-ins; Argon2id at the program's own limits)\n", runs);

    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const bench::Timed t = bench::timed([] {
            if (!staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1")).person)
                std::printf("  sign-in failed\n");
        });
        wall.push_back(t.ms);
        cpu.push_back(t.cpu_ms);
    }
    std::printf(
        "  sign-in (hash check and its two statements): median %.0f ms (processor %.0f ms), goal 200-1000 "
        "ms\n",
        bench::median(wall), bench::median(cpu));

    staff::set_sign_in_required(true);
    staff::set_signed_in(staff::Person{2, QStringLiteral("Meena"), staff::Role::receptionist});
    const auto& ops = staff::all_operations();
    constexpr int checks = 1'000'000;
    int allowed = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < checks; ++i) allowed += staff::may(ops[static_cast<std::size_t>(i) % ops.size()]);
    std::printf("  role check: %.3f us per operation (%d allowed), goal under 1 us\n",
                bench::ms(timer) * 1000.0 / checks, allowed);

    // An access-log line as a file opens (written on a worker of its own at the desk).
    const qint64 patient = [] {
        staff::set_signed_in(staff::Person{1, QStringLiteral("Dr Rao"), staff::Role::owner});
        return database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    }();
    constexpr int lines = 200;
    timer.restart();
    for (int i = 0; i < lines; ++i) access_log::record(patient, QStringLiteral("Opened"));
    std::printf("  access-log line: %.3f ms each, goal under 1 ms (off the desk's thread either way)\n",
                bench::ms(timer) / lines);

    // A correction of a visit's fee, with and without the person named on its change-log line.
    const qint64 visit = database::save_workdone(
        WorkDone{.patient_id = patient, .work_date = QStringLiteral("2027-01-04"), .fees = 0});
    const auto corrections = [&](bool signed_in_on) {
        staff::set_sign_in_required(signed_in_on);
        constexpr int n = 200;
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= n; ++i) {
            database::VisitCorrection c;
            c.fees = i + (signed_in_on ? 1000 : 0);
            database::correct_workdone(visit, c);
        }
        return bench::ms(t) / n;
    };
    const double off = corrections(false);
    const double on = corrections(true);
    std::printf("  fee correction: %.3f ms with sign-in off, %.3f ms naming the person\n", off, on);

    const backup::crypto::NewKeys made =
        backup::crypto::create_keys(QStringLiteral("clinic passphrase 2027"));
    const bench::Timed opened = bench::timed(
        [&] { backup::crypto::open_with_passphrase(made.keys, QStringLiteral("clinic passphrase 2027")); });
    std::printf("  backup keys opened from the passphrase: %.0f ms (processor %.0f ms)\n", opened.ms,
                opened.cpu_ms);
    std::printf("  peak memory %.0f MiB\n", bench::peak_mib());
    return 0;
}
