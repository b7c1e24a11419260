// Staff sign-in: the hash check of one sign-in (slow enough to resist
// guessing, quick enough for a desk), the role check per operation, and the
// recovery key of an encrypted backup opened from its passphrase.
//
// Usage: staff [sign-ins]   (default 5)

#include "core/backup/crypto.h"
#include "core/paths.h"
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

    const backup::crypto::NewKeys made =
        backup::crypto::create_keys(QStringLiteral("clinic passphrase 2027"));
    const bench::Timed opened = bench::timed(
        [&] { backup::crypto::open_with_passphrase(made.keys, QStringLiteral("clinic passphrase 2027")); });
    std::printf("  backup keys opened from the passphrase: %.0f ms (processor %.0f ms)\n", opened.ms,
                opened.cpu_ms);
    std::printf("  peak memory %.0f MiB\n", bench::peak_mib());
    return 0;
}
