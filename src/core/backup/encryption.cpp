/*
 * Keeps the clinic's key file in the data folder with a copy beside the backups, and turns what a
 * user types into the keys that open sealed files. For sealing, sealing_keys reads the clinic's
 * file and hands it to copy_into, which refuses a folder holding another public key. For opening,
 * keys_for_folder finds the key file, open_typed gets the data key from it, and an Opener given
 * that data key unwraps the file keys listed in a manifest.
 */
#include "core/backup/encryption.h"

#include "core/backup/backup.h"
#include "core/config.h"
#include "core/secret_code.h"
#include "core/staff/roles.h"
#include "core/store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace backup::encryption {
namespace {

QString clinic_keys_path() {
    return QDir(database::get_data_dir()).filePath(QStringLiteral("backup_keys.json"));
}

// A missing file and one that cannot be opened both give nullopt; an empty file gives an empty
// array instead.
std::optional<QByteArray> read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

}  // namespace

KeyNeeded::KeyNeeded()
    : BackupError(
          std::string("This backup is encrypted: it opens only with the passphrase or the recovery key.")) {}

bool on() {
    return config::is_set(config::get("backup_encrypt", false));
}

void set_on(bool value) {
    staff::require(staff::Operation::restore_backup);  // the owner's, as the backups' keys are
    config::set_value("backup_encrypt", value);
}

// No file is an ordinary state and gives nullopt, but one that does not parse throws, so a damaged
// key file is not taken for an absent one.
std::optional<crypto::KeyFile> clinic_keys() {
    const auto bytes = read_bytes(clinic_keys_path());
    if (!bytes) return std::nullopt;
    return crypto::key_file_from_json(*bytes);
}

// The folder goes first: when copy_into refuses it, the exception leaves the data folder's key
// file as it was.
void save_clinic_keys(const crypto::KeyFile& keys, const QString& folder) {
    staff::require(staff::Operation::restore_backup);
    // A folder not made yet (or a drive not plugged in) takes it with its first backup.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) copy_into(keys, folder);
    files::write_file(clinic_keys_path(), crypto::key_file_to_json(keys));
}

void copy_into(const crypto::KeyFile& keys, const QString& folder) {
    const QByteArray text = crypto::key_file_to_json(keys);
    const QString path = QDir(folder).filePath(QString::fromLatin1(keys_name));
    const auto there = read_bytes(path);
    // A nullopt is unequal to any text, so a missing file goes on to the write below.
    if (there == text) return;
    if (there) {
        std::optional<crypto::KeyFile> found;
        try {
            found = crypto::key_file_from_json(*there);
        } catch (const BackupError&) {
        }
        // The public key alone decides. The same key wrapped under a new passphrase differs in
        // text but not here, so the old file is replaced; a file that did not parse leaves found
        // empty and is refused.
        if (!found || found->public_key != keys.public_key)
            throw BackupError(
                QStringLiteral("The backup folder %1 holds a key file (keys.json) that is not this clinic's, "
                               "so nothing was written there: this clinic's backups are sealed only to its "
                               "own key. Choose another folder, or remove that file if it belongs to no "
                               "backups you keep there.")
                    .arg(QDir::toNativeSeparators(folder)));
    }
    files::write_file(path, text);
}

crypto::KeyFile sealing_keys(const QString& folder) {
    const auto keys = clinic_keys();
    if (!keys && QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(keys_name))))
        throw BackupError(
            QStringLiteral("Backups are to be encrypted, but this computer keeps no key of the clinic's: "
                           "verify one of the backups in Backup and Restore with the passphrase or the "
                           "recovery key first."));
    if (!keys)
        throw BackupError(
            QStringLiteral("Backups are to be encrypted, but no passphrase has been set: set one in Backup "
                           "and Restore."));
    copy_into(*keys, folder);  // never another key file than the clinic's
    return *keys;
}

void adopt_folder_keys(const QString& folder, const crypto::Secret& data_key) {
    // Existence is enough: a key file already kept here is not replaced, even if it would not
    // parse.
    if (QFileInfo::exists(clinic_keys_path())) return;
    const auto bytes = read_bytes(QDir(folder).filePath(QString::fromLatin1(keys_name)));
    if (!bytes) return;
    try {
        if (crypto::belongs(crypto::key_file_from_json(*bytes), data_key))
            files::write_file(clinic_keys_path(), *bytes);
    } catch (const BackupError&) {
        // Not kept: the next backup says that this computer keeps no key of the clinic's.
    }
}

crypto::KeyFile keys_for_folder(const QString& folder) {
    // The folder's own file comes first because its backups may be sealed to another key than this
    // clinic's. If it does not parse, this throws and does not fall back to the clinic's file.
    if (const auto bytes = read_bytes(QDir(folder).filePath(QString::fromLatin1(keys_name))))
        return crypto::key_file_from_json(*bytes);
    if (auto bytes = read_bytes(clinic_keys_path())) return crypto::key_file_from_json(*bytes);
    throw BackupError(QStringLiteral("The backup folder %1 has no keys.json: its encrypted backups cannot be "
                                     "opened here.")
                          .arg(QDir::toNativeSeparators(folder)));
}

crypto::Secret open_typed(const crypto::KeyFile& keys, const QString& typed) {
    try {
        return crypto::open_with_passphrase(keys, typed);
    } catch (const crypto::WrongKey&) {
        // Only text with the form of a recovery key gets the second try; for anything else the
        // passphrase's WrongKey goes on to the caller.
        if (!secret_code::normalised(typed)) throw;
        return crypto::open_with_recovery_key(keys, typed);
    }
}

QByteArray key_id(const crypto::KeyFile& keys) {
    return keys.public_key.toHex();
}

const crypto::Secret* Opener::key(const Manifest& m, const QString& backup_name, const FileEntry& entry) {
    if (!entry.sealed()) return nullptr;
    if (!data_key_) throw KeyNeeded();
    // An entry can be sealed with the file key of another backup: in backup B, an entry with
    // origin A looks up file_keys under A, and one with an empty origin under B.
    const QString origin = entry.origin.isEmpty() ? backup_name : entry.origin;
    const auto it = m.file_keys.find(origin);
    if (it == m.file_keys.end())
        throw BackupError(
            QStringLiteral("the key of %1 is missing from its list of contents").arg(entry.path));
    auto found = opened_.find(it->second);
    if (found == opened_.end())
        found = opened_.emplace(it->second, crypto::open_file_key(it->second, *data_key_)).first;
    // The pointer leads into opened_, whose map nodes stay put when more keys are added, so it
    // holds for as long as this Opener lives.
    return &found->second;
}

}  // namespace backup::encryption
