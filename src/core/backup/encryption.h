#pragma once
// Encrypted backups: the setting, the clinic's key file (kept in the data
// folder and copied into every backup folder as keys.json) and the opening of
// a backup's sealed files with the data key given for one operation.

#include "core/backup/crypto.h"
#include "core/backup/manifest.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace backup::encryption {

inline constexpr const char* keys_name = "keys.json";

// "Encrypt backups with a passphrase" (the setting backup_encrypt, written only when set).
bool on();
// Turning it on or off, and keeping a new key file, are the owner's (staff::Refused else).
void set_on(bool on);

// An encrypted backup was to be opened without the passphrase or the recovery key.
class KeyNeeded : public BackupError {
public:
    KeyNeeded();
};

// The clinic's key file: the one kept in the data folder, where a passphrase
// was set on this computer or a backup was opened with it (none otherwise).
// Backups are sealed to it alone: a backup folder's key file is never taken
// for it unopened.
std::optional<crypto::KeyFile> clinic_keys();
// Keeps the key file in the data folder and in `folder` (when given); throws BackupError.
void save_clinic_keys(const crypto::KeyFile& keys, const QString& folder);
// Writes the clinic's key file into `folder` when it is missing there or holds
// the same key otherwise wrapped (an older passphrase). Throws BackupError,
// changing nothing, when the folder's key file holds another key or cannot be read.
void copy_into(const crypto::KeyFile& keys, const QString& folder);
// The key file a backup into `folder` is sealed to: the clinic's own, copied
// into the folder (copy_into). Throws BackupError when this computer keeps none.
crypto::KeyFile sealing_keys(const QString& folder);
// On a computer that keeps no key file of its own: keeps that of `folder` as
// the clinic's when `data_key`, opened with the passphrase or the recovery
// key, is its key (a restore or a verify on a new computer). Throws nothing.
void adopt_folder_keys(const QString& folder, const crypto::Secret& data_key);

// The key file that opens the backups of `folder`: its keys.json, else the
// clinic's own; throws BackupError when there is neither.
crypto::KeyFile keys_for_folder(const QString& folder);

// The data key from what the user typed: the passphrase, else the recovery key; WrongKey when neither.
crypto::Secret open_typed(const crypto::KeyFile& keys, const QString& typed);

// The name of a key file's public key in manifests (hex).
QByteArray key_id(const crypto::KeyFile& keys);

// The file keys of the backups opened in one operation, each opened once.
class Opener {
public:
    explicit Opener(const crypto::Secret* data_key) : data_key_(data_key) {}
    // The key that opens `entry` of a backup with manifest `m`; null for a
    // plain file. Throws KeyNeeded without a data key, WrongKey when it does
    // not open the backup, BackupError when the manifest lacks the file's key.
    const crypto::Secret* key(const Manifest& m, const QString& backup_name, const FileEntry& entry);

private:
    const crypto::Secret* data_key_;
    std::map<QByteArray, crypto::Secret> opened_;  // by sealed file key
};

}  // namespace backup::encryption
