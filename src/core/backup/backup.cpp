#include "core/backup/backup.h"

#include "core/backup/database.h"
#include "core/backup/live.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace backup {
namespace {

const QString incomplete_suffix = QStringLiteral(" (incomplete)");
const QString deleting_suffix = QStringLiteral(" (deleting)");
const QString name_time_format = QStringLiteral("yyyy-MM-dd HH-mm-ss");

std::mutex clock_mutex;
std::function<QDateTime()> clock_override;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

const QRegularExpression& name_pattern() {
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}) (Manual|Daily|Before import|Before restore)"
        "( \\(incomplete\\)| \\(deleting\\))?$"));
    return re;
}

const char* readme_text =
    "Tuskvale backups\n"
    "================\n"
    "\n"
    "Each dated folder here is one complete backup of the clinic's records, named\n"
    "after the moment it was taken and why (Manual, Daily, Before import, Before\n"
    "restore). A folder whose name ends in \"(incomplete)\" is a backup that did not\n"
    "finish; it holds nothing you need and the next backup removes it.\n"
    "\n"
    "Inside a backup folder:\n"
    "  tuskvale.db            the database: every patient and visit\n"
    "  photos                 the data folder's \"photos\" folder: the registration\n"
    "                         photos and, by default, one folder of X-rays and\n"
    "                         images per patient (named after the patient's number)\n"
    "  images                 the patients' image folders, when they were kept in a\n"
    "                         folder of their own (the \"photos_dir\" setting)\n"
    "  tuskvale_config.json   the settings at that time, for reference only\n"
    "  manifest.json          the list of everything above with sizes and SHA-256\n"
    "                         checksums, used to prove the backup whole\n"
    "  DAMAGED.txt            present only when a check found the backup damaged\n"
    "\n"
    "Images that did not change between backups are stored once and shared by the\n"
    "backups (hard links), so each folder is complete on its own: deleting one never\n"
    "harms another.\n"
    "\n"
    "To restore, open Tuskvale and use File > Backup and Restore..., choose this\n"
    "folder, select a backup and press Restore. On a new computer, install Tuskvale,\n"
    "complete the first-run setup, then restore the same way.\n"
    "\n"
    "Without Tuskvale: close Tuskvale, then copy tuskvale.db into the data folder\n"
    "(delete tuskvale.db-wal and tuskvale.db-shm there), and copy the photos folder\n"
    "(and images, into the configured photos folder) over the live ones.\n";

void write_readme(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("README.txt"));
    QByteArray text(readme_text);
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text) return;
    existing.close();
    try {
        files::write_file(path, text);
    } catch (const BackupError&) {
        // The backups themselves matter more than their description.
    }
}

struct Named {
    QDateTime taken;
    QString reason;
    bool incomplete = false;
    bool deleting = false;
};

std::optional<Named> parse_name(const QString& name) {
    const auto match = name_pattern().match(name);
    if (!match.hasMatch()) return std::nullopt;
    Named n;
    n.taken = QDateTime::fromString(match.captured(1), name_time_format);
    n.reason = match.captured(2);
    n.incomplete = match.captured(3) == incomplete_suffix;
    n.deleting = match.captured(3) == deleting_suffix;
    if (!n.taken.isValid()) return std::nullopt;
    return n;
}

// Reads a complete backup's manifest and checks what can be checked without reading it all.
Info describe(const QString& path, const Named& named) {
    Info info;
    info.path = path;
    info.taken = named.taken;
    info.reason = named.reason;
    QFile file(QDir(path).filePath(QString::fromLatin1(manifest_name)));
    if (!file.open(QIODevice::ReadOnly)) {
        info.state = State::Damaged;
        info.problem = QStringLiteral("its list of contents (manifest.json) is missing");
        return info;
    }
    try {
        const Manifest m = manifest_from_json(file.readAll());
        info.taken = m.taken.toLocalTime();
        info.reason = m.reason;
        info.counts = {m.patients, m.visits, m.images()};
        info.size = m.total_size();
        const QFileInfo snapshot(QDir(path).filePath(QString::fromLatin1(snapshot_name)));
        if (!snapshot.isFile() || snapshot.size() != m.database.size) {
            info.state = State::Damaged;
            info.problem = QStringLiteral("its database copy is missing or has the wrong size");
            return info;
        }
    } catch (const BackupError& e) {
        info.state = State::Damaged;
        info.problem = QStringLiteral("its list of contents (manifest.json) cannot be read: %1")
                           .arg(QString::fromUtf8(e.what()));
        return info;
    }
    QFile marker(QDir(path).filePath(QString::fromLatin1(damaged_name)));
    if (marker.open(QIODevice::ReadOnly)) {
        info.state = State::Damaged;
        info.problem = QString::fromUtf8(marker.readAll()).trimmed();
        return info;
    }
    info.state = State::Verified;
    return info;
}

