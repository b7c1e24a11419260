#pragma once
// What a backup holds, as written in its manifest.json: when and why it was
// taken, the counts, the database snapshot's size and SHA-256, and each
// image's path, size, modification time and SHA-256, with the backup whose
// copy it shares and when its bytes last matched.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace backup {

struct FileEntry {
    QString path;  // inside the backup folder, with "/" (e.g. "photos/12/scan.jpg")
    qint64 size = 0;
    qint64 modified_ms = 0;  // milliseconds since 1970 UTC
    QByteArray sha256;       // lower-case hex
    // The backup folder (its name) that wrote these bytes: entries of several
    // backups with the same path and origin are one file on the disk. Empty
    // in manifests written before files were shared so: the backup's own.
    QString origin;
    // When the bytes on the disk last matched sha256 (milliseconds since 1970
    // UTC); 0 when unknown, which reads as the time the backup was taken.
    qint64 hashed_ms = 0;
    // In an encrypted backup: the SHA-256 and size of the sealed file on the
    // disk (sha256 and size stay those of the plain bytes).
    QByteArray sealed_sha256;
    qint64 sealed_size = 0;

    bool sealed() const { return !sealed_sha256.isEmpty(); }
    // The size of the file as it lies in the backup folder.
    qint64 stored_size() const { return sealed() ? sealed_size : size; }
    // The checksum of the file as it lies in the backup folder.
    const QByteArray& stored_sha256() const { return sealed() ? sealed_sha256 : sha256; }
};

// What a clinic server's dump held when it was taken: the rows of each table,
// the sums of the visits' fees and payments (as the server writes them), and
// a digest of the write tokens that every desk's write stores with it (so an
// edit that moves no count or sum is told too; empty in older manifests).
struct ServerRecord {
    std::map<QString, qint64> tables;
    QString fees;
    QString paid;
    QString writes;
    bool operator==(const ServerRecord&) const = default;
};

struct Manifest {
    QDateTime taken;
    QString reason;
    qint64 patients = 0;
    qint64 visits = 0;
    FileEntry database;                     // "tuskvale.db", or "tuskvale.dump" for a clinic server
    std::optional<ServerRecord> server;     // a clinic server's dump: what it holds
    std::optional<FileEntry> database_log;  // "tuskvale.db-wal", in a raw copy of a damaged database
    std::optional<FileEntry> config;        // the configuration file, kept for reference
    QString data_folder;                    // where the data lived when the backup was taken
    QString photos_root;
    std::vector<FileEntry> files;  // the images
    // The snapshot's SHA-256 with the engine's change counters taken as zero:
    // an unchanged database is told by it without reading the previous copy.
    QByteArray database_content;
    // The live database's stamp at the snapshot's moment (backup::db::live_stamp):
    // a database whose stamp is still this one is shared without being read.
    QByteArray database_stamp;
    // An encrypted backup: the public key its files were sealed to (hex), and
    // for each backup that wrote one of its files (origin) that backup's file
    // key sealed to it.
    QByteArray key_id;
    std::map<QString, QByteArray> file_keys;

    bool encrypted() const { return !key_id.isEmpty(); }

    qint64 images() const { return static_cast<qint64>(files.size()); }
    // Bytes of the snapshot, the configuration and the images, as they lie in the backup.
    qint64 total_size() const;
};

QByteArray manifest_to_json(const Manifest& m);
// Throws BackupError saying what is wrong with the text.
Manifest manifest_from_json(const QByteArray& bytes);

// Reads the manifest of a backup folder; throws BackupError saying what is wrong.
Manifest read_manifest(const QString& backup_path);

// A path the manifest may name: relative, "/"-separated, with no empty, "." or ".." part.
bool is_safe_relative_path(const QString& path);

}  // namespace backup
