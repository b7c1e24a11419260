/*
 * Turns a folder of dated backups into a catalog and keeps that folder tidy. Each folder name is
 * parsed first, then its manifest and damage marker are weighed into a state, without hashing any
 * backup file. Once the list is sorted newest first, the read-back times in all manifests are
 * merged, because one file can be shared by several backups, and only then are stale backups
 * picked out. Checks write their result back as a marker or as new times in the manifest, which
 * the next read picks up. Removal goes through a rename, so the folder's name alone tells whether
 * a backup still counts.
 */
#include "core/backup/catalog.h"

#include "core/backup/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace backup::catalog {
namespace {

// The suffixes begin with a space and must match the alternatives in name_pattern() letter for
// letter, since parse_name() compares the captured text with them.
const QString incomplete_suffix = QStringLiteral(" (incomplete)");
const QString deleting_suffix = QStringLiteral(" (deleting)");
// Hyphens stand in the time because Windows allows no colon in a file name.
const QString name_time_format = QStringLiteral("yyyy-MM-dd HH-mm-ss");
// The line of DAMAGED.txt that says only images are at fault.
const QString database_whole_line = QStringLiteral("The database in this backup is whole.");

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Compiled once, on first use. Anchored at both ends, so a folder with anything added to its name
// is not taken for a backup, and neither listing nor cleaning touches it.
const QRegularExpression& name_pattern() {
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}) (Manual|Daily|Before import|Before restore)"
        "( \\(incomplete\\)| \\(deleting\\))?$"));
    return re;
}

// Lines end in a bare "\n" here; write_readme() converts them on Windows.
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
    "Without Tuskvale: close Tuskvale. Move the live photos folder (and the\n"
    "configured photos folder, if the images are kept elsewhere) aside first, to a\n"
    "new name, so that no image of a later patient stays among the restored ones.\n"
    "Then copy tuskvale.db into the data folder (delete tuskvale.db-wal and\n"
    "tuskvale.db-shm there), and copy the backup's photos folder (and images, as\n"
    "the configured photos folder) in their place.\n";

// Reads a complete backup's manifest and checks what can be checked without reading it all.
Listed describe(const QString& path, const Named& named) {
    Listed out;
    Info& info = out.info;
    info.path = path;
    info.taken = named.taken;
    info.reason = named.reason;
    // Damaged until shown otherwise: each early return below leaves this state standing and only
    // has to supply the problem.
    info.state = State::Damaged;
    QFile file(QDir(path).filePath(QString::fromLatin1(manifest_name)));
    if (!file.open(QIODevice::ReadOnly)) {
        info.problem = QStringLiteral("its list of contents (manifest.json) is missing");
        return out;
    }
    // An unreadable manifest becomes a problem of this one backup, so the rest of the folder can
    // still be listed.
    try {
        out.manifest = manifest_from_json(file.readAll());
    } catch (const BackupError& e) {
        info.problem = QStringLiteral("its list of contents (manifest.json) cannot be read: %1")
                           .arg(QString::fromUtf8(e.what()));
        return out;
    }
    const Manifest& m = *out.manifest;
    // From here the manifest's time and reason replace those of the folder name, which free_name()
    // may have moved on by some seconds.
    info.taken = m.taken.toLocalTime();
    info.reason = m.reason;
    info.counts = {m.patients, m.visits, m.images()};
    info.size = m.total_size();
    info.encrypted = m.encrypted();
    // Only presence and size are compared, which keeps listing quick; changed bytes in a file of
    // the right size come to light only when it is read back.
    const QFileInfo snapshot(QDir(path).filePath(m.database.path));
    if (!snapshot.isFile() || snapshot.size() != m.database.stored_size()) {
        info.problem = QStringLiteral("its database copy is missing or has the wrong size");
        return out;
    }
    info.database_whole = true;
    // The marker outranks the size check above: once it can be read, the backup stays Damaged.
    QFile marker(QDir(path).filePath(QString::fromLatin1(damaged_name)));
    if (marker.open(QIODevice::ReadOnly)) {
        QStringList lines = QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& line : lines) line = line.trimmed();
        // The line is matched whole, after trimming, and taken out of the text. If it was there,
        // removeAll() returns at least 1 and the database counts as whole; what remains is joined
        // into the problem shown.
        info.database_whole = lines.removeAll(database_whole_line) > 0;
        info.problem = lines.join(QLatin1Char(' '));
        return out;
    }
    info.state = State::Verified;
    return out;
}