// Removes a backup folder: renamed first, so a removal cut short never leaves a listed half.
void remove_backup(const QString& path) {
    const QString doomed = path.endsWith(deleting_suffix) ? path : path + deleting_suffix;
    if (doomed != path && !QDir().rename(path, doomed))
        throw BackupError(QStringLiteral("Cannot remove the old backup %1.").arg(native(path)));
    files::remove_tree(doomed);
}

// Removes what interrupted backups and removals left behind.
void clean_leftovers(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto named = parse_name(name);
        if (named && (named->incomplete || named->deleting)) files::remove_tree(dir.filePath(name));
    }
}

QString free_name(const QString& folder, QDateTime taken, const QString& reason) {
    const QDir dir(folder);
    for (;;) {
        const QString name = taken.toString(name_time_format) + QLatin1Char(' ') + reason;
        if (!dir.exists(name) && !dir.exists(name + incomplete_suffix) && !dir.exists(name + deleting_suffix))
            return name;
        taken = taken.addSecs(1);
    }
}

// Throws a step's failure with the backup folder named, as a person reads it.
struct Reporter {
    const Progress& progress;
    void operator()(const QString& step, qint64 done = 0, qint64 total = 0) const {
        if (progress) progress(step, done, total);
    }
};

}  // namespace

QString reason_text(Reason reason) {
    switch (reason) {
        case Reason::Manual:
            return QStringLiteral("Manual");
        case Reason::Daily:
            return QStringLiteral("Daily");
        case Reason::BeforeImport:
            return QStringLiteral("Before import");
        case Reason::BeforeRestore:
            return QStringLiteral("Before restore");
    }
    return {};
}

QString state_text(State state) {
    switch (state) {
        case State::Verified:
            return QStringLiteral("Verified");
        case State::Damaged:
            return QStringLiteral("Damaged");
        case State::Incomplete:
            return QStringLiteral("Incomplete");
    }
    return {};
}

QString display_time(const QDateTime& taken) {
    return taken.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
}

QString default_folder() {
    return QDir(database::get_data_dir()).filePath(QStringLiteral("backups"));
}

QString configured_folder() {
    const QString dir = config::get_text("backup_dir");
    return dir.isEmpty() ? default_folder() : dir;
}

bool automatic() {
    const config::Json value = config::get("backup_auto", true);
    return value.is_null() ? true : config::is_set(value);
}

int keep_newest() {
    const config::Json value = config::get("backup_keep", default_keep);
    if (!value.is_number_integer()) return default_keep;
    return static_cast<int>(std::clamp<qint64>(value.get<qint64>(), 1, 365));
}

bool on_data_drive(const QString& folder) {
    QFileInfo probe(folder);
    while (!probe.exists()) {
        const QString parent = probe.absolutePath();
        if (parent == probe.absoluteFilePath()) return false;
        probe = QFileInfo(parent);
    }
    const QStorageInfo backup_drive(probe.absoluteFilePath());
    const QStorageInfo data_drive(database::get_data_dir());
    return backup_drive.isValid() && data_drive.isValid() && backup_drive.device() == data_drive.device();
}

std::vector<Info> list(const QString& folder) {
    std::vector<Info> out;
    const QDir dir(folder);
    if (!dir.exists()) return out;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto named = parse_name(name);
        if (!named || named->deleting) continue;
        if (named->incomplete) {
            Info info;
            info.path = dir.filePath(name);
            info.taken = named->taken;
            info.reason = named->reason;
            info.state = State::Incomplete;
            out.push_back(std::move(info));
            continue;
        }
        out.push_back(describe(dir.filePath(name), *named));
    }
    std::sort(out.begin(), out.end(), [](const Info& a, const Info& b) {
        if (a.taken != b.taken) return a.taken > b.taken;
        return a.path > b.path;
    });
    return out;
}

