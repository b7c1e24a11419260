/*
 * Does the file work of the backups: copying, hashing, comparing, linking, moving, writing whole
 * files and forcing them to the disk. Copies, links, moves and whole-file writes pass through
 * count_write before they touch anything, which lets the testing functions at the end make a
 * chosen write fail or a folder act as write-protected. Copies are not synced one by one, so
 * flush_to_disk has to follow before they can be relied on after a power cut. Long reads call
 * check between chunks, and a cancellation leaves them as an exception.
 */
#include "core/backup/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <sodium.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace backup {
namespace {

// 1,048,576 bytes: the size of each read, and so also the most work done between two looks at the
// cancel flag.
constexpr qint64 chunk = 1 << 20;

// Test state: fail_at is the number of the write that is to fail, 0 for none, and writes counts
// them from the last fail_at_write.
std::atomic<int> fail_at{0};
std::atomic<int> writes{0};
std::atomic<bool> crash{false};

// Guards the two values below, which unlike the atomics above cannot be read while another thread
// sets them.
std::mutex seam_mutex;
QString read_only_folder;
std::optional<qint64> available_override;

bool under_read_only(const QString& path) {
    std::lock_guard lock(seam_mutex);
    if (read_only_folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps siblings out: with /a/b protected, /a/b/c matches and /a/bc does not.
    return p == read_only_folder || p.startsWith(read_only_folder + QLatin1Char('/'));
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    const QString message = QStringLiteral("%1 %2: %3").arg(what, native(path), reason);
    // The wording picks the exception type: exactly "Cannot read" gives BackupError, any other
    // text WriteError. Callers must keep that phrase for failures of the source.
    if (what == QLatin1String("Cannot read")) throw BackupError(message);
    throw WriteError(message);
}

// The one place that differs between systems: flushing and hard links.
bool sync_handle(int handle) {
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(handle))) != 0;
#else
    return ::fsync(handle) == 0;
#endif
}

void sync_folder_entries(const QString& folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);  // NTFS journals its folder entries itself
#else
    // A new file's name is stored in its folder, so syncing the file alone may still lose the
    // name. A folder that cannot be opened or synced is passed over without an error.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#endif
}

}  // namespace

namespace files {

// A null flag means that the operation cannot be cancelled.
void check(Cancel cancel) {
    if (cancel && cancel->load()) throw Cancelled();
}

// Returns the SHA-256 (hex) of the bytes as they were read from the source, so that hash_file on
// the target can later be compared with it. A failure or cancellation part-way leaves the
// unfinished target for the caller to remove.
QByteArray copy_hashed(const QString& source, const QString& target, const QDateTime& modified, Cancel cancel,
                       const ByteCounter& counter) {
    count_write(target);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot read"), source, in.errorString());
    QFile out(target);
    // NewOnly fails when the target exists, so no earlier file is overwritten.
    if (!out.open(QIODevice::NewOnly)) fail(QStringLiteral("Cannot write"), target, out.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        check(cancel);
        const qint64 n = in.read(buffer.data(), chunk);
        if (n < 0) fail(QStringLiteral("Cannot read"), source, in.errorString());
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        if (out.write(buffer.constData(), n) != n)
            fail(QStringLiteral("Cannot write"), target, out.errorString());
        if (counter) counter(n);
    }
    // Flushed before the time is set, since a buffered write reaching the file later would move
    // its modification time on again.
    if (!out.flush()) fail(QStringLiteral("Cannot write"), target, out.errorString());
    if (modified.isValid()) out.setFileTime(modified, QFileDevice::FileModificationTime);
    out.close();
    // Some file systems report a failed write only at the close, so the error is looked at once
    // more after it.
    if (out.error() != QFileDevice::NoError) fail(QStringLiteral("Cannot write"), target, out.errorString());
    return hash.result().toHex();
}

QByteArray hash_file(const QString& path, Cancel cancel, const ByteCounter& counter) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot read"), path, in.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        check(cancel);
        const qint64 n = in.read(buffer.data(), chunk);
        if (n < 0) fail(QStringLiteral("Cannot read"), path, in.errorString());
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        if (counter) counter(n);
    }
    return hash.result().toHex();
}