// A hashed_ms of 0 means no read-back time is recorded, so the time the backup was taken stands in
// for it.
qint64 hashed_or_taken(const Manifest& m, const FileEntry& e) {
    return e.hashed_ms != 0 ? e.hashed_ms : m.taken.toMSecsSinceEpoch();
}

// A whole backup none of whose files has been read back lately is "Not checked".
void mark_stale(Catalog& catalog) {
    // The least recently read file decides. With check_days at 7 and now the 20th at 10:00, the
    // limit is the 13th at 10:00: one file last matched on the 12th makes the backup NotChecked,
    // while one matched exactly at the limit still passes.
    const qint64 limit = now().addDays(-check_days).toMSecsSinceEpoch();
    for (Listed& b : catalog.backups) {
        if (b.info.state != State::Verified || !b.manifest) continue;
        qint64 oldest = catalog.last_hashed(b, b.manifest->database);
        for (const FileEntry& f : b.manifest->files) oldest = std::min(oldest, catalog.last_hashed(b, f));
        if (oldest >= limit) continue;
        b.info.state = State::NotChecked;
        b.info.problem =
            QStringLiteral("Some of its files have not been read back since %1: press Verify to check them.")
                .arg(display_time(QDateTime::fromMSecsSinceEpoch(oldest)));
    }
}

}  // namespace

std::optional<Named> parse_name(const QString& name) {
    const auto match = name_pattern().match(name);
    if (!match.hasMatch()) return std::nullopt;
    Named n;
    n.taken = QDateTime::fromString(match.captured(1), name_time_format);
    n.reason = match.captured(2);
    n.incomplete = match.captured(3) == incomplete_suffix;
    n.deleting = match.captured(3) == deleting_suffix;
    // The pattern checks digits only, so a month of 13 gets this far and is refused here as no
    // real date.
    if (!n.taken.isValid()) return std::nullopt;
    return n;
}

// Tries one second later until the name is free in all three forms, so that neither finishing nor
// removing a backup runs into another folder. If "2024-03-05 10-15-30 Manual" exists, even as
// "(incomplete)", the result is "2024-03-05 10-15-31 Manual".
QString free_name(const QString& folder, QDateTime taken, const QString& reason) {
    const QDir dir(folder);
    for (;;) {
        const QString name = taken.toString(name_time_format) + QLatin1Char(' ') + reason;
        if (!dir.exists(name) && !dir.exists(name + incomplete_suffix) && !dir.exists(name + deleting_suffix))
            return name;
        taken = taken.addSecs(1);
    }
}

QString incomplete(const QString& path) {
    return path + incomplete_suffix;
}

// An empty origin means the backup wrote the file itself, so its own folder name is the answer.
QString Catalog::origin(const Listed& backup, const FileEntry& entry) {
    return entry.origin.isEmpty() ? QFileInfo(backup.info.path).fileName() : entry.origin;
}

// Two backups sharing a file get the same key. If backup B took a photo over from backup A, B's
// entry names A as origin and A's own entry resolves to A, so a read-back recorded by either
// counts for both.
QString Catalog::key(const Listed& backup, const FileEntry& entry) {
    return entry.path + QLatin1Char('\n') + origin(backup, entry);
}

// Needs a backup whose manifest was read. The shared time can only raise the backup's own one,
// never lower it.
qint64 Catalog::last_hashed(const Listed& backup, const FileEntry& entry) const {
    const auto it = hashed.find(key(backup, entry));
    const qint64 own = hashed_or_taken(*backup.manifest, entry);
    return it == hashed.end() ? own : std::max(own, it->second);
}

