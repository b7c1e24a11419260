/*
 * Seals backup files with libsodium and manages the keys that open them. A random data key is
 * wrapped twice, under a key derived from the passphrase and under one hashed from the recovery
 * key, so either of them leads back to it through unwrap(). Its public half lets new_file_key()
 * make a key for one backup without the passphrase, while open_file_key() needs the data key
 * itself. Files pass through seal_file() and open_file() as a chain of chunks whose last one is
 * marked final. libsodium must be started before use, which ready() or the building of a Secret
 * sees to.
 */
#include "core/backup/crypto.h"

#include "core/secret_code.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <future>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sodium.h>
#include <utility>

namespace backup::crypto {
namespace {

using json = nlohmann::ordered_json;

// A sealed file: these eight bytes, the stream's header, then the chunks.
constexpr char magic[] = "TVSEAL01";
// The array also holds a terminating zero, which is not part of the mark on disk.
constexpr qint64 magic_size = 8;
// Part of the file format: opening cuts the sealed bytes into pieces of the matching size, so
// another value here would make existing files of several chunks fail to decrypt.
constexpr qint64 plain_chunk = 256 * 1024;
// Each chunk grows by 17 bytes when sealed, from 262144 to 262161.
constexpr qint64 sealed_chunk = plain_chunk + crypto_secretstream_xchacha20poly1305_ABYTES;
// Data keys, wrapping keys and file keys share this length of 32 bytes, which suits the stream,
// the secret box and X25519 alike.
constexpr std::size_t key_size = crypto_secretstream_xchacha20poly1305_KEYBYTES;

// The recovery key is random: a fast keyed hash suffices to make it a key.
constexpr char recovery_context[] = "Tuskvale backup recovery key 1";

// Stored limits are trusted only within these (a changed keys.json must not
// make the program ask for gigabytes).
constexpr qint64 most_ops = 20;
// 1 GiB. The moderate limits that wrap_by_passphrase() stores, 3 passes over 256 MiB, lie well
// inside both bounds; raising them past these would make derive() refuse the program's own key
// files.
constexpr qint64 most_memory = qint64{1} << 30;

// Read only when a passphrase wrapping is made. The limits used are stored with the wrapping, so
// opening a key file does not depend on this flag.
std::atomic<bool> fast_derivation{false};

// The static makes sodium_init() run once, even when several threads arrive together. A failure is
// remembered, so later calls throw again instead of going on without the library.
void ready() {
    static const int result = sodium_init();
    if (result < 0) throw BackupError(std::string("The encryption library could not start."));
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void cannot_read(const QString& path, const QString& reason) {
    throw BackupError(QStringLiteral("Cannot read %1: %2").arg(native(path), reason));
}

[[noreturn]] void cannot_write(const QString& path, const QString& reason) {
    throw WriteError(QStringLiteral("Cannot write %1: %2").arg(native(path), reason));
}

[[noreturn]] void damaged(const QString& path) {
    throw BackupError(QStringLiteral("%1 is damaged: it does not decrypt.").arg(native(path)));
}

// The passphrase as UTF-8 in guarded memory (the composed form, so that the
// same typed text always gives the same bytes).
Secret passphrase_bytes(const QString& passphrase) {
    QByteArray utf8 = passphrase.normalized(QString::NormalizationForm_C).toUtf8();
    // One byte longer than the text. The spare byte is never set, so readers must leave it out, as
    // derive() does with size() - 1: 12 bytes of UTF-8 sit in a Secret of 13.
    Secret bytes(static_cast<std::size_t>(utf8.size()) + 1);
    std::copy(utf8.cbegin(), utf8.cend(), bytes.data());
    // The QByteArray lies in ordinary memory, which would be freed with the passphrase still in
    // it.
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return bytes;
}

// The same passphrase, salt and limits always give the same key. A wrong passphrase is not noticed
// here: it gives another key, which unwrap() then finds does not fit.
Secret derive(const QString& passphrase, const QByteArray& salt, qint64 ops, qint64 memory) {
    // Checked before any work, since the values may come from keys.json. The library reads a fixed
    // number of salt bytes whatever the array holds, so a shorter salt would be read past its end.
    if (salt.size() != crypto_pwhash_SALTBYTES || ops < qint64{crypto_pwhash_OPSLIMIT_MIN} ||
        ops > most_ops || memory < qint64{crypto_pwhash_MEMLIMIT_MIN} || memory > most_memory)
        throw BackupError(std::string("The backup folder's keys.json is not a key file this program wrote."));
    const Secret pw = passphrase_bytes(passphrase);
    Secret key(key_size);
    if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(pw.data()), pw.size() - 1,
                      reinterpret_cast<const unsigned char*>(salt.constData()),
                      static_cast<unsigned long long>(ops), static_cast<std::size_t>(memory),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw BackupError(std::string("There is not enough free memory to open the backups' keys."));
    return key;
}

// No salt and no limits are involved, so the symbols alone give the key again. The context text is
// the hash's key: changing a letter of it would stop existing recovery keys from opening their
// wrappings.
Secret recovery_kek(const QByteArray& symbols) {
    Secret key(key_size);
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(symbols.constData()),
                       static_cast<unsigned long long>(symbols.size()),
                       reinterpret_cast<const unsigned char*>(recovery_context), sizeof recovery_context - 1);
    return key;
}

QByteArray random_bytes(std::size_t n) {
    QByteArray b(static_cast<qsizetype>(n), Qt::Uninitialized);
    randombytes_buf(b.data(), n);
    return b;
}

// Each call draws a new nonce, so wrapping the same data key again gives a different box. The box
// is 48 bytes, 32 of key and 16 of tag. Salt and limits stay empty here; wrap_by_passphrase()
// fills them in.
Wrapped wrap(const Secret& data_key, const Secret& kek) {
    Wrapped w;
    w.nonce = random_bytes(crypto_secretbox_NONCEBYTES);
    w.box =
        QByteArray(static_cast<qsizetype>(data_key.size() + crypto_secretbox_MACBYTES), Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(w.box.data()), data_key.data(), data_key.size(),
                          reinterpret_cast<const unsigned char*>(w.nonce.constData()), kek.data());
    return w;
}

// The box's tag is the test of the passphrase or recovery key: it matches only under the key that
// made it. A box changed on disk fails in the same way, so WrongKey can mean either.
Secret unwrap(const Wrapped& w, const Secret& kek) {
    // The library takes the nonce's length for granted, and the opened key must fill `key`
    // exactly, so both sizes are settled before the call.
    if (w.nonce.size() != crypto_secretbox_NONCEBYTES ||
        w.box.size() != static_cast<qsizetype>(key_size + crypto_secretbox_MACBYTES))
        throw WrongKey();
    Secret key(key_size);
    if (crypto_secretbox_open_easy(key.data(), reinterpret_cast<const unsigned char*>(w.box.constData()),
                                   static_cast<unsigned long long>(w.box.size()),
                                   reinterpret_cast<const unsigned char*>(w.nonce.constData()),
                                   kek.data()) != 0)
        throw WrongKey();
    return key;
}

Wrapped wrap_by_passphrase(const Secret& data_key, const QString& passphrase) {
    // Read once, so that both limits come from the same setting even if another thread changes the
    // flag meanwhile.
    const bool fast = fast_derivation.load();
    const QByteArray salt = random_bytes(crypto_pwhash_SALTBYTES);
    const qint64 ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_MODERATE;
    const qint64 memory = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_MODERATE;
    Wrapped w = wrap(data_key, derive(passphrase, salt, ops, memory));
    // Kept beside the box because opening must repeat the derivation with exactly these values.
    w.salt = salt;
    w.opslimit = ops;
    w.memlimit = memory;
    return w;
}

std::string b64(const QByteArray& b) {
    return b.toBase64().toStdString();
}

// Only a missing or non-text entry is refused here. The decoder skips characters that are not
// base64, so a spoiled value may come out with a wrong length; derive(), unwrap() and
// key_file_from_json() check the lengths.
QByteArray from_b64(const json& j, const char* name) {
    if (!j.contains(name) || !j[name].is_string())
        throw BackupError(
            QStringLiteral("The backup folder's keys.json has no \"%1\".").arg(QLatin1String(name)));
    return QByteArray::fromBase64(QByteArray::fromStdString(j[name].get<std::string>()));
}

json wrapped_to_json(const Wrapped& w) {
    json j;
    // An empty salt marks the recovery wrapping, which has no derivation to describe and is
    // written as nonce and box alone.
    if (!w.salt.isEmpty()) {
        j["salt"] = b64(w.salt);
        j["opslimit"] = w.opslimit;
        j["memlimit"] = w.memlimit;
    }
    j["nonce"] = b64(w.nonce);
    j["box"] = b64(w.box);
    return j;
}

// `derived` says whether salt and limits must be present. Their ranges are left to derive(), so a
// key file with limits out of range still loads and can be opened with the recovery key.
Wrapped wrapped_from_json(const json& j, bool derived) {
    if (!j.is_object()) throw BackupError(std::string("The backup folder's keys.json is incomplete."));
    Wrapped w;
    if (derived) {
        w.salt = from_b64(j, "salt");
        if (!j.contains("opslimit") || !j["opslimit"].is_number_integer() || !j.contains("memlimit") ||
            !j["memlimit"].is_number_integer())
            throw BackupError(std::string("The backup folder's keys.json is incomplete."));
        w.opslimit = j["opslimit"].get<qint64>();
        w.memlimit = j["memlimit"].get<qint64>();
    }
    w.nonce = from_b64(j, "nonce");
    w.box = from_b64(j, "box");
    return w;
}

using State = crypto_secretstream_xchacha20poly1305_state;

// The data key serves as an X25519 secret key too: its public half.
QByteArray public_of(const Secret& data_key) {
    // The library reads exactly this many bytes, so callers must have a data key of full length;
    // belongs() and open_file_key() check it first.
    static_assert(crypto_box_SECRETKEYBYTES == key_size);
    QByteArray pk(crypto_box_PUBLICKEYBYTES, Qt::Uninitialized);
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(pk.data()), data_key.data());
    return pk;
}

}  // namespace

