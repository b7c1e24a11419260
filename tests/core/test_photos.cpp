// The image-folder rules, without widgets.
#include "core/photos/photos.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

namespace {

// Returns nothing because ASSERT_TRUE needs a void function; on failure it leaves only this
// helper, and the calling test goes on. The file is flushed and closed when f goes out of scope.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected bytes then fails.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Setting times needs an open file. ReadWrite keeps the contents, while WriteOnly alone would
// truncate them.
void set_times(const QString& path, const QDateTime& modified, const QDateTime& accessed) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(modified, QFile::FileModificationTime));
    ASSERT_TRUE(f.setFileTime(accessed, QFile::FileAccessTime));
}

// Taken once at start-up and already a day old, so times derived from it differ from those of a
// file just written.
const QDateTime base_time = QDateTime::currentDateTime().addDays(-1);

}  // namespace

TEST(Photos, FreeTargetTable) {
    QTemporaryDir dir;
    const QString f = dir.path();
    struct Case {
        QStringList existing;
        QString name;
        QString expected;
    };
    // The number passed in goes before the last dot, then _2, _3 and so on until a name is free. A
    // name whose only dot comes first counts as having no extension, so ".png" becomes ".png_100".
    const Case cases[] = {
        {{}, "scan.png", "scan.png"},
        {{"scan.png"}, "scan.png", "scan_100.png"},
        {{"scan.png", "scan_100.png"}, "scan.png", "scan_100_2.png"},
        {{"scan.png", "scan_100.png", "scan_100_2.png"}, "scan.png", "scan_100_3.png"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar_100.gz"},
        {{".png"}, ".png", ".png_100"},
        {{"noext"}, "noext", "noext_100"},
        {{"dir.jpg/"}, "dir.jpg", "dir_100.jpg"},  // a folder occupies the name too
    };
    for (const auto& c : cases) {
        // The folder is emptied between cases, or files of an earlier case would occupy names in
        // the next.
        QDir(f).removeRecursively();
        QDir().mkpath(f);
        for (const QString& e : c.existing) {
            // A trailing slash in the table asks for a folder: "dir.jpg/" creates a folder named
            // "dir.jpg".
            if (e.endsWith('/')) {
                QDir(f).mkdir(e.chopped(1));
            } else {
                QFile file(QDir(f).filePath(e));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        EXPECT_EQ(photos::free_target(f, c.name, 100), QDir(f).filePath(c.expected)) << c.name.toStdString();
    }
}

TEST(Photos, CopyKeepsBothTimesAndTheModeBitsAndNeverReplaces) {
    QTemporaryDir dir;
    const QString src = QDir(dir.path()).filePath("src.png");
    const QString dst = QDir(dir.path()).filePath("dst.png");
    write_bytes(src, "pixels");
    // The two ages differ, so swapped times would be noticed as well as lost ones.
    const QDateTime modified = base_time.addDays(-400);
    const QDateTime accessed = base_time.addDays(-30);
    set_times(src, modified, accessed);
    QFile::setPermissions(src, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther);

    photos::copy_keeping_times(src, dst);
    EXPECT_EQ(QFileInfo(dst).lastModified(), modified);
    // Checked before read_bytes opens the copy, since reading a file may move its access time.
    EXPECT_EQ(QFileInfo(dst).lastRead(), accessed);
    EXPECT_EQ(QFile::permissions(dst), QFile::permissions(src));
    EXPECT_EQ(read_bytes(dst), "pixels");

    // An existing target is never replaced.
    write_bytes(dst, "other");
    EXPECT_THROW(photos::copy_keeping_times(src, dst), std::runtime_error);
    EXPECT_EQ(read_bytes(dst), "other");
}

TEST(Photos, PhotoExtensionAsSpelled) {
    // Only the file name's last dot counts, so the dot in the folder "/x.y" gives nothing. A
    // leading dot starts no extension, and a trailing one gives just ".".
    const std::pair<QString, QString> cases[] = {
        {"/x/scan.JPG", ".JPG"}, {"/x/a.b.Png", ".Png"},     {"/x.y/photo", ""},
        {"/x/.hidden", ""},      {"/x/.hidden.jpg", ".jpg"}, {"/x/trailing.", "."},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(photos::photo_extension(path), ext) << path.toStdString();
}