// The first match is the newest, because read() has sorted the list. NotChecked is accepted, as it
// speaks of the age of the last reading and not of a fault found.
const Listed* Catalog::lender() const {
    for (const Listed& b : backups)
        if ((b.info.state == State::Verified || b.info.state == State::NotChecked) && b.manifest) return &b;
    return nullptr;
}

Catalog read(const QString& folder) {
    Catalog catalog;
    const QDir dir(folder);
    if (!dir.exists()) return catalog;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto named = parse_name(name);
        if (!named || named->deleting) continue;
        // Listed from its name alone: with no manifest it is passed over by the merging of times,
        // by mark_stale() and by lender().
        if (named->incomplete) {
            Listed l;
            l.info.path = dir.filePath(name);
            l.info.taken = named->taken;
            l.info.reason = named->reason;
            l.info.state = State::Incomplete;
            catalog.backups.push_back(std::move(l));
            continue;
        }
        catalog.backups.push_back(describe(dir.filePath(name), *named));
    }
    // Equal times are settled by path, so the order does not depend on how the folder was
    // enumerated.
    std::sort(catalog.backups.begin(), catalog.backups.end(), [](const Listed& a, const Listed& b) {
        if (a.info.taken != b.info.taken) return a.info.taken > b.info.taken;
        return a.info.path > b.info.path;
    });
    for (const Listed& b : catalog.backups) {
        if (!b.manifest) continue;
        const auto note = [&](const FileEntry& e) {
            // A new key starts at 0, so the first time noted replaces it and later ones only move
            // it forward.
            qint64& at = catalog.hashed[Catalog::key(b, e)];
            at = std::max(at, hashed_or_taken(*b.manifest, e));
        };
        note(b.manifest->database);
        for (const FileEntry& f : b.manifest->files) note(f);
    }
    // Must follow the loop above: a file may have been read back under another backup, and judging
    // earlier would miss that time.
    mark_stale(catalog);
    return catalog;
}

// The sentence about the database gets a line of its own because describe() and mark_damaged()
// look for exactly that text.
QByteArray damaged_text(const QString& reason, bool database_whole) {
    QString text =
        QStringLiteral("A check on %1 found this backup damaged: %2.\n").arg(display_time(now()), reason);
    if (database_whole) text += database_whole_line + QLatin1Char('\n');
    return text.toUtf8();
}

void mark_damaged(const QString& backup_path, const QString& reason, bool database_whole) {
    const QString path = QDir(backup_path).filePath(QString::fromLatin1(damaged_name));
    QFile existing(path);
    // The old marker is read only when the new finding calls the database whole. The new reason
    // then replaces the old text, but the verdict on the database can only get worse.
    if (database_whole && existing.open(QIODevice::ReadOnly) &&
        !QString::fromUtf8(existing.readAll()).contains(database_whole_line))
        database_whole = false;  // an earlier check found the database damaged
    existing.close();
    try {
        files::write_file(path, damaged_text(reason, database_whole));
    } catch (const BackupError&) {
        // A backup on a write-protected drive is still refused, only not marked.
    }
}

// Works on its own copy of the manifest and gives every entry the same time. Call it only after
// all the files have matched, since read() takes these times as proof and extends them to other
// backups sharing the files.
void record_checked(const QString& backup_path, Manifest manifest) {
    const qint64 at = now().toMSecsSinceEpoch();
    manifest.database.hashed_ms = at;
    if (manifest.config) manifest.config->hashed_ms = at;
    for (FileEntry& f : manifest.files) f.hashed_ms = at;
    try {
        files::write_file(QDir(backup_path).filePath(QString::fromLatin1(manifest_name)),
                          manifest_to_json(manifest));
    } catch (const BackupError&) {
        // Write-protected: the backup stays as it was listed.
    }
}

void remove_backup(const QString& path) {
    // A folder already carrying the suffix is deleted directly. Otherwise a failed rename throws
    // before anything is lost, and a deletion cut short after it leaves a name that read() skips
    // and clean_leftovers() removes later.
    const QString doomed = path.endsWith(deleting_suffix) ? path : path + deleting_suffix;
    if (doomed != path && !QDir().rename(path, doomed))
        throw BackupError(QStringLiteral("Cannot remove the old backup %1.").arg(native(path)));
    files::remove_tree(doomed);
}

