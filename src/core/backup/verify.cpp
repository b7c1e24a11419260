// Verifying a backup whole.

#include "core/backup/backup.h"
#include "core/backup/catalog.h"
#include "core/backup/checks.h"
#include "core/backup/database.h"
#include "core/backup/encryption.h"
#include "core/backup/live.h"
#include "core/backup/server_database.h"
#include "core/staff/change_people.h"
#include "core/store/server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace backup {
namespace checks {
namespace {

// Reads a file of the backup (copying it, decrypted, when `copy_to` is given):
// the checksum of its plain bytes (a sealed file that does not decrypt throws).
QByteArray read(const Reader& reader, const QString& path, const FileEntry& entry, const QString& copy_to,
                Cancel cancel, const ByteCounter& counter) {
    // The target folder is made before any reading starts, so a place that cannot be written fails
    // early, as a WriteError and not as damage to the backup.
    if (!copy_to.isEmpty() && !QDir().mkpath(QFileInfo(copy_to).absolutePath()))
        throw WriteError(QStringLiteral("Cannot create the folder %1.")
                             .arg(QDir::toNativeSeparators(QFileInfo(copy_to).absolutePath())));
    // The manifest keeps the time in milliseconds since the epoch; a copy gets it back, so that a
    // restored file carries its original date instead of today's.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(entry.modified_ms);
    // A null key means the entry is stored unsealed, and the plain branches below take it.
    if (const crypto::Secret* key = reader.key(entry)) {
        // Every chunk's tag proves the sealed bytes whole; the plain SHA-256 proves what they hold.
        const crypto::Sealed opened = crypto::open_file(path, copy_to, *key, cancel, counter, false);
        // Set after the decrypted file is written, since writing would move the time again.
        if (!copy_to.isEmpty()) files::set_modified(copy_to, modified);
        // The hash of the decrypted bytes, so callers compare with the entry's sha256 in the same
        // way for sealed and plain files.
        return opened.plain_sha256;
    }
    if (copy_to.isEmpty()) return files::hash_file(path, cancel, counter);
    return files::copy_hashed(path, copy_to, modified, cancel, counter);
}

}  // namespace

// Without an opener the answer is null, which read() takes as a plain file. The backup's folder
// name goes along with the manifest and the entry to find the key.
const crypto::Secret* Reader::key(const FileEntry& entry) const {
    return opener ? opener->key(m, QDir(backup_path).dirName(), entry) : nullptr;
}

// Checks run from cheap to costly: the kind of database, presence, size, checksum, and last
// whether the content opens as a database. Damage leaves as BackupError with a reason phrased to
// follow "is damaged:", while Unavailable says that this computer's present setup cannot do the
// check. An empty `copy_to` means verifying only.
void database(const Reader& reader, const QString& copy_to, Cancel cancel, const ByteCounter& counter,
              const QString& restore_as) {
    const QString& backup_path = reader.backup_path;
    const Manifest& m = reader.m;
    // A server's dump is checked by restoring it, which needs the server; a file's copy can be
    // checked anywhere, but goes back only into a file.
    if (m.server && !server::active())
        throw server_db::Unavailable(
            QStringLiteral("This backup holds the records of a clinic server; Tuskvale keeps its records in "
                           "a file on this computer now."));
    // Verifying passes here, because `copy_to` is then empty; only putting the file back is
    // refused.
    if (!m.server && server::active() && !copy_to.isEmpty())
        throw server_db::Unavailable(
            QStringLiteral("This backup holds the records of a database file; Tuskvale keeps its records on "
                           "a clinic server now."));
    const QString snapshot = QDir(backup_path).filePath(m.database.path);
    // The size is compared with the stored form, which for a sealed copy is the sealed file and
    // not its plain content. A truncated copy is thus found without hashing it.
    if (!QFileInfo(snapshot).isFile()) throw BackupError(QStringLiteral("its database copy is missing"));
    if (QFileInfo(snapshot).size() != m.database.stored_size())
        throw BackupError(QStringLiteral("its database copy has the wrong size"));
    // A sealed copy is checked in its decrypted form, beside the program's temporary files.
    QTemporaryDir scratch;
    // `plain` ends in one of three states: the caller's target, a scratch file for a sealed copy
    // that is only verified, or empty for an unsealed one, which is then checked where it lies.
    // The scratch folder is declared outside the branch because it must outlive the checks below;
    // it is deleted on return.
    QString plain = copy_to;
    if (plain.isEmpty() && m.database.sealed()) {
        if (!scratch.isValid())
            throw WriteError(
                QStringLiteral("Cannot create a temporary folder: %1").arg(scratch.errorString()));
        plain = scratch.filePath(m.database.path);
    }
    if (read(reader, snapshot, m.database, plain, cancel, counter) != m.database.sha256)
        throw BackupError(QStringLiteral("its database copy does not match its checksum"));
    const QString checked = plain.isEmpty() ? snapshot : plain;
    // A dump is proven by restoring it, for trial or under the name `restore_as`. This branch
    // returns before the count comparison below, which needs a database file to open.
    if (m.server) {
        const QString& dump = checked;
        try {
            if (restore_as.isEmpty())
                server_db::trial_restore(dump, *m.server, cancel);
            else
                server_db::restore_new(dump, restore_as, *m.server, cancel);
        } catch (const db::Damaged& e) {
            // Rewrapped so that callers meet one type for damage, whichever kind of database it
            // was.
            throw BackupError(QString::fromUtf8(e.what()));
        }
        return;
    }
    try {
        // A matching checksum proves the bytes, not that the manifest describes them: if it names
        // 120 patients and 900 visits and the copy holds 899 visits, the backup is refused.
        const db::Counts counts = db::check_copy(checked);
        if (counts.patients != m.patients || counts.visits != m.visits)
            throw BackupError(QStringLiteral("its database does not hold the records its list names"));
    } catch (const db::Damaged& e) {
        throw BackupError(
            QStringLiteral("its database copy is damaged (%1)").arg(QString::fromUtf8(e.what())));
    }
}

// Returns the problem as text, empty when the copy is whole or the backup holds no settings, so
// that the caller can go on and collect further problems.
QString settings(const Reader& reader, const QString& copy_to, Cancel cancel, const ByteCounter& counter) {
    const Manifest& m = reader.m;
    if (!m.config) return {};
    const QString path = QDir(reader.backup_path).filePath(m.config->path);
    try {
        // There is no separate size check; a copy of the wrong length fails on its checksum.
        if (QFileInfo(path).isFile() &&
            read(reader, path, *m.config, copy_to, cancel, counter) == m.config->sha256)
            return {};
    } catch (const Cancelled&) {
        // Handlers are tried in order, so these rethrows must stay above BackupError, or a
        // cancelled run could be reported as damage.
        throw;
    } catch (const WriteError&) {
        throw;
    } catch (const encryption::KeyNeeded&) {
        throw;  // a missing or wrong key is no damage of the backup
    } catch (const crypto::WrongKey&) {
        throw;
    } catch (const BackupError&) {
        // Unreadable: as damaged as a changed copy.
    }
    // A copy that failed its check is not left behind at the target.
    if (!copy_to.isEmpty()) QFile::remove(copy_to);
    return QStringLiteral("its copy of the settings is missing or changed");
}

// Follows the pattern of settings(): damage comes back as text, while cancelling, write errors and
// key trouble are thrown on.
QString image(const Reader& reader, const FileEntry& entry, const QString& copy_to, Cancel cancel,
              const ByteCounter& counter) {
    const QString path = QDir(reader.backup_path).filePath(entry.path);
    const QFileInfo info(path);
    // These two returns come before anything is copied, so there is no target file to remove.
    if (!info.isFile()) return QStringLiteral("the image %1 is missing").arg(entry.path);
    if (info.size() != entry.stored_size())
        return QStringLiteral("the image %1 has the wrong size").arg(entry.path);
    // The answer for a file that reads through but hashes differently; the last handler replaces
    // it when reading itself fails.
    QString problem = QStringLiteral("the image %1 does not match its checksum").arg(entry.path);
    try {
        if (read(reader, path, entry, copy_to, cancel, counter) == entry.sha256) return {};
    } catch (const Cancelled&) {
        throw;
    } catch (const WriteError&) {
        throw;  // the copy could not be written: not the backup's fault
    } catch (const encryption::KeyNeeded&) {
        throw;
    } catch (const crypto::WrongKey&) {
        throw;
    } catch (const BackupError& e) {
        problem =
            QStringLiteral("the image %1 cannot be read (%2)").arg(entry.path, QString::fromUtf8(e.what()));
    }
    if (!copy_to.isEmpty()) QFile::remove(copy_to);
    return problem;
}

// Names the backup by its folder name alone, without the path.
QString damaged_message(const QString& backup_path, const QString& reason) {
    return QStringLiteral("The backup \"%1\" is damaged: %2.").arg(QDir(backup_path).dirName(), reason);
}

}  // namespace checks