// Hashes the file as if the given (start, length) ranges were zero, so that two files differing
// only there get the same result. This is a 32-byte libsodium hash, not SHA-256: its hex is as
// long as hash_file's but cannot be compared with it.
QByteArray content_hash(const QString& path, const std::vector<std::pair<qint64, qint64>>& zeroed,
                        Cancel cancel) {
    if (sodium_init() < 0) throw BackupError(std::string("The encryption library could not start."));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot read"), path, in.errorString());
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    QByteArray buffer(chunk, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        check(cancel);
        const qint64 n = in.read(buffer.data(), chunk);
        if (n < 0) fail(QStringLiteral("Cannot read"), path, in.errorString());
        if (n == 0) break;
        // Clips each range to the chunk in the buffer. A range (24, 4) clears bytes 24 to 27 of
        // the first chunk; in the second, offset is 1048576, past the range's end at 28, and the
        // loop does not run. A range across a boundary is cleared in two parts.
        for (const auto& [start, length] : zeroed)
            for (qint64 i = std::max(start, offset); i < std::min(start + length, offset + n); ++i)
                buffer[i - offset] = 0;
        offset += n;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char digest[32];
    crypto_generichash_final(&state, digest, sizeof digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

void set_modified(const QString& path, const QDateTime& modified) {
    if (!modified.isValid()) return;
    QFile f(path);
    // ExistingOnly keeps ReadWrite from creating an empty file at a wrong path. A failure here is
    // silent: the time is simply not set.
    if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// False also when either file cannot be opened or read, so only true is a finding about the
// contents; a cancellation throws.
bool same_bytes(const QString& a, const QString& b, const std::vector<std::pair<qint64, qint64>>& ignore,
                Cancel cancel) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    if (fa.size() != fb.size()) return false;
    QByteArray ba(chunk, Qt::Uninitialized), bb(chunk, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        check(cancel);
        const qint64 na = fa.read(ba.data(), chunk);
        const qint64 nb = fb.read(bb.data(), chunk);
        // Sizes were equal at the start, so reads of different lengths mean that a file changed or
        // failed meanwhile.
        if (na != nb || na < 0) return false;
        if (na == 0) return true;
        for (const auto& [start, length] : ignore) {
            for (qint64 i = start; i < start + length; ++i) {
                // Only positions inside the present chunk are cleared, in both buffers alike, so
                // ignored bytes always compare equal.
                if (i >= offset && i < offset + na) {
                    ba[i - offset] = 0;
                    bb[i - offset] = 0;
                }
            }
        }
        if (std::memcmp(ba.constData(), bb.constData(), static_cast<std::size_t>(na)) != 0) return false;
        offset += na;
    }
}

// Returns false when the system refuses the link, for example across two drives; a failure set by
// the tests throws from count_write instead.
bool hard_link(const QString& existing, const QString& link) {
    count_write(link);
#ifdef Q_OS_WIN
    return CreateHardLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(link).utf16()),
                           reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(existing).utf16()),
                           nullptr) != 0;
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

void write_file(const QString& path, const QByteArray& bytes) {
    count_write(path);
    // QSaveFile writes beside the target and renames at commit, so a throw before that leaves any
    // earlier file at path whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(QStringLiteral("Cannot write"), path, file.errorString());
    if (file.write(bytes) != bytes.size()) fail(QStringLiteral("Cannot write"), path, file.errorString());
    // The bytes must be on the disk before commit renames the file, or a power cut could leave the
    // new name on missing contents. flush comes first because the sync sees only what has left
    // Qt's buffer.
    if (!file.flush() || !sync_handle(file.handle()))
        fail(QStringLiteral("Cannot write"), path, file.errorString());
    if (!file.commit()) fail(QStringLiteral("Cannot write"), path, file.errorString());
}

void flush_to_disk(const QString& folder, const QStringList& written) {
#ifdef Q_OS_LINUX
    // One call flushes the file system the backup lives on: far cheaper than a flush per file.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        const bool flushed = ::syncfs(fd) == 0;
        ::close(fd);
        // If the folder cannot be opened or syncfs fails, the loop below still flushes file by
        // file.
        if (flushed) return;
    }
#endif
    for (const QString& path : written) {
        QFile f(path);
        // Opened for writing though nothing is written, because FlushFileBuffers needs a handle
        // with write access.
        if (!f.open(QIODevice::ReadWrite)) fail(QStringLiteral("Cannot write"), path, f.errorString());
        if (!sync_handle(f.handle())) fail(QStringLiteral("Cannot flush"), path, f.errorString());
    }
    sync_folder_entries(folder);
}