// A key file without a public key gives false even for the right data key, as there is nothing to
// compare with. The size is tested before public_of(), which does not check it.
bool belongs(const KeyFile& keys, const Secret& data_key) {
    return !keys.public_key.isEmpty() && data_key.size() == key_size &&
           public_of(data_key) == keys.public_key;
}

WrongKey::WrongKey() : BackupError(std::string("The passphrase does not open these backups.")) {}

// The bytes are not zeroed: the caller must fill them before reading. A size of 0 still allocates
// one byte, so that a null pointer can only mean failure, but size() reports 0.
Secret::Secret(std::size_t size) : size_(size) {
    ready();
    bytes_ = static_cast<unsigned char*>(sodium_malloc(size == 0 ? 1 : size));
    if (!bytes_) throw std::bad_alloc();
}

Secret::~Secret() {
    if (bytes_) sodium_free(bytes_);  // wipes the bytes first
}

// The source is left with a null pointer and size 0, so its destructor frees nothing and the bytes
// have one owner.
Secret::Secret(Secret&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    // Without this test, moving a Secret onto itself would free the bytes it is about to keep.
    if (this != &other) {
        if (bytes_) sodium_free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

QByteArray key_file_to_json(const KeyFile& keys) {
    json j;
    j["format"] = "tuskvale-backup-keys";
    j["version"] = 1;
    j["passphrase"] = wrapped_to_json(keys.by_passphrase);
    j["recovery"] = wrapped_to_json(keys.by_recovery);
    // Left out when empty, which key_file_from_json() reads back as an empty key.
    if (!keys.public_key.isEmpty()) j["public_key"] = b64(keys.public_key);
    return QByteArray::fromStdString(j.dump(2) + "\n");
}

KeyFile key_file_from_json(const QByteArray& bytes) {
    // The last argument turns off parse exceptions: broken text gives a discarded value, which the
    // next test refuses.
    const json j = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("format", std::string()) != "tuskvale-backup-keys")
        throw BackupError(std::string("The backup folder's keys.json is not a key file this program wrote."));
    if (j.value("version", 0) != 1)
        throw BackupError(std::string("The backup folder's keys.json was written by a newer Tuskvale."));
    KeyFile keys;
    // A missing entry becomes a null value, which wrapped_from_json() refuses because it is not an
    // object.
    keys.by_passphrase = wrapped_from_json(j.value("passphrase", json()), true);
    keys.by_recovery = wrapped_from_json(j.value("recovery", json()), false);
    if (j.contains("public_key")) {
        keys.public_key = from_b64(j, "public_key");
        if (keys.public_key.size() != crypto_box_PUBLICKEYBYTES)
            throw BackupError(std::string("The backup folder's keys.json is incomplete."));
    }
    return keys;
}

// The data key is made first, then wrapped both ways. Neither wrapping holds the passphrase or the
// code, so the code returned here is the only copy.
NewKeys create_keys(const QString& passphrase) {
    ready();
    Secret data_key(key_size);
    crypto_secretstream_xchacha20poly1305_keygen(data_key.data());
    const QString code = secret_code::make();
    // The wrapping key comes from the normalised symbols, not the printed code, so that a key
    // typed with other spacing or case leads to the same bytes. The dereference relies on
    // normalised() accepting what make() produces.
    QByteArray symbols = *secret_code::normalised(code);
    KeyFile keys{wrap_by_passphrase(data_key, passphrase), wrap(data_key, recovery_kek(symbols)),
                 public_of(data_key)};
    sodium_memzero(symbols.data(), static_cast<std::size_t>(symbols.size()));
    return NewKeys{std::move(data_key), std::move(keys), code};
}

Secret open_with_passphrase(const KeyFile& keys, const QString& passphrase) {
    const Wrapped& w = keys.by_passphrase;
    return unwrap(w, derive(passphrase, w.salt, w.opslimit, w.memlimit));
}

Secret open_with_recovery_key(const KeyFile& keys, const QString& recovery_key) {
    ready();
    std::optional<QByteArray> symbols = secret_code::normalised(recovery_key);
    // Text that cannot be a recovery key is reported just like a well-formed one that does not
    // fit.
    if (!symbols) throw WrongKey();
    Secret key = unwrap(keys.by_recovery, recovery_kek(*symbols));
    sodium_memzero(symbols->data(), static_cast<std::size_t>(symbols->size()));
    return key;
}

// Only the passphrase wrapping is made anew, with its own salt; files need no sealing again
// because the data key stays. `data_key` must belong to `keys`, which belongs() can tell: it is
// not checked here, and another key would leave the two wrappings holding different keys.
KeyFile change_passphrase(const KeyFile& keys, const Secret& data_key, const QString& new_passphrase) {
    return KeyFile{wrap_by_passphrase(data_key, new_passphrase), keys.by_recovery, keys.public_key};
}

// The mirror of change_passphrase(): the passphrase wrapping and public key are copied, and the
// old recovery wrapping is dropped. Here too `data_key` must be the one `keys` wraps.
NewRecovery renew_recovery_key(const KeyFile& keys, const Secret& data_key) {
    ready();
    const QString code = secret_code::make();
    QByteArray symbols = *secret_code::normalised(code);
    NewRecovery out{KeyFile{keys.by_passphrase, wrap(data_key, recovery_kek(symbols)), keys.public_key},
                    code};
    sodium_memzero(symbols.data(), static_cast<std::size_t>(symbols.size()));
    return out;
}

FileKey new_file_key(const KeyFile& keys) {
    ready();
    // Sealing reads 32 bytes from this pointer, so an absent public key has to be stopped here.
    if (keys.public_key.size() != crypto_box_PUBLICKEYBYTES)
        throw BackupError(
            std::string("The backup folder's keys.json cannot seal new backups: set the "
                        "passphrase again."));
    Secret key(key_size);
    crypto_secretstream_xchacha20poly1305_keygen(key.data());
    // 80 bytes: the 32 of the key and 48 that sealing adds.
    QByteArray sealed(static_cast<qsizetype>(key_size + crypto_box_SEALBYTES), Qt::Uninitialized);
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()), key.data(), key.size(),
                    reinterpret_cast<const unsigned char*>(keys.public_key.constData()));
    return FileKey{std::move(key), sealed};
}

