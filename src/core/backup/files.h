#pragma once
// The file work of the backups: copies that hash what passes and keep the
// source's time, hashing, hard links, flushing to disk, and the test seam that
// makes the k-th file a backup writes fail.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace backup {

// A failure of a backup, a verification or a restore, in words a person understands.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit BackupError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Writing failed (not reading): the place written to is at fault, not what was read.
class WriteError : public BackupError {
public:
    using BackupError::BackupError;
};

// The operation was stopped (the program is closing).
class Cancelled : public BackupError {
public:
    Cancelled() : BackupError(std::string("The backup was stopped.")) {}
};

using Cancel = const std::atomic<bool>*;
// Called with the number of bytes that have just passed.
using ByteCounter = std::function<void(qint64)>;

namespace files {

// Throws Cancelled when the flag is set.
void check(Cancel cancel);

// Copies `source` to the new file `target`, hashing (SHA-256) the bytes as they
// pass, and gives the copy `modified` as its modification time when valid.
// Returns the hex digest. Throws BackupError naming the path and the reason.
QByteArray copy_hashed(const QString& source, const QString& target, const QDateTime& modified, Cancel cancel,
                       const ByteCounter& counter);

// The SHA-256 of a file as lower-case hex; throws when it cannot be read.
QByteArray hash_file(const QString& path, Cancel cancel, const ByteCounter& counter);

// A fast keyless hash (BLAKE2b-256, hex) of a file's bytes, the byte ranges of
// `zeroed` (offset, length) taken as zero: tells two copies of a database apart.
QByteArray content_hash(const QString& path, const std::vector<std::pair<qint64, qint64>>& zeroed,
                        Cancel cancel);

// Gives an existing file `modified` as its modification time (when valid).
void set_modified(const QString& path, const QDateTime& modified);

// Whether two files hold the same bytes, apart from the byte ranges listed in `ignore` (offset, length).
bool same_bytes(const QString& a, const QString& b, const std::vector<std::pair<qint64, qint64>>& ignore,
                Cancel cancel);

// Makes `link` a second name of `existing`; false where the file system has no hard links.
bool hard_link(const QString& existing, const QString& link);

// Writes a whole file under a temporary name, flushed, then renamed into place.
void write_file(const QString& path, const QByteArray& bytes);

// Flushes the files written under `folder` to the disk, and the folder's own entries.
void flush_to_disk(const QString& folder, const QStringList& written);

// Moves a file to a new path (parents made); keeps it whole either way.
void move_file(const QString& from, const QString& to);

// Removes a file when it is there (and the place can be written); false when it stayed.
bool remove_file(const QString& path);

// Bytes this program may still write on the drive that holds `folder`.
qint64 available_bytes(const QString& folder);

// Whether a file can be created in the existing `folder` (one is tried, and removed).
bool writable(const QString& folder);

// Deletes a folder and everything in it; false when something stayed.
bool remove_tree(const QString& folder);

// Counts one file written by a backup; the test seam fails the k-th.
void count_write(const QString& path);

}  // namespace files

namespace testing {
// Makes the k-th file write from now on fail (0: none); `crash` leaves the
// partial backup on disk as a killed process would.
void fail_at_write(int k, bool crash = false);
bool crash_requested();
// The number of file writes counted since the last fail_at_write().
int writes_counted();
// Makes every write under `folder` fail as on write-protected media (empty: none).
void set_read_only(const QString& folder);
// Makes available_bytes() answer `bytes` (no value: the drive's own figure).
void set_available_bytes(std::optional<qint64> bytes);
}  // namespace testing

}  // namespace backup
