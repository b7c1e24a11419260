#pragma once
// Backups that may leave the clinic: a random data key per backup folder, each
// file sealed as a libsodium secret stream in chunks, and the data key wrapped
// twice, by a key derived from the clinic's passphrase (Argon2id) and by the
// recovery key printed on the recovery sheet.

#include "core/backup/files.h"

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace backup::crypto {

// The passphrase or recovery key given does not open the keys of a folder.
class WrongKey : public BackupError {
public:
    WrongKey();
};

// Bytes kept in libsodium's guarded memory, wiped when they go. Move-only.
class Secret {
public:
    explicit Secret(std::size_t size);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The data key sealed by one key-encryption key: the box and its nonce and,
// for a key derived from the passphrase, the derivation's salt and limits.
struct Wrapped {
    QByteArray salt;  // empty for the recovery key
    qint64 opslimit = 0;
    qint64 memlimit = 0;
    QByteArray nonce;
    QByteArray box;
};

// What a backup folder keeps of its keys (keys.json): nothing in it opens
// the backups without the passphrase or the recovery key.
// The public half of the data key (X25519) lets a backup be sealed without the
// passphrase (the daily one, at the end of the day): each backup's files are
// sealed with a file key of their own, kept in the manifest sealed to it.
struct KeyFile {
    Wrapped by_passphrase;
    Wrapped by_recovery;
    QByteArray public_key;  // empty in a key file written without it: sealing needs it
};

QByteArray key_file_to_json(const KeyFile& keys);
// Throws BackupError saying what is wrong with the text.
KeyFile key_file_from_json(const QByteArray& bytes);

// A fresh data key, wrapped by the passphrase and by a new recovery key,
// which is given back once to be printed and is kept nowhere.
struct NewKeys {
    Secret data_key;
    KeyFile keys;
    QString recovery_key;  // groups of letters and digits, e.g. "K7QM-2XRT-..."
};
NewKeys create_keys(const QString& passphrase);

// The data key, or WrongKey.
Secret open_with_passphrase(const KeyFile& keys, const QString& passphrase);
// Spaces, dashes and letter case in the typed key do not matter.
Secret open_with_recovery_key(const KeyFile& keys, const QString& recovery_key);

// Whether `data_key` is the key of `keys` (its public key is the data key's public half).
bool belongs(const KeyFile& keys, const Secret& data_key);

// The same data key under a new passphrase: every backup stays readable.
KeyFile change_passphrase(const KeyFile& keys, const Secret& data_key, const QString& new_passphrase);

// The same data key under a new recovery key (for a new recovery sheet; the
// old sheet no longer opens this key file). The key is given back once.
struct NewRecovery {
    KeyFile keys;
    QString recovery_key;
};
NewRecovery renew_recovery_key(const KeyFile& keys, const Secret& data_key);

// A fresh key for the files of one backup, and the same sealed to the key
// file's public key (only the data key opens it). Throws BackupError when the
// key file has no public key.
struct FileKey {
    Secret key;
    QByteArray sealed;
};
FileKey new_file_key(const KeyFile& keys);
// The file key sealed by new_file_key(), or WrongKey when `data_key` does not open it.
Secret open_file_key(const QByteArray& sealed, const Secret& data_key);

// What passed through a sealing or an opening: the plain bytes' and the
// sealed bytes' SHA-256 (lower-case hex) and sizes.
struct Sealed {
    QByteArray plain_sha256;
    QByteArray sealed_sha256;
    qint64 plain_size = 0;
    qint64 sealed_size = 0;
};

// Seals `source` into the new file `target` (chunk by chunk: a large file
// never sits whole in memory). Throws BackupError (WriteError for the target).
Sealed seal_file(const QString& source, const QString& target, const Secret& data_key, Cancel cancel,
                 const ByteCounter& counter);

// Opens a sealed file into the new file `target`, or only checks it when
// `target` is empty. A file that was changed, cut short or sealed with
// another key throws BackupError naming it as damaged.
// Without `sealed_hash` the sealed bytes' SHA-256 is left empty (the chunks'
// own tags prove them, and the plain hash what they hold).
Sealed open_file(const QString& source, const QString& target, const Secret& data_key, Cancel cancel,
                 const ByteCounter& counter, bool sealed_hash = true);

// Whether the file starts as a sealed file does.
bool is_sealed(const QString& path);

namespace testing {
// Argon2id at its smallest limits, so that tests do not wait on it.
void set_fast_derivation(bool fast);
}  // namespace testing

}  // namespace backup::crypto
