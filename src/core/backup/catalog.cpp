#include "core/backup/catalog.h"

#include "core/backup/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace backup::catalog {

const QString incomplete_suffix = QStringLiteral(" (incomplete)");

namespace {

const QString deleting_suffix = QStringLiteral(" (deleting)");
const QString name_time_format = QStringLiteral("yyyy-MM-dd HH-mm-ss");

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

}  // namespace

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

}  // namespace backup::catalog

namespace backup {

using catalog::describe;
using catalog::Named;
using catalog::parse_name;
using catalog::remove_backup;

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

}  // namespace backup
