#include "core/photos/thumbnail_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace thumbnail_cache {

namespace {

const QByteArray magic = QByteArrayLiteral("TVTH");
const QString suffix = QStringLiteral(".thumb");
const QString part_suffix = QStringLiteral(".part");

// The key as it is written at the head of its entry.
QByteArray key_text(const Key& key) {
    return key.path.toUtf8() + '\n' + QByteArray::number(key.size) + '\n' +
           QByteArray::number(key.modified_ms) + '\n' + QByteArray::number(key.width) + '\n' +
           key.sample.toHex();
}

QString entry_name(const Key& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key_text(key), QCryptographicHash::Sha1).toHex()) +
           suffix;
}

// The payload of an entry whose head records `expected`; none for anything else.
std::optional<QByteArray> payload_of(const QByteArray& entry, const QByteArray& expected) {
    const qsizetype head = magic.size() + 4;
    if (entry.size() < head || !entry.startsWith(magic)) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(entry.constData() + magic.size());
    if (length != static_cast<quint32>(expected.size()) || entry.size() < head + qsizetype(length))
        return std::nullopt;
    if (QByteArrayView(entry).sliced(head, length) != expected) return std::nullopt;
    return entry.sliced(head + length);
}

struct Shared {
    QMutex mutex;
    QString folder;  // set by a test; empty: the user's cache folder
    qint64 cap = default_cap;
    std::shared_ptr<Cache> cache;
};

Shared& shared_state() {
    static Shared state;
    return state;
}

}  // namespace

std::optional<Key> key_for(const QString& path, int width) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    constexpr qint64 part = 4096;
    QCryptographicHash sample(QCryptographicHash::Sha1);
    sample.addData(file.read(part));
    if (file.size() > part && file.seek(std::max(part, file.size() - part))) sample.addData(file.read(part));
    return Key{info.absoluteFilePath(), info.size(), modified.toMSecsSinceEpoch(), width, sample.result()};
}

Cache::Cache(QString folder, qint64 cap_bytes) : folder_(std::move(folder)), cap_(cap_bytes) {
    if (folder_.isEmpty()) writable_ = false;
}

bool Cache::writable() const {
    QMutexLocker lock(&mutex_);
    return writable_;
}

QString Cache::_entry_path(const Key& key) const {
    return QDir(folder_).filePath(entry_name(key));
}

std::optional<QByteArray> Cache::find(const Key& key) {
    if (folder_.isEmpty()) return std::nullopt;
    const QString name = entry_name(key);
    QFile file(QDir(folder_).filePath(name));
    // Opened for writing where allowed, so that its time can record this use.
    const bool touchable = file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
    if (!touchable && !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray entry = file.readAll();
    std::optional<QByteArray> payload = payload_of(entry, key_text(key));
    if (!payload) {
        // Not ours, damaged, or a stranger under this name: never shown, and out of the way.
        file.close();
        QFile::remove(file.fileName());
        QMutexLocker lock(&mutex_);
        if (auto it = index_.find(name); it != index_.end()) {
            total_ -= it->bytes;
            index_.erase(it);
        }
        return std::nullopt;
    }
    if (touchable) file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    file.close();
    QMutexLocker lock(&mutex_);
    if (indexed_) used_locked(name, entry.size());
    return payload;
}

void Cache::store(const Key& key, const QByteArray& bytes) {
    {
        QMutexLocker lock(&mutex_);
        if (!writable_) return;
    }
    const QString name = entry_name(key);
    QByteArray entry;
    const QByteArray head = key_text(key);
    entry.reserve(magic.size() + 4 + head.size() + bytes.size());
    entry += magic;
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(head.size()), length);
    entry.append(length, 4);
    entry += head;
    entry += bytes;

    // Written whole under a temporary name, then put in place: a reader never sees half an
    // entry. Not synced to disk: an entry lost in a power cut is only made again.
    bool written = QDir().mkpath(folder_);
    if (written) {
        QTemporaryFile file(QDir(folder_).filePath(QStringLiteral("entry-XXXXXX") + part_suffix));
        written = file.open() && file.write(entry) == entry.size() && file.flush();
        // Another thread may have put the same entry in place first; that is no failure.
        if (written && !file.rename(QDir(folder_).filePath(name))) return;
        // Renamed, the file is no longer a temporary one to remove.
        if (written) file.setAutoRemove(false);
    }
    QMutexLocker lock(&mutex_);
    if (!written) {
        writable_ = false;
        return;
    }
    load_index_locked();
    used_locked(name, entry.size());
    evict_locked();
}

qint64 Cache::_total_bytes() {
    QMutexLocker lock(&mutex_);
    load_index_locked();
    return total_;
}

void Cache::load_index_locked() {
    if (indexed_) return;
    indexed_ = true;
    // Earlier sessions' order of use is kept in the files' times: oldest first.
    const QFileInfoList files = QDir(folder_).entryInfoList(
        {QStringLiteral("*") + suffix}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    // Entries half written when a session ended are never completed.
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-3600);
    for (const QFileInfo& part :
         QDir(folder_).entryInfoList({QStringLiteral("*") + part_suffix}, QDir::Files))
        if (part.lastModified() < stale) QFile::remove(part.filePath());
    for (const QFileInfo& file : files) {
        Entry& entry = index_[file.fileName()];
        total_ += file.size() - entry.bytes;
        entry = Entry{file.size(), ++clock_};
    }
}

void Cache::used_locked(const QString& name, qint64 bytes) {
    Entry& entry = index_[name];
    total_ += bytes - entry.bytes;
    entry = Entry{bytes, ++clock_};
}

void Cache::evict_locked() {
    while (total_ > cap_ && !index_.empty()) {
        const auto oldest =
            std::min_element(index_.begin(), index_.end(),
                             [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
        QFile::remove(QDir(folder_).filePath(oldest.key()));
        total_ -= oldest->bytes;
        index_.erase(oldest);
    }
}

std::shared_ptr<Cache> shared() {
    Shared& state = shared_state();
    QMutexLocker lock(&state.mutex);
    if (!state.cache) {
        QString folder = state.folder;
        if (folder.isEmpty()) {
            const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            if (!base.isEmpty()) folder = QDir(base).filePath(QStringLiteral("thumbnails"));
        }
        state.cache = std::make_shared<Cache>(folder, state.cap);
    }
    return state.cache;
}

void _set_folder_for_tests(const QString& folder, qint64 cap_bytes) {
    Shared& state = shared_state();
    QMutexLocker lock(&state.mutex);
    state.folder = folder;
    state.cap = cap_bytes;
    state.cache.reset();
}

}  // namespace thumbnail_cache
