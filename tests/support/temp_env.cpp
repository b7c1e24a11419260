/*
 * Points the program's global paths, configuration and dialogs at a temporary folder for as long
 * as a TempEnv lives, and undoes it afterwards. These settings are shared by the whole process, so
 * two environments must not overlap.
 */
#include "support/temp_env.h"

#include "core/paths.h"
#include "core/photos/thumbnail_cache.h"
#include "core/store/database.h"
#include "ui/actions.h"

#include <QDir>
#include <QFile>

TempEnv::TempEnv() {
    paths::set_executable_dir_for_tests(temp_.path());
    config::_reset_for_tests();
    // Thumbnails go to this installation's folder, never to the user's cache.
    thumbnail_cache::_set_folder_for_tests(path(QStringLiteral("thumbnail-cache")));
    dialogs::testing::enable();
}

TempEnv::~TempEnv() {
    dialogs::testing::disable();
    thumbnail_cache::_set_folder_for_tests(QString());
    config::_reset_for_tests();
    paths::set_executable_dir_for_tests(QString());
}

QString TempEnv::path(const QString& relative) const {
    return QDir(temp_.path()).filePath(relative);
}

void TempEnv::write_config(const std::string& bytes) const {
    QFile f(path(QStringLiteral("tuskvale_config.json")));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write config");
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string TempEnv::read_file(const QString& relative) const {
    QFile f(path(relative));
    // A file that cannot be opened reads as empty, just like one without content.
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The fixture's env is built before SetUp runs, so the database is created in the temporary
// installation.
void DbTest::SetUp() {
    database::init_db();
}