// The manifest and the database are decisive: damage there ends the run at once. Damage to
// settings or images is gathered and reported together at the end. Cancelling, write errors and
// key trouble pass through without marking the backup.
Counts verify(const QString& backup_path, const Progress& progress, Cancel cancel,
              const crypto::Secret* key) {
    // Held until the function returns; while waiting, its texts are reported with 0 of 0, as no
    // total is known yet.
    live::Lock lock(
        [&](const QString& text) {
            if (progress) progress(text, 0, 0);
        },
        cancel);
    // Writes the mark and returns the exception for the caller to throw. `database_whole` is true
    // only when the database has already passed, so the mark tells lost images from lost records.
    const auto damaged = [&](const QString& reason, bool database_whole) {
        catalog::mark_damaged(backup_path, reason, database_whole);
        return BackupError(checks::damaged_message(backup_path, reason));
    };
    Manifest m;
    try {
        m = read_manifest(backup_path);
    } catch (const BackupError& e) {
        throw damaged(QString::fromUtf8(e.what()), false);
    }
    encryption::Opener opener(key);
    const checks::Reader reader{backup_path, m, &opener};
    // The key opens this backup before anything is read or marked.
    if (m.encrypted()) {
        reader.key(m.database);
        encryption::adopt_folder_keys(QFileInfo(backup_path).absolutePath(), *key);
    }
    const qint64 total = m.total_size();
    qint64 done = 0;
    // Receives the bytes read since the last call, not a running sum: calls with 4 and then 6
    // report 4 and then 10 of the total.
    const ByteCounter counter = [&](qint64 n) {
        done += n;
        if (progress) progress(QStringLiteral("Verifying the backup\u2026"), done, total);
    };
    // Shows the start of the work before the first bytes are read.
    counter(0);
    try {
        checks::database(reader, QString(), cancel, counter);
    } catch (const Cancelled&) {
        throw;
    } catch (const WriteError&) {
        throw;
    } catch (const encryption::KeyNeeded&) {
        throw;
    } catch (const crypto::WrongKey&) {
        throw;
    } catch (const BackupError& e) {
        throw damaged(QString::fromUtf8(e.what()), false);
    }
    // Every image is read, so that the mark names all that are damaged.
    QStringList problems;
    const QString settings = checks::settings(reader, QString(), cancel, counter);
    if (!settings.isEmpty()) problems << settings;
    for (const FileEntry& f : m.files) {
        const QString problem = checks::image(reader, f, QString(), cancel, counter);
        if (!problem.isEmpty()) problems << problem;
    }
    if (!problems.isEmpty()) throw damaged(problems.join(QStringLiteral("; ")), true);
    // An earlier damage mark goes only now, after the last check has passed; any throw above
    // leaves it in place.
    files::remove_file(QDir(backup_path).filePath(QString::fromLatin1(damaged_name)));
    catalog::record_checked(backup_path, m);
    change_people::record_event(QStringLiteral("Verified a backup"));
    return {m.patients, m.visits, m.images()};
}

}  // namespace backup
