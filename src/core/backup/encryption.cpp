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

std::optional<crypto::KeyFile> clinic_keys(const QString& folder) {
    // On a computer that has only restored, the backup folder's own key file is the clinic's.
    auto bytes = read_bytes(clinic_keys_path());
    if (!bytes) bytes = read_bytes(QDir(folder).filePath(QString::fromLatin1(keys_name)));
    if (!bytes) return std::nullopt;
    return crypto::key_file_from_json(*bytes);
}

std::optional<crypto::KeyFile> clinic_keys() {
    return clinic_keys(configured_folder());
}

void save_clinic_keys(const crypto::KeyFile& keys, const QString& folder) {
    staff::require(staff::Operation::restore_backup);
    files::write_file(clinic_keys_path(), crypto::key_file_to_json(keys));
    // A folder not made yet (or a drive not plugged in) takes it with its first backup.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) copy_into(keys, folder);
}

void copy_into(const crypto::KeyFile& keys, const QString& folder) {
    const QByteArray text = crypto::key_file_to_json(keys);
    const QString path = QDir(folder).filePath(QString::fromLatin1(keys_name));
    if (read_bytes(path) == text) return;
    files::write_file(path, text);
}

crypto::KeyFile keys_for_folder(const QString& folder) {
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
    const QString origin = entry.origin.isEmpty() ? backup_name : entry.origin;
    const auto it = m.file_keys.find(origin);
    if (it == m.file_keys.end())
        throw BackupError(
            QStringLiteral("the key of %1 is missing from its list of contents").arg(entry.path));
    auto found = opened_.find(it->second);
    if (found == opened_.end())
        found = opened_.emplace(it->second, crypto::open_file_key(it->second, *data_key_)).first;
    return &found->second;
}

}  // namespace backup::encryption
