#pragma once
// A fresh installation for the tests without widgets (the widget tests have
// TempEnv): a temporary folder as the executable folder, first-run setup done
// and the database created; with the file helpers and the backup clock those
// tests share. Header-only, so that tests/core can use it.

#include "core/backup/backup.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/store/database.h"
#include "support/test_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `size` bytes that look random and are the same for the same seed.
inline QByteArray pseudo_random(qint64 size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = static_cast<quint32>(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    return b;
}

// Writes the file (and its folders); its modification time is fixed, so that
// writing it again with as many bytes leaves it looking unchanged.
inline void write_bytes(const QString& path, const QByteArray& bytes,
                        qint64 modified_ms = 1'700'000'000'000) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.setFileTime(QDateTime::fromMSecsSinceEpoch(modified_ms), QFileDevice::FileModificationTime);
}

class Installation {
public:
    Installation() {
        paths::set_executable_dir_for_tests(temp_.path());
        config::_reset_for_tests();
        config::set_value("is_setup_done", true);
        database::init_db();
    }
    ~Installation() {
        config::_reset_for_tests();
        paths::set_executable_dir_for_tests(QString());
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString dir() const { return temp_.path(); }
    QString path(const QString& relative) const { return QDir(temp_.path()).filePath(relative); }
    QByteArray read_file(const QString& relative) const { return bytes_of(path(relative)); }
    // The installation's database on the test server; empty on the file.
    QString server_name() const { return server_.name(); }

private:
    QTemporaryDir temp_;
    test_server::Database server_;
};

// A GoogleTest fixture with its own installation.
class InstallationTest : public ::testing::Test {
protected:
    Installation env;
};

// The backups' clock, which the test moves on.
struct TestClock {
    QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    TestClock() {
        backup::testing::set_clock([this] { return at; });
    }
    ~TestClock() { backup::testing::set_clock(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void advance(qint64 seconds) { at = at.addSecs(seconds); }
};
