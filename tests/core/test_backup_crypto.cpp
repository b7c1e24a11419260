// Sealed backup files and their keys: round trips at the chunk boundaries,
// damage of every kind found, and the passphrase and recovery key.

#include "core/backup/crypto.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace crypto = backup::crypto;

// The test's own copy of the size, on which the sizes and byte offsets below are built. If sealing
// moved to another chunk size, the round trips would still pass but no longer meet its boundaries,
// and the damage cases would cut in other places.
constexpr qint64 chunk = 256 * 1024;  // the plain bytes of one sealed chunk

// Uses EXPECT because ASSERT needs a function that returns void. A file that cannot be opened
// fails the test and gives empty bytes, and the caller carries on with them.
QByteArray read_all(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The file is closed when
// `f` goes out of scope, so a caller may read it at once.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Lowercase hex, 64 characters, the form in which the sha256 fields of Sealed are compared.
QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Copies the bytes, so the result stays valid when `key` is a temporary, such as the Secret that
// open_with_passphrase returns.
QByteArray key_bytes(const crypto::Secret& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()));
}

// The fast derivation switch outlives a single test, so SetUp turns it on and TearDown off again
// for whatever runs next. Each test gets its own fixture and so its own folder, which
// QTemporaryDir deletes with it.
class BackupCrypto : public ::testing::Test {
protected:
    void SetUp() override {
        crypto::testing::set_fast_derivation(true);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { crypto::testing::set_fast_derivation(false); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(BackupCrypto, FilesOfEverySizeAroundTheChunksComeBackWhole) {
    const crypto::NewKeys made = crypto::create_keys(QStringLiteral("correct horse battery"));
    // In bytes 0, 1, 262143, 262144, 262145 and 786432. The exact multiples matter because the
    // plain data then ends on a boundary, with no short remainder to show where the end is.
    for (const qint64 size : {qint64{0}, qint64{1}, chunk - 1, chunk, chunk + 1, 3 * chunk}) {
        SCOPED_TRACE(size);
        const QByteArray plain = pseudo_random(size, static_cast<int>(size) + 7);
        write_all(path("plain"), plain);
        // The names are reused for each size, so the last round's files go first and cannot pass
        // for this round's result.
        QFile::remove(path("sealed"));
        QFile::remove(path("opened"));
        // The callback receives steps and not a running total. Added up they must give the plain
        // size, not the sealed one.
        qint64 counted = 0;
        const crypto::Sealed sealed = crypto::seal_file(path("plain"), path("sealed"), made.data_key, nullptr,
                                                        [&](qint64 n) { counted += n; });
        const QByteArray on_disk = read_all(path("sealed"));
        EXPECT_EQ(sealed.plain_sha256, sha(plain));
        EXPECT_EQ(sealed.sealed_sha256, sha(on_disk));
        EXPECT_EQ(sealed.plain_size, size);
        EXPECT_EQ(sealed.sealed_size, on_disk.size());
        EXPECT_EQ(counted, size);
        EXPECT_TRUE(crypto::is_sealed(path("sealed")));
        EXPECT_FALSE(crypto::is_sealed(path("plain")));
        // Sizes 0 and 1 are left out: an empty needle is found at position 0 of any array, and a
        // single byte turns up by chance.
        if (size >= 16) {
            EXPECT_EQ(on_disk.indexOf(plain.left(16)), -1) << "plain bytes in the sealed file";
        }

        const crypto::Sealed opened =
            crypto::open_file(path("sealed"), path("opened"), made.data_key, nullptr, {});
        // Compared inside EXPECT_TRUE, so a mismatch reports false and does not print up to 786432
        // bytes.
        EXPECT_TRUE(read_all(path("opened")) == plain);
        EXPECT_EQ(opened.plain_sha256, sealed.plain_sha256);
        EXPECT_EQ(opened.sealed_sha256, sealed.sealed_sha256);
        // Checked without writing anything.
        EXPECT_EQ(crypto::open_file(path("sealed"), QString(), made.data_key, nullptr, {}).plain_sha256,
                  sha(plain));
    }
}

TEST_F(BackupCrypto, EveryKindOfDamageIsFoundAndLeavesNothingOpened) {
    const crypto::NewKeys made = crypto::create_keys(QStringLiteral("correct horse battery"));
    // Two full chunks and 100 bytes more: two chunks of equal length to swap, and a short final
    // one to drop.
    write_all(path("plain"), pseudo_random(2 * chunk + 100, 3));
    crypto::seal_file(path("plain"), path("sealed"), made.data_key, nullptr, {});
    const QByteArray good = read_all(path("sealed"));
    const qint64 sealed_chunk = chunk + 17;
    // The offsets count on 8 bytes, then 24, then chunks each 17 bytes longer than their plain
    // data. Byte 10 is therefore in the second part, the first chunk starts at 32 and the second
    // at 32 + 262161 = 262193.
    const qint64 first_chunk = 8 + 24;

    // Works on a copy and turns over the lowest bit of one byte, so the length stays the same and
    // each case carries only its own damage.
    auto flipped = [&](qint64 at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    // The dropped chunk is cut off exactly at its start, leaving 524354 bytes of whole chunks, and
    // the swap keeps the length and each chunk's own bytes. Checking the chunks one by one would
    // pass both; only their order and the end of the stream give them away.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"magic", flipped(0)},
        {"stream header", flipped(10)},
        {"first chunk", flipped(first_chunk + 5)},
        {"last byte", flipped(good.size() - 1)},
        {"one byte short", good.left(good.size() - 1)},
        {"final chunk dropped", good.left(first_chunk + 2 * sealed_chunk)},
        {"a byte appended", good + QByteArray(1, 'x')},
        {"chunks swapped", good.left(first_chunk) + good.mid(first_chunk + sealed_chunk, sealed_chunk) +
                               good.mid(first_chunk, sealed_chunk) +
                               good.mid(first_chunk + 2 * sealed_chunk)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_all(path("bad"), c.bytes);
        QFile::remove(path("opened"));
        try {
            crypto::open_file(path("bad"), path("opened"), made.data_key, nullptr, {});
            ADD_FAILURE() << "opened";
        } catch (const backup::BackupError& e) {
            // The text is checked as well as the type, so a refusal for some other reason does not
            // count as finding the damage.
            EXPECT_NE(std::strstr(e.what(), "is damaged"), nullptr) << e.what();
        }
        // The "last byte" damage lies behind two good chunks, so whatever was written for those
        // must be gone from the target as well.
        EXPECT_FALSE(QFile::exists(path("opened")));
    }

    // Another folder's key does not open it either.
    const crypto::NewKeys other = crypto::create_keys(QStringLiteral("correct horse battery"));
    // Both sets of keys were made from the same passphrase, so this also shows that the passphrase
    // alone does not determine the data key.
    EXPECT_THROW(crypto::open_file(path("sealed"), QString(), other.data_key, nullptr, {}),
                 backup::BackupError);
}

TEST_F(BackupCrypto, ThePassphraseAndTheRecoveryKeyOpenTheSameKey) {
    const crypto::NewKeys made = crypto::create_keys(QStringLiteral("Dr Rao's clinic 2027"));
    const QByteArray json = crypto::key_file_to_json(made.keys);
    // Nothing of the key or the passphrase is in the file.
    EXPECT_EQ(json.indexOf(key_bytes(made.data_key).toBase64()), -1);
    EXPECT_EQ(json.indexOf("Rao"), -1);
    EXPECT_EQ(json.indexOf(made.recovery_key.toLatin1()), -1);
    const crypto::KeyFile read = crypto::key_file_from_json(json);

    EXPECT_EQ(key_bytes(crypto::open_with_passphrase(read, QStringLiteral("Dr Rao's clinic 2027"))),
              key_bytes(made.data_key));
    // Groups of letters and digits, typed in any case, with or without the dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([2-9A-HJ-NP-Z]{4}-){5}[2-9A-HJ-NP-Z]{4}$"))
                    .match(made.recovery_key)
                    .hasMatch())
        << made.recovery_key.toStdString();
    // Lower case, with spaces for the dashes: the key must be brought back to its own form before
    // it is used.
    const QString typed = made.recovery_key.toLower().replace(QLatin1Char('-'), QLatin1Char(' '));
    EXPECT_EQ(key_bytes(crypto::open_with_recovery_key(read, typed)), key_bytes(made.data_key));

    // The row of 2s has the right shape and the wrong value. left(20) keeps four groups with their
    // dashes out of 29 characters, and the last attempt gives the right passphrase where a
    // recovery key belongs.
    const std::function<void()> wrong[] = {
        [&] { crypto::open_with_passphrase(read, QStringLiteral("Dr Rao's clinic 2026")); },
        [&] { crypto::open_with_passphrase(read, QString()); },
        [&] { crypto::open_with_recovery_key(read, QStringLiteral("2222-2222-2222-2222-2222-2222")); },
        [&] { crypto::open_with_recovery_key(read, made.recovery_key.left(20)); },
        [&] { crypto::open_with_recovery_key(read, QStringLiteral("Dr Rao's clinic 2027")); },
    };
    for (const auto& attempt : wrong) {
        try {
            attempt();
            ADD_FAILURE() << "opened";
        } catch (const crypto::WrongKey& e) {
            // The same sentence is expected for a wrong recovery key as for a wrong passphrase.
            EXPECT_STREQ(e.what(), "The passphrase does not open these backups.");
        }
    }
}

TEST_F(BackupCrypto, AChangedPassphraseKeepsWhatWasSealedReadable) {
    const crypto::NewKeys made = crypto::create_keys(QStringLiteral("first passphrase!"));
    write_all(path("plain"), pseudo_random(1000, 9));
    crypto::seal_file(path("plain"), path("sealed"), made.data_key, nullptr, {});

    // Goes through JSON and back, so what is tested is the changed key file as it would be stored.
    const crypto::KeyFile changed = crypto::key_file_from_json(crypto::key_file_to_json(
        crypto::change_passphrase(made.keys, made.data_key, QStringLiteral("second passphrase!"))));
    EXPECT_THROW(crypto::open_with_passphrase(changed, QStringLiteral("first passphrase!")),
                 crypto::WrongKey);
    const crypto::Secret by_new = crypto::open_with_passphrase(changed, QStringLiteral("second passphrase!"));
    // The recovery key dates from create_keys and is not given to change_passphrase, yet it must
    // still open the changed file.
    const crypto::Secret by_recovery = crypto::open_with_recovery_key(changed, made.recovery_key);
    for (const crypto::Secret* key : {&by_new, &by_recovery}) {
        QFile::remove(path("opened"));
        crypto::open_file(path("sealed"), path("opened"), *key, nullptr, {});
        EXPECT_EQ(read_all(path("opened")), pseudo_random(1000, 9));
    }
}

TEST_F(BackupCrypto, AKeyFileThatAsksTooMuchOrIsNotOursIsRefusedBeforeAnyWork) {
    const crypto::NewKeys made = crypto::create_keys(QStringLiteral("some passphrase"));
    QByteArray json = crypto::key_file_to_json(made.keys);
    // replace() edits in place, so it gets a copy; `json` is needed unchanged further down. The
    // new number is 2 to the power 40, one terabyte.
    const QByteArray greedy =
        QByteArray(json).replace(QByteArray::number(made.keys.by_passphrase.memlimit), "1099511627776");
    // Parsing must accept the number. The refusal is expected at opening, and an exception here
    // would fail the test.
    const crypto::KeyFile asks_a_terabyte = crypto::key_file_from_json(greedy);
    try {
        crypto::open_with_passphrase(asks_a_terabyte, QStringLiteral("some passphrase"));
        ADD_FAILURE() << "opened";
    } catch (const crypto::WrongKey&) {
        // The passphrase is the right one, so a WrongKey would mean that the derivation was tried
        // with the changed limit instead of being refused.
        ADD_FAILURE() << "the limits were not checked";
    } catch (const backup::BackupError& e) {
        EXPECT_NE(std::strstr(e.what(), "keys.json"), nullptr) << e.what();
    }
    // An object without fields, text that is no JSON, and a key file that is valid JSON but has
    // "box" spelled otherwise.
    for (const QByteArray& bad :
         {QByteArray("{}"), QByteArray("not json"), QByteArray(json).replace("box", "b0x")})
        EXPECT_THROW(crypto::key_file_from_json(bad), backup::BackupError) << bad.constData();
}

}  // namespace