Secret open_file_key(const QByteArray& sealed, const Secret& data_key) {
    ready();
    if (sealed.size() != static_cast<qsizetype>(key_size + crypto_box_SEALBYTES) ||
        data_key.size() != crypto_box_SECRETKEYBYTES)
        throw WrongKey();
    // Opening needs both halves of the pair; the public one is worked out from the data key, so no
    // key file is needed.
    const QByteArray pk = public_of(data_key);
    Secret key(key_size);
    if (crypto_box_seal_open(key.data(), reinterpret_cast<const unsigned char*>(sealed.constData()),
                             static_cast<unsigned long long>(sealed.size()),
                             reinterpret_cast<const unsigned char*>(pk.constData()), data_key.data()) != 0)
        throw WrongKey();
    return key;
}

// Reads, seals and hashes in one pass. An empty source still gives one final chunk, so its target
// is 8 + 24 + 17 = 49 bytes. `target` must not exist yet.
Sealed seal_file(const QString& source, const QString& target, const Secret& data_key, Cancel cancel,
                 const ByteCounter& counter) {
    ready();
    files::count_write(target);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) cannot_read(source, in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::NewOnly)) cannot_write(target, out.errorString());
    QCryptographicHash plain_hash(QCryptographicHash::Sha256), sealed_hash(QCryptographicHash::Sha256);
    Sealed sealed;
    // Everything written to the target goes through here, so the sealed hash and size cover the
    // mark and header as well as the chunks.
    auto put = [&](const unsigned char* bytes, qint64 n) {
        if (out.write(reinterpret_cast<const char*>(bytes), n) != n) cannot_write(target, out.errorString());
        sealed_hash.addData(QByteArrayView(bytes, n));
        sealed.sealed_size += n;
    };
    State state;
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    // Draws a fresh header, which the reader needs to start the stream. It must follow the mark
    // directly, where open_into() looks for it.
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, data_key.data());
    put(reinterpret_cast<const unsigned char*>(magic), magic_size);
    put(header, sizeof header);
    QByteArray plain(plain_chunk, Qt::Uninitialized);
    QByteArray cipher(sealed_chunk, Qt::Uninitialized);
    for (;;) {
        files::check(cancel);
        const qint64 n = in.read(plain.data(), plain_chunk);
        if (n < 0) cannot_read(source, in.errorString());
        // A source of 600000 bytes gives chunks of 262144, 262144 and 75712, the short one last.
        // With exactly 262144 bytes the read is full, and atEnd() makes that chunk the last
        // instead of adding an empty one.
        const bool last = n < plain_chunk || in.atEnd();
        // The plain bytes' hash runs beside the sealing and the sealed bytes' hash
        // (both only read the chunk; the future is waited for before it is read again).
        std::future<void> hashing = std::async(std::launch::async, [&plain_hash, &plain, n] {
            plain_hash.addData(QByteArrayView(plain.constData(), n));
        });
        sealed.plain_size += n;
        unsigned long long written = 0;
        crypto_secretstream_xchacha20poly1305_push(
            &state, reinterpret_cast<unsigned char*>(cipher.data()), &written,
            reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<unsigned long long>(n),
            nullptr, 0, last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
        // If this throws, the future's destructor still waits for the hashing thread, so `plain`
        // and `plain_hash` outlive its use of them.
        put(reinterpret_cast<const unsigned char*>(cipher.constData()), static_cast<qint64>(written));
        hashing.get();
        if (counter) counter(n);
        if (last) break;
    }
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    sodium_memzero(&state, sizeof state);
    if (!out.flush()) cannot_write(target, out.errorString());
    out.close();
    // Asked again after closing, because a failed write may be reported only then.
    if (out.error() != QFileDevice::NoError) cannot_write(target, out.errorString());
    sealed.plain_sha256 = plain_hash.result().toHex();
    sealed.sealed_sha256 = sealed_hash.result().toHex();
    return sealed;
}