void move_file(const QString& from, const QString& to) {
    count_write(to);
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        fail(QStringLiteral("Cannot create the folder"), QFileInfo(to).absolutePath(),
             QStringLiteral("the folder could not be made"));
    QFile file(from);
    // Read before the rename, after which there is no file at from to ask.
    const QDateTime modified = QFileInfo(from).lastModified();
    // Across drives Qt copies and then removes the original; the copy gets the original's time back.
    if (!file.rename(to)) fail(QStringLiteral("Cannot move"), from, file.errorString());
    if (QFileInfo(to).lastModified() != modified) {
        QFile moved(to);
        if (moved.open(QIODevice::ReadWrite)) moved.setFileTime(modified, QFileDevice::FileModificationTime);
    }
}

bool remove_tree(const QString& folder) {
    return QDir(folder).removeRecursively();
}

bool remove_file(const QString& path) {
    // A file already gone counts as removed, so a repeated clean-up succeeds.
    if (!QFileInfo::exists(path)) return true;
    if (under_read_only(path)) return false;
    return QFile::remove(path);
}

qint64 available_bytes(const QString& folder) {
    {
        std::lock_guard lock(seam_mutex);
        if (available_override) return *available_override;
    }
    const QStorageInfo drive(folder);
    // -1 means that the free space is unknown, which callers must tell apart from a full drive's
    // 0.
    return drive.isValid() ? drive.bytesAvailable() : -1;
}

bool writable(const QString& folder) {
    if (under_read_only(folder)) return false;
    // Creating a real file settles what permission bits may not show, such as a read-only mount.
    // The probe deletes itself on return and is not counted, so it does not shift the numbers of
    // the writes under test.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tuskvale-probe-XXXXXX")));
    return probe.open();
}

void count_write(const QString& path) {
    if (under_read_only(path))
        throw WriteError(QStringLiteral("Cannot write %1: the drive is write-protected").arg(native(path)));
    // With fail_at 3, writes 1 and 2 pass, the third throws and the fourth passes again. A write
    // refused as protected above is not counted.
    const int n = ++writes;
    const int k = fail_at.load();
    if (k > 0 && n == k)
        throw WriteError(QStringLiteral("Cannot write %1: simulated failure").arg(native(path)));
}

}  // namespace files

namespace testing {
// Starts the count afresh, so k is relative to this call; 0 turns the failure off.
void fail_at_write(int k, bool crash_instead) {
    writes = 0;
    fail_at = k;
    crash = crash_instead;
}
bool crash_requested() {
    // Stays true once write k has been reached: with k 3, false after two writes and true from the
    // third on.
    return crash.load() && fail_at.load() > 0 && writes.load() >= fail_at.load();
}
int writes_counted() {
    return writes.load();
}
void set_read_only(const QString& folder) {
    std::lock_guard lock(seam_mutex);
    // Stored in the same absolute, cleaned form that under_read_only gives the paths it compares;
    // an empty folder lifts the protection.
    read_only_folder = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}
// nullopt makes available_bytes ask the real drive again.
void set_available_bytes(std::optional<qint64> bytes) {
    std::lock_guard lock(seam_mutex);
    available_override = bytes;
}
}  // namespace testing

}  // namespace backup
