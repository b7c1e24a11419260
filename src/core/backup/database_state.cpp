#include "core/backup/database_state.h"

#include "core/store/connection.h"
#include "core/store/database.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <sodium.h>

namespace backup::db {
namespace {

constexpr qint64 log_header = 32;
constexpr qint64 frame_header = 24;

quint32 big_endian(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

class Hash {
public:
    Hash() { crypto_generichash_init(&state_, nullptr, 0, 32); }
    void add(const QByteArray& bytes) {
        add_number(bytes.size());
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                  static_cast<unsigned long long>(bytes.size()));
    }
    void add_number(qint64 n) {
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(&n), sizeof n);
    }
    QByteArray hex() {
        unsigned char digest[32];
        crypto_generichash_final(&state_, digest, sizeof digest);
        return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
    }

private:
    crypto_generichash_state state_;
};

// The log's header and the headers of the frames of its present round (those
// that repeat the header's salts), in order; false when the round has none.
bool add_log(const QString& path, Hash& hash) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    const QByteArray header = log.read(log_header);
    if (header.size() != log_header) return false;
    const quint32 magic = big_endian(header.constData());
    if (magic != 0x377f0682 && magic != 0x377f0683) return false;
    const qint64 page_size = big_endian(header.constData() + 8);
    if (page_size < 512 || page_size > 65536) return false;
    const QByteArray salts = header.mid(16, 8);
    hash.add(header);
    qint64 frames = 0;
    for (qint64 at = log_header;; at += frame_header + page_size) {
        if (!log.seek(at)) break;
        const QByteArray frame = log.read(frame_header);
        if (frame.size() != frame_header || frame.mid(8, 8) != salts) break;
        hash.add(frame);
        ++frames;
    }
    hash.add_number(frames);
    return frames > 0;
}

}  // namespace

WriteHold::WriteHold() {
    try {
        db_ = database::get_connection();
        db_->exec("BEGIN IMMEDIATE");
        held_ = true;
    } catch (const std::exception&) {
        held_ = false;  // busy past the timeout, or not to be opened: no stamp
    }
}

WriteHold::~WriteHold() {
    if (!held_) return;
    try {
        db_->exec("ROLLBACK");
    } catch (...) {
        // The connection closes just after; its transaction ends with it.
    }
}

QByteArray live_stamp() {
    if (sodium_init() < 0) return {};
    const QString path = database::get_db_path();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray first = file.read(100);
    // Bytes 18 and 19 are 2 for a database in write-ahead-log mode.
    if (first.size() != 100 || first[18] != 2 || first[19] != 2) return {};
    const database::FileIdentity id = database::FileIdentity::of(path);
    if (!id.valid()) return {};
    Hash hash;
    hash.add(path.toUtf8());
    hash.add(first);
    for (const qint64 n : {qint64(id.device), qint64(id.inode), id.size, id.modified_ns, id.changed_ns})
        hash.add_number(n);
    if (!add_log(path + QStringLiteral("-wal"), hash)) return {};
    // The log's index: its header counts the transactions and names the last committed frame (a
    // frame written but not yet committed there, say by a writer that was killed, counts only
    // once the index is made afresh: then its header is another).
    QFile index(path + QStringLiteral("-shm"));
    if (!index.open(QIODevice::ReadOnly)) return {};
    const QByteArray index_header = index.read(48);
    if (index_header.size() != 48) return {};
    hash.add(index_header);
    return hash.hex();
}

}  // namespace backup::db