bool daily_due(const std::vector<Info>& backups, const QDateTime& at) {
    for (const Info& b : backups)
        if (b.state == State::Verified) return b.taken.secsTo(at) > 24 * 60 * 60;
    return true;
}

void apply_retention(const QString& folder, int keep, const QString& protect) {
    keep = std::max(1, keep);
    const std::vector<Info> all = list(folder);
    int kept = 0;
    QDateTime oldest_kept;
    for (const Info& b : all) {
        if (b.state != State::Verified) continue;
        if (kept < keep || b.path == protect) {
            ++kept;
            oldest_kept = b.taken;
            continue;
        }
        remove_backup(b.path);
    }
    // A damaged backup counts for nothing, but one older than every kept good one has had its day.
    for (const Info& b : all)
        if (b.state == State::Damaged && b.path != protect && oldest_kept.isValid() && b.taken < oldest_kept)
            remove_backup(b.path);
}

Outcome take(const QString& folder, Reason reason, const Options& options, const Progress& progress,
             Cancel cancel) {
    live::Lock lock(
        folder,
        [&](const QString& text) {
            if (progress) progress(text, 0, 0);
        },
        cancel);
    return take_locked(folder, reason, options, progress, cancel);
}

Outcome take_locked(const QString& folder, Reason reason, const Options& options, const Progress& progress,
                    Cancel cancel) {
    const Reporter report{progress};
    clean_leftovers(folder);
    write_readme(folder);

    // The newest verified backup lends its unchanged files.
    std::optional<Manifest> previous;
    QString previous_path;
    for (const Info& b : list(folder)) {
        if (b.state != State::Verified) continue;
        try {
            previous = read_manifest(b.path);
            previous_path = b.path;
        } catch (const BackupError&) {
        }
        break;
    }

    Manifest m;
    m.taken = now();
    m.reason = reason_text(reason);
    m.data_folder = database::get_data_dir();
    m.photos_root = database::get_photos_dir();
    const QString name = free_name(folder, m.taken, m.reason);
    const QString final_path = QDir(folder).filePath(name);
    const QString partial = final_path + incomplete_suffix;
    if (!QDir().mkpath(partial))
        throw BackupError(QStringLiteral("Cannot create the folder %1.").arg(native(partial)));

    Outcome outcome;
    QStringList written;
    try {
        // The database: a snapshot beside the program's temporary files, checked, then
        // taken over from the previous backup when nothing in it changed.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw BackupError(
                QStringLiteral("Cannot create a temporary folder: %1").arg(scratch.errorString()));
        const QString snapshot = scratch.filePath(QString::fromLatin1(snapshot_name));
        report(QStringLiteral("Copying the database\u2026"));
        const db::Counts live_counts = db::snapshot_live(snapshot, cancel, [&](qint64 done, qint64 total) {
            report(QStringLiteral("Copying the database\u2026"), done, total);
        });
        m.patients = live_counts.patients;
        m.visits = live_counts.visits;

        const QString target_db = QDir(partial).filePath(QString::fromLatin1(snapshot_name));
        const QString previous_db =
            previous ? QDir(previous_path).filePath(QString::fromLatin1(snapshot_name)) : QString();
        report(QStringLiteral("Checking the database copy\u2026"));
        bool reused = false;
        if (previous && previous->patients == m.patients && previous->visits == m.visits &&
            files::same_bytes(snapshot, previous_db, db::counter_bytes(), cancel) &&
            files::hard_link(previous_db, target_db)) {
            m.database = previous->database;
            reused = true;
        }
        if (!reused) {
            const db::Counts checked = db::check_snapshot(snapshot);
            if (checked.patients != m.patients || checked.visits != m.visits)
                throw BackupError(QStringLiteral("The database copy does not hold the records it should."));
            m.database.path = QString::fromLatin1(snapshot_name);
            m.database.sha256 = files::copy_hashed(snapshot, target_db, {}, cancel, {});
            m.database.size = QFileInfo(target_db).size();
            outcome.bytes_copied += m.database.size;
            written << target_db;
        }

        const QString config_path = config::_config_path();
        if (QFileInfo(config_path).isFile()) {
            FileEntry c;
            c.path = QStringLiteral("tuskvale_config.json");
            const QString target = QDir(partial).filePath(c.path);
            c.sha256 = files::copy_hashed(config_path, target, {}, cancel, {});
            c.size = QFileInfo(target).size();
            outcome.bytes_copied += c.size;
            written << target;
            m.config = c;
        }

        // The images listed at this moment.
        std::map<QString, const FileEntry*> before;
        if (previous)
            for (const FileEntry& f : previous->files) before[f.path] = &f;
        const std::vector<live::File> images = live::scan(live::areas(), folder);
        qint64 total_bytes = 0;
        for (const live::File& f : images) total_bytes += f.size;
        qint64 done_bytes = 0;
        bool links_work = true;
        int n = 0;
        for (const live::File& f : images) {
            files::check(cancel);
            ++n;
            report(QStringLiteral("Copying images (%1 of %2)\u2026").arg(n).arg(images.size()), done_bytes,
                   total_bytes);
            const QString target = QDir(partial).filePath(f.path);
            if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                throw BackupError(QStringLiteral("Cannot create the folder %1.")
                                      .arg(native(QFileInfo(target).absolutePath())));
            FileEntry e{f.path, f.size, f.modified_ms, {}};
            const auto it = before.find(f.path);
            if (links_work && it != before.end() && it->second->size == f.size &&
                it->second->modified_ms == f.modified_ms) {
                const QString source = QDir(previous_path).filePath(f.path);
                if (QFileInfo(source).size() == f.size && files::hard_link(source, target)) {
                    e.sha256 = it->second->sha256;
                    ++outcome.files_linked;
                    done_bytes += f.size;
                    m.files.push_back(std::move(e));
                    continue;
                }
                links_work = false;  // a file system without hard links: plain copies from here on
            }
            e.sha256 = files::copy_hashed(f.absolute, target, QDateTime::fromMSecsSinceEpoch(f.modified_ms),
                                          cancel, [&](qint64 bytes) { done_bytes += bytes; });
            // The file changed while it was copied: record what was copied.
            e.size = QFileInfo(target).size();
            outcome.bytes_copied += e.size;
            written << target;
            m.files.push_back(std::move(e));
        }

        // Everything on the disk before the manifest says it is there.
        report(QStringLiteral("Verifying the backup\u2026"));
        for (const FileEntry& f : m.files)
            if (QFileInfo(QDir(partial).filePath(f.path)).size() != f.size)
                throw BackupError(QStringLiteral("The copy of %1 in the backup is not whole.").arg(f.path));
        files::flush_to_disk(partial, written);
        const QString manifest_path = QDir(partial).filePath(QString::fromLatin1(manifest_name));
        files::write_file(manifest_path, manifest_to_json(m));
        const Manifest reread = read_manifest(partial);
        if (reread.images() != m.images() || reread.database.sha256 != m.database.sha256)
            throw BackupError(QStringLiteral("The backup's list of contents did not read back as written."));

        files::count_write(final_path);
        if (!QDir().rename(partial, final_path))
            throw BackupError(
                QStringLiteral("Cannot complete the backup folder %1.").arg(native(final_path)));
        files::flush_to_disk(folder, {});
    } catch (...) {
        if (!testing::crash_requested()) files::remove_tree(partial);
        throw;
    }

    outcome.info.path = final_path;
    outcome.info.taken = m.taken;
    outcome.info.reason = m.reason;
    outcome.info.state = State::Verified;
    outcome.info.counts = {m.patients, m.visits, m.images()};
    outcome.info.size = m.total_size();

    report(QStringLiteral("Removing old backups\u2026"));
    try {
        apply_retention(folder, options.keep, options.protect);
    } catch (const BackupError&) {
        // The new backup is whole; an old one that would not go is tried again next time.
    }
    return outcome;
}

namespace testing {
void set_clock(std::function<QDateTime()> clock) {
    std::lock_guard lock(clock_mutex);
    clock_override = std::move(clock);
}
}  // namespace testing

QDateTime now() {
    std::lock_guard lock(clock_mutex);
    return clock_override ? clock_override() : QDateTime::currentDateTime();
}

}  // namespace backup