void clean_leftovers(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto named = parse_name(name);
        // Folders that parse_name() does not recognise are left alone. A backup still being
        // written also bears "(incomplete)", so this must not run beside one.
        if (named && (named->incomplete || named->deleting)) files::remove_tree(dir.filePath(name));
    }
}

void write_readme(const QString& folder, const QStringList& encrypted) {
    const QString path = QDir(folder).filePath(QStringLiteral("README.txt"));
    QByteArray text(readme_text);
    if (!encrypted.isEmpty()) {
        text +=
            "\n"
            "Encrypted backups\n"
            "-----------------\n"
            "These backups are encrypted: only Tuskvale opens them, with the clinic's backup\n"
            "passphrase or the recovery key on its recovery sheet, on any computer. If both\n"
            "are lost, no one can open them. Their files cannot be copied back by hand.\n";
        for (const QString& name : encrypted) text += "  " + name.toUtf8() + "\n";
    }
#ifdef Q_OS_WIN
    // Converted before the comparison below, which works on raw bytes; otherwise the file would
    // differ and be rewritten each time.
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

}  // namespace backup::catalog

namespace backup {

std::vector<Info> list(const QString& folder) {
    std::vector<Info> out;
    // The loop keeps the whole temporary catalog alive, so moving each Info out of it is sound;
    // the manifests are dropped with it.
    for (catalog::Listed& b : catalog::read(folder).backups) out.push_back(std::move(b.info));
    return out;
}

std::optional<QDateTime> clock_behind(const std::vector<Info>& backups, const QDateTime& at) {
    std::optional<QDateTime> newest;
    // Damaged backups count here too, as their date still tells of the clock; incomplete ones do
    // not.
    for (const Info& b : backups)
        if (b.state != State::Incomplete && (!newest || b.taken > *newest)) newest = b.taken;
    if (newest && *newest > at) return newest;
    return std::nullopt;
}

QString clock_warning(const QDateTime& newest) {
    return QStringLiteral(
               "The computer's clock is behind the newest backup (taken on %1). Check the date and time.")
        .arg(display_time(newest));
}

bool daily_due(const std::vector<Info>& backups, const QDateTime& at) {
    // One dated after `at` says nothing of the last day: the clock is behind it.
    for (const Info& b : backups)
        if (b.state == State::Verified && b.taken <= at && b.taken.secsTo(at) <= 24 * 60 * 60) return false;
    return true;
}

void apply_retention(const QString& folder, int keep, const QStringList& protect) {
    keep = std::max(1, keep);
    const auto is_protected = [&](const Info& b) {
        // Both sides are made absolute and cleaned, so a protected folder is recognised even when
        // its path is written differently.
        const QString path = QDir::cleanPath(QFileInfo(b.path).absoluteFilePath());
        for (const QString& p : protect)
            if (QDir::cleanPath(QFileInfo(p).absoluteFilePath()) == path) return true;
        return false;
    };
    const std::vector<Info> all = list(folder);
    int kept = 0;
    QDateTime oldest_kept;
    // Runs from newest to oldest. With keep 2 and backups A, B, C, D, of which D is protected, A
    // and B fill the quota, C is removed and D stays as a third. A backup with only its images
    // damaged takes a place like a good one.
    for (const Info& b : all) {
        if (b.state == State::Incomplete || !b.database_whole) continue;
        // The newest good backup stays whatever `keep` says (kept is then 0).
        if (kept < keep || is_protected(b)) {
            ++kept;
            // Overwritten at each kept backup, so it ends as the oldest of them, here D's time.
            oldest_kept = b.taken;
            continue;
        }
        catalog::remove_backup(b.path);
    }
    // A damaged backup counts for nothing, but one older than every kept good one has had its day.
    for (const Info& b : all)
        if (b.state == State::Damaged && !b.database_whole && !is_protected(b) && oldest_kept.isValid() &&
            b.taken < oldest_kept)
            catalog::remove_backup(b.path);
}

}  // namespace backup
