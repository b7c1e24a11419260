// Backups: the first backup, a second with nothing changed (which reads back
// its share of the shared images in rotation), "Verify" and a restore, each
// run through the Backup and Restore dialog as the user runs them, beside the
// floor: plain copies of the same database file and images plus one SHA-256
// pass over them; once plain and once encrypted, side by side. Also the bytes each step read, the longest
// time the GUI thread went without turning its event loop while each ran, and the peak memory.
//
//   backup [patients] [visits] [images] [image KB]     defaults: 100000 1000000 2000 400

#include "core/backup/backup.h"

#include "core/backup/crypto.h"
#include "core/backup/encryption.h"
#include "core/backup/files.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/actions.h"
#include "ui/backup_dialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <set>

namespace {

// Bytes this process has read so far, from the page cache or the disk (Linux's rchar).
qint64 bytes_read() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Patients go in first because the visits choose among their ids. Both callbacks share one
// generator with a fixed seed, so the order of the draws decides the data: a new draw in either
// changes everything after it.
void populate(qint64 patients, qint64 visits) {
    const char* notes[] = {"Scaling and polishing", "RCT 36 first sitting", "Extraction 48 under LA",
                           "Composite filling 26", "Consultation, OPG advised"};
    std::mt19937_64 rng(42);
    bench::add_patients(patients, [&](qint64 i) {
        const QString name = bench::patient_name(rng, i + 1);
        // The callback counts from 0, so the first patient gets "0001".
        return Patient{.opd_no = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                       .name = name,
                       .mobile = bench::mobile_number(rng),
                       .created_date = QStringLiteral("2020-01-01")};
    });
    const QDate start(2019, 1, 1);
    bench::add_visits(visits, [&](qint64) {
        // Assumes that the patients have the ids 1 to patients, as in a database that was empty
        // before.
        const qint64 patient = 1 + qint64(rng() % patients);
        const QString date = start.addDays(qint64(rng() % 2500)).toString(Qt::ISODate);
        return WorkDone{.patient_id = patient,
                        .work_date = date,
                        .work_time = QStringLiteral("10:30"),
                        .notes = QString::fromLatin1(notes[rng() % 5]),
                        .fees = 500,
                        .paid = 300,
                        .payment_mode = QStringLiteral("Cash")};
    });
}

// Incompressible bytes, as a JPEG's are.
void write_images(const QString& root, int count, int kilobytes) {
    std::mt19937_64 rng(7);
    // Can stay uninitialized because the loop below overwrites it fully: a multiple of 1024 bytes
    // divides evenly into 8-byte words.
    QByteArray bytes(kilobytes * 1024, Qt::Uninitialized);
    // The generator runs on from image to image, so the files differ from each other and cannot be
    // stored as copies of one.
    for (int i = 0; i < count; ++i) {
        auto* words = reinterpret_cast<quint64*>(bytes.data());
        for (qsizetype k = 0; k < bytes.size() / 8; ++k) words[k] = rng();
        // Four images share a folder: 0 to 3 go to "1", 4 to 7 to "2", and the default 2000 images
        // fill 500 folders.
        const QString folder = QDir(root).filePath(QString::number(1 + i / 4));
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(QStringLiteral("xray_%1.jpg").arg(i)));
        // A failed or short write ends the program, as figures from incomplete data would mean
        // nothing.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    }
}

// Bytes stored under a folder, each file counted once however many names it has.
qint64 stored_bytes(const QString& folder) {
    std::set<std::pair<quint64, quint64>> seen;
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const auto id = database::FileIdentity::of(path);
        // The device and inode pair names the file itself, and insert() reports true just the
        // first time it is seen. A 400 KB file with three hard links therefore adds 400 KB, not
        // 1200.
        if (seen.insert({id.device, id.inode}).second) total += it.fileInfo().size();
    }
    return total;
}

// Returns the seconds for copying and hashing together, the unit in which the dialog's steps are
// later expressed.
double floor_seconds(const QString& from_db, const QString& photos, const QString& to) {
    QElapsedTimer t;
    t.start();
    QDir().mkpath(to);
    // QFile::copy does not overwrite an existing file, so the target folder has to be new for the
    // copy to be made and timed.
    QFile::copy(from_db, QDir(to).filePath(QStringLiteral("tuskvale.db")));
    // Lists the originals, so the hash pass reads the source files and not the copies.
    QStringList sources{from_db};
    QDirIterator it(photos, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the place below the photos folder: "3/xray_9.jpg" lands in the same subfolder of
        // the target. The subfolder must be made first, as QFile::copy does not create it.
        const QString target = QDir(to).filePath(QDir(photos).relativeFilePath(path));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
        sources << path;
    }
    for (const QString& path : sources) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        hash.result();
    }
    return t.elapsed() / 1000.0;
}

