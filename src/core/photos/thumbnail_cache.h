#pragma once
// Small pictures kept on disk so that a patient's gallery opens cheaply the
// second time. An entry holds the encoded bytes of one image decoded at one
// width, keyed by the image's path, size, modification time and that width;
// the least recently used entries go when the cache outgrows its cap.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

namespace thumbnail_cache {

constexpr qint64 default_cap = 256LL * 1024 * 1024;

// What a thumbnail was made from. A changed or replaced image has another size
// or time, or other bytes at its start or end (a copy that kept the old one's
// size and time), so it never matches the thumbnail of what the file held before.
struct Key {
    QString path;  // absolute
    qint64 size = -1;
    qint64 modified_ms = -1;  // since the epoch, UTC
    int width = 0;
    QByteArray sample;  // a digest of the file's first and last bytes

    bool operator==(const Key&) const = default;
};

// The key of the file at `path` as it is now; none when it is not a readable
// regular file. Reads a few kilobytes of it.
std::optional<Key> key_for(const QString& path, int width);

// One cache folder. Safe to use from several threads at once. Every failure of
// the disk (a folder that cannot be made, a file that cannot be written or
// read) makes the cache miss; it never throws.
class Cache {
public:
    explicit Cache(QString folder, qint64 cap_bytes = default_cap);

    // The stored bytes for `key`, or none. An entry whose recorded key differs
    // from the one asked for is refused (and removed).
    std::optional<QByteArray> find(const Key& key);
    // Stores the bytes for `key`, then evicts the least recently used entries
    // while the cache is over its cap. After a first failure to write, the
    // cache stores nothing more.
    void store(const Key& key, const QByteArray& bytes);

    QString folder() const { return folder_; }
    qint64 cap() const { return cap_; }
    // False once a write has failed.
    bool writable() const;
    // The bytes the entries take on disk, as far as this cache knows them.
    qint64 _total_bytes();
    // The file that holds the entry of `key`, whether it exists or not.
    QString _entry_path(const Key& key) const;

private:
    struct Entry {
        qint64 bytes = 0;
        quint64 last_use = 0;
    };
    void load_index_locked();
    void evict_locked();
    void used_locked(const QString& name, qint64 bytes);

    const QString folder_;
    const qint64 cap_;
    mutable QMutex mutex_;
    bool writable_ = true;
    bool indexed_ = false;
    quint64 clock_ = 0;
    qint64 total_ = 0;
    QHash<QString, Entry> index_;  // file name -> entry
};

// The cache the gallery uses, in the user's cache folder (or the folder a
// test has set). Entries stay valid while callers hold the pointer.
std::shared_ptr<Cache> shared();

// Test hook: make shared() use `folder` (an empty text: the user's cache folder).
void _set_folder_for_tests(const QString& folder, qint64 cap_bytes = default_cap);

}  // namespace thumbnail_cache