namespace {

// Decrypts in the order of sealing, since each chunk's tag depends on those before it. `out` is
// either open for writing or not open at all; in the second case the same checks and hashes run
// and nothing is written.
Sealed open_into(const QString& source, QFile& out, const Secret& data_key, Cancel cancel,
                 const ByteCounter& counter, bool sealed_hash) {
    const QString target = out.fileName();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) cannot_read(source, in.errorString());
    QCryptographicHash plain_hash(QCryptographicHash::Sha256), sealed_sha(QCryptographicHash::Sha256);
    Sealed sealed;
    // The counterpart of put() in seal_file(). The size is always counted; only the hash is
    // optional.
    auto take = [&](char* into, qint64 n) {
        const qint64 got = in.read(into, n);
        if (got < 0) cannot_read(source, in.errorString());
        if (sealed_hash) sealed_sha.addData(QByteArrayView(into, got));
        sealed.sealed_size += got;
        return got;
    };
    QByteArray start(magic_size + crypto_secretstream_xchacha20poly1305_HEADERBYTES, Qt::Uninitialized);
    if (take(start.data(), start.size()) != start.size() ||
        !start.startsWith(QByteArrayView(magic, magic_size)))
        damaged(source);
    State state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &state, reinterpret_cast<const unsigned char*>(start.constData()) + magic_size,
            data_key.data()) != 0)
        damaged(source);
    QByteArray cipher(sealed_chunk, Qt::Uninitialized);
    QByteArray plain(plain_chunk, Qt::Uninitialized);
    bool final_seen = false;
    while (!final_seen) {
        files::check(cancel);
        const qint64 n = take(cipher.data(), sealed_chunk);
        unsigned long long got = 0;
        unsigned char tag = 0;
        // Even an empty chunk takes 17 bytes. This also catches a file that ends before its final
        // chunk, where the read gives 0.
        if (n < qint64{crypto_secretstream_xchacha20poly1305_ABYTES} ||
            crypto_secretstream_xchacha20poly1305_pull(
                &state, reinterpret_cast<unsigned char*>(plain.data()), &got, &tag,
                reinterpret_cast<const unsigned char*>(cipher.constData()),
                static_cast<unsigned long long>(n), nullptr, 0) != 0)
            damaged(source);  // changed, cut short, or sealed with another key
        // The final tag is authenticated with the chunk, so a file cut exactly between two chunks
        // is noticed: its last chunk decrypts but is not marked final.
        final_seen = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        // A chunk short of full size is the last; anything after the final chunk is not ours.
        if (final_seen != (n < sealed_chunk || in.atEnd()) || (final_seen && !in.atEnd())) damaged(source);
        const qint64 length = static_cast<qint64>(got);
        plain_hash.addData(QByteArrayView(plain.constData(), length));
        sealed.plain_size += length;
        // A chunk is written once its own tag and place are proved, before the rest of the file is
        // known to be good. That is why open_file() removes the target on failure.
        if (out.isOpen() && out.write(plain.constData(), length) != length)
            cannot_write(target, out.errorString());
        if (counter) counter(length);
    }
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    sodium_memzero(&state, sizeof state);
    if (out.isOpen()) {
        if (!out.flush()) cannot_write(target, out.errorString());
        out.close();
        if (out.error() != QFileDevice::NoError) cannot_write(target, out.errorString());
    }
    sealed.plain_sha256 = plain_hash.result().toHex();
    if (sealed_hash) sealed.sealed_sha256 = sealed_sha.result().toHex();
    return sealed;
}

}  // namespace

Sealed open_file(const QString& source, const QString& target, const Secret& data_key, Cancel cancel,
                 const ByteCounter& counter, bool sealed_hash) {
    ready();
    QFile out(target);
    if (!target.isEmpty()) {
        files::count_write(target);
        // Outside the try block on purpose: when the target already exists this throws, and the
        // cleanup below must not delete a file that this call did not create.
        if (!out.open(QIODevice::NewOnly)) cannot_write(target, out.errorString());
    }
    try {
        return open_into(source, out, data_key, cancel, counter, sealed_hash);
    } catch (...) {
        // No part of a file that did not decrypt whole is left behind.
        if (!target.isEmpty()) {
            // Closed first, since Windows does not delete a file that is still open.
            out.close();
            QFile::remove(target);
        }
        throw;
    }
}

// Looks at the mark only, with no key and no check of the contents. A file that is too short or
// cannot be opened gives false.
bool is_sealed(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(magic_size) == QByteArrayView(magic, magic_size);
}

namespace testing {
// Affects passphrase wrappings made from now on; existing ones keep the limits stored with them.
void set_fast_derivation(bool fast) {
    fast_derivation = fast;
}
}  // namespace testing

}  // namespace backup::crypto