struct Run {
    double seconds = 0;
    double longest_gap_ms = 0;
    qint64 read = 0;  // bytes read meanwhile
    double peak = 0;  // the process's peak resident memory meanwhile, MiB
};

// Starts one of the dialog's steps and turns the event loop until it ends,
// timing the gaps between the turns of a 5 ms timer on the GUI thread.
Run run_step(BackupDialog& d, const std::function<void()>& start) {
    QElapsedTimer wall;
    bench::TickMeter meter(5);
    const qint64 read_before = bytes_read();
    bench::reset_peak();
    wall.start();
    meter.start();
    start();
    while (d._is_running() || d._is_listing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double longest = meter.stop();
    return {wall.elapsed() / 1000.0, longest, bytes_read() - read_before, bench::peak_mib()};
}

// Finds the row by the path kept in its first cell and not by position, so the order of the table
// does not matter. If no row has the path, the selection stays as it was.
void select_row_of(BackupDialog& d, const QString& path) {
    for (int row = 0; row < d.table->rowCount(); ++row)
        if (d.table->item(row, 0)->data(Qt::UserRole).toString() == path) d.table->selectRow(row);
}

struct Figures {
    bool ok = false;
    Run first, second, verify, restore, restore_empty;
};

// The rotation's share alone: reading back (SHA-256) a seventh of the images, as the second backup does.
double rotation_seconds() {
    QStringList images;
    QDirIterator it(database::get_photos_dir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) images << it.next();
    QElapsedTimer t;
    t.start();
    const qsizetype share = (images.size() + backup::check_days - 1) / backup::check_days;
    for (qsizetype i = 0; i < share; ++i) backup::files::hash_file(images[i], nullptr, {});
    return t.elapsed() / 1000.0;
}

// The dialog's steps on `folder`: two backups, a verify, two restores; the figures printed.
Figures run_all(const QString& folder, bool encrypted, double floor, const QString& passphrase = {}) {
    config::set_value("backup_dir", folder.toStdString());
    QDir().mkpath(folder);
    dialogs::testing::clear();
    Figures out;
    BackupDialog d;
    d.show();
    run_step(d, [] {});
    const auto ask = [&] {
        if (encrypted) dialogs::testing::queue_text(passphrase);
    };
    out.first = run_step(d, [&] { d._back_up_now(); });
    const qint64 first_bytes = stored_bytes(folder);
    out.second = run_step(d, [&] { d._back_up_now(); });
    const double rotation = rotation_seconds();
    const qint64 second_bytes = stored_bytes(folder) - first_bytes;
    const auto listed = backup::list(folder);
    if (listed.size() != 2 || listed[0].state != backup::State::Verified ||
        listed[0].encrypted != encrypted) {
        std::printf("the backups did not list as verified (%d listed)\n", int(listed.size()));
        for (const auto& b : listed) std::printf("  %s: %s\n", qPrintable(b.path), qPrintable(b.problem));
        for (const auto& shown : dialogs::testing::shown())
            std::printf("  said: %s\n", qPrintable(shown.text));
        return out;
    }
    select_row_of(d, listed[0].path);
    ask();
    out.verify = run_step(d, [&] { d._verify(); });

    // A restore over live data that still matches, then one onto emptied image folders.
    select_row_of(d, listed[1].path);
    dialogs::testing::queue_button(QMessageBox::Yes);
    ask();
    out.restore = run_step(d, [&] { d._restore(); });
    QDir(database::get_photos_dir()).removeRecursively();
    select_row_of(d, listed[1].path);
    dialogs::testing::queue_button(QMessageBox::Yes);
    ask();
    out.restore_empty = run_step(d, [&] { d._restore(); });

    int errors = 0;
    for (const auto& shown : dialogs::testing::shown())
        if (shown.title == QLatin1String("Error")) {
            std::printf("error: %s\n", qPrintable(shown.text));
            ++errors;
        }

    std::printf("\n%-44s %9s %9s %12s %10s %9s\n", encrypted ? "ENCRYPTED" : "PLAIN", "seconds", "x floor",
                "GUI gap ms", "read MiB", "peak MiB");
    const auto line = [&](const char* label, const Run& r) {
        std::printf("%-44s %9.2f %9.2f %12.1f %10.1f %9.0f\n", label, r.seconds, r.seconds / floor,
                    r.longest_gap_ms, r.read / 1048576.0, r.peak);
    };
    line("first backup (goal 1.5x floor)", out.first);
    line("second backup, nothing changed", out.second);
    line("verify", out.verify);
    line("restore over unchanged live data", out.restore);
    line("restore onto empty image folders (goal 1.5x)", out.restore_empty);
    std::printf(
        "second backup: %.1f%% of the first's time (goal under 5%% beyond the rotation's share), read %.1f "
        "MiB (%.1f%% of the first's %.1f MiB: a seventh of the shared images in rotation, and the "
        "database), stored %lld new bytes = %.3f%% of the first's %lld (goal under 1%%)\n",
        100.0 * out.second.seconds / out.first.seconds, out.second.read / 1048576.0,
        100.0 * out.second.read / out.first.read, out.first.read / 1048576.0, second_bytes,
        100.0 * second_bytes / first_bytes, first_bytes);
    std::printf(
        "the rotation's share alone (SHA-256 of a seventh of the images): %.2f s = %.1f%% of the first's "
        "time; the second backup beyond it: %.1f%% (goal 5%%)\n",
        rotation, 100.0 * rotation / out.first.seconds,
        100.0 * (out.second.seconds - rotation) / out.first.seconds);
    std::printf("peak memory so far %.0f MiB; GUI thread goal: no gap over 100 ms; %d errors\n",
                bench::peak_mib(), errors);
    out.ok = errors == 0;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 patients = argc > 1 ? std::atoll(argv[1]) : 100000;
    const qint64 visits = argc > 2 ? std::atoll(argv[2]) : 1000000;
    const int images = argc > 3 ? std::atoi(argv[3]) : 2000;
    const int image_kb = argc > 4 ? std::atoi(argv[4]) : 400;

    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    config::set_value("is_setup_done", true);
    database::init_db();
    QElapsedTimer t;
    t.start();
    populate(patients, visits);
    write_images(database::get_photos_dir(), images, image_kb);
    const qint64 db_bytes = QFileInfo(database::get_db_path()).size();
    std::printf(
        "data: %lld patients, %lld visits (database %.1f MiB), %d images of %d KB (%.1f MiB), made in %.1f "
        "s\n",
        patients, visits, db_bytes / 1048576.0, images, image_kb, images * image_kb / 1024.0,
        t.elapsed() / 1000.0);

    const double floor =
        floor_seconds(database::get_db_path(), database::get_photos_dir(), dir.filePath("floor"));
    QDir(dir.filePath("floor")).removeRecursively();
    std::printf("floor (plain copies of the database file and images, then SHA-256 of each once): %.2f s\n",
                floor);

    dialogs::testing::enable();  // the closing message boxes answer themselves
    const Figures plain = run_all(dir.filePath(QStringLiteral("plain")), false, floor);
    if (!plain.ok) return 1;
    QDir(dir.filePath(QStringLiteral("plain"))).removeRecursively();  // the disk need hold one run only

    // The keys are made at the fastest derivation (setting up is not measured); the
    // derivation at the limits the program uses is timed on its own below.
    backup::crypto::testing::set_fast_derivation(true);
    const QString passphrase = QStringLiteral("correct horse battery staple");
    const QString sealed_folder = dir.filePath(QStringLiteral("encrypted"));
    QDir().mkpath(sealed_folder);
    backup::encryption::save_clinic_keys(backup::crypto::create_keys(passphrase).keys, sealed_folder);
    backup::encryption::set_on(true);
    const Figures sealed = run_all(sealed_folder, true, floor, passphrase);
    if (!sealed.ok) return 1;
    const double peak_before_derivation = bench::peak_mib();

    backup::crypto::testing::set_fast_derivation(false);
    bench::reset_peak();
    const double resident = bench::peak_mib();
    QElapsedTimer derivation;
    derivation.start();
    const auto moderate = backup::crypto::create_keys(passphrase).keys;
    backup::crypto::open_with_passphrase(moderate, passphrase);
    const double derive_seconds = derivation.elapsed() / 2000.0;

    std::printf("\n%-34s %10s %10s %8s\n", "encrypted against plain", "plain s", "sealed s", "ratio");
    const auto ratio = [](const char* label, const Run& p, const Run& e, const char* goal) {
        std::printf("%-34s %10.2f %10.2f %8.2f  %s\n", label, p.seconds, e.seconds, e.seconds / p.seconds,
                    goal);
    };
    ratio("first backup", plain.first, sealed.first, "(goal 1.3)");
    ratio("second backup", plain.second, sealed.second, "");
    ratio("verify", plain.verify, sealed.verify, "(goal 1.3)");
    ratio("restore onto empty image folders", plain.restore_empty, sealed.restore_empty, "(goal 1.3)");
    std::printf("passphrase derivation (Argon2id, moderate limits): %.2f s each, on the worker, once a run\n",
                derive_seconds);
    std::printf(
        "peak memory %.0f MiB before any derivation at the program's limits; the derivation alone %.0f MiB "
        "over the %.0f MiB resident before it (goal 256; the derivation itself takes 256 MiB for its moment, "
        "before the verify or restore that it opens allocates its buffers)\n",
        peak_before_derivation, bench::peak_mib(), resident);
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
