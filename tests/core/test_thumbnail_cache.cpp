// The thumbnail cache's rules, without widgets: keys that follow the file,
// refusal of anything that does not match, eviction of the least recently used.
#include "core/photos/thumbnail_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using thumbnail_cache::Cache;
using thumbnail_cache::Key;
using thumbnail_cache::key_for;

namespace {

// The ASSERT makes this helper return early, which is why it returns void; the test that called it
// still goes on. Opening with WriteOnly alone empties an existing file, so the new bytes replace
// the old ones completely.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// ReadWrite is needed here: it opens the file without emptying it, so that only the time changes
// and the content stays as written.
void set_modified(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(when, QFile::FileModificationTime));
}

// One fixed moment for the whole run. Setting it again after a rewrite gives the file exactly the
// time it had before, so a test can change the content or the size alone.
const QDateTime base_time = QDateTime::currentDateTime().addDays(-1);

}  // namespace

TEST(ThumbnailCache, GivesBackWhatWasStoredOnlyForTheFileAsItWas) {
    QTemporaryDir dir;
    const QString image = dir.filePath("scan.jpg");
    write_bytes(image, "pixels");
    set_modified(image, base_time);
    Cache cache(dir.filePath("cache"));

    const auto key = key_for(image, 280);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path, QFileInfo(image).absoluteFilePath());
    EXPECT_EQ(key->size, 6);
    EXPECT_FALSE(cache.find(*key));
    cache.store(*key, "thumbnail");
    EXPECT_EQ(cache.find(*key), QByteArray("thumbnail"));
    EXPECT_EQ(cache.find(*key_for(image, 280)), QByteArray("thumbnail"));
    EXPECT_FALSE(cache.find(*key_for(image, 300))) << "another width";

    // A changed or replaced image: another time, another size, or both.
    set_modified(image, base_time.addSecs(1));
    EXPECT_FALSE(cache.find(*key_for(image, 280))) << "time changed";
    set_modified(image, base_time);
    EXPECT_EQ(cache.find(*key_for(image, 280)), QByteArray("thumbnail"));
    // Still six bytes and the same time, so a key made from path, size and time alone would
    // wrongly hit. Writing "pixels" back must hit again, so the key has to follow the content and
    // not the mere fact of a rewrite.
    write_bytes(image, "pixelz");
    set_modified(image, base_time);
    EXPECT_FALSE(cache.find(*key_for(image, 280))) << "replaced, same size and time";
    write_bytes(image, "pixels");
    set_modified(image, base_time);
    EXPECT_EQ(cache.find(*key_for(image, 280)), QByteArray("thumbnail"));
    write_bytes(image, "other pixels");
    set_modified(image, base_time);
    EXPECT_FALSE(cache.find(*key_for(image, 280))) << "size changed";

    EXPECT_FALSE(key_for(dir.filePath("missing.jpg"), 280));
    EXPECT_FALSE(key_for(dir.path(), 280)) << "a folder";
}

TEST(ThumbnailCache, RefusesAndRemovesAnEntryThatIsNotTheOneAskedFor) {
    QTemporaryDir dir;
    Cache cache(dir.filePath("cache"));
    const Key a{"/photos/1/a.jpg", 100, 5000, 280};
    const Key b{"/photos/1/b.jpg", 100, 5000, 280};
    // Only a is stored. QFile::copy does not overwrite, so it also needs b's place to be free. The
    // lookup of b then finds a file with the right name, and must see from what is inside that it
    // belongs to a.
    cache.store(a, "picture of a");
    // An entry put under another key's name (a clash, or a stray file) is never shown.
    ASSERT_TRUE(QFile::copy(cache._entry_path(a), cache._entry_path(b)));
    EXPECT_FALSE(cache.find(b));
    EXPECT_FALSE(QFileInfo::exists(cache._entry_path(b)));
    EXPECT_EQ(cache.find(a), QByteArray("picture of a"));

    // Entries cut short at different points: nothing at all, four bytes, and those four followed
    // by 0xff bytes and the start of a path. Each must count as a miss.
    for (const QByteArray& damaged :
         {QByteArray(), QByteArray("TVTH"), QByteArray("TVTH\xff\xff\xff\xff/photos")}) {
        write_bytes(cache._entry_path(b), damaged);
        EXPECT_FALSE(cache.find(b)) << damaged.toStdString();
    }
}

TEST(ThumbnailCache, CapEvictsTheLeastRecentlyUsed) {
    QTemporaryDir dir;
    const QByteArray payload(1000, 'x');
    // The names are equally long and the other fields are the same, so every entry takes the same
    // space. The limit of three entries below relies on that.
    auto key = [](const char* name) { return Key{QString("/photos/1/") + name, 1, 1, 280}; };
    const Key a = key("a.jpg"), b = key("b.jpg"), c = key("c.jpg"), d = key("d.jpg");
    {
        // Measures one entry in a folder of its own. The file is larger than its 1000 bytes of
        // payload, so a limit of 3000 would not hold three.
        Cache probe(dir.filePath("probe"));
        probe.store(a, payload);
        ASSERT_GT(probe._total_bytes(), 1000);
    }
    const qint64 entry = QFileInfo(Cache(dir.filePath("probe"))._entry_path(a)).size();
    Cache cache(dir.filePath("cache"), 3 * entry);  // room for three

    cache.store(a, payload);
    cache.store(b, payload);
    cache.store(c, payload);
    EXPECT_EQ(cache._total_bytes(), 3 * entry);
    // A lookup counts as a use: the order from oldest to newest turns from a, b, c into b, c, a,
    // and storing d must therefore push out b.
    EXPECT_TRUE(cache.find(a));  // a is now used more recently than b
    cache.store(d, payload);
    EXPECT_EQ(cache._total_bytes(), 3 * entry);
    EXPECT_FALSE(QFileInfo::exists(cache._entry_path(b)));
    for (const Key& kept : {a, c, d}) EXPECT_TRUE(cache.find(kept)) << kept.path.toStdString();

    // A later session takes the order of use from the entries' times.
    set_modified(cache._entry_path(a), base_time.addSecs(30));
    set_modified(cache._entry_path(c), base_time.addSecs(10));
    set_modified(cache._entry_path(d), base_time.addSecs(20));
    // The lookups above ran in the order a, c, d, which would make a the oldest. The times on disk
    // say c (+10 s), d (+20 s), a (+30 s), so evicting c shows that the new cache goes by the
    // files.
    Cache next(dir.filePath("cache"), 3 * entry);
    next.store(b, payload);
    EXPECT_FALSE(QFileInfo::exists(next._entry_path(c)));
    for (const Key& kept : {a, b, d})
        EXPECT_TRUE(QFileInfo::exists(next._entry_path(kept))) << kept.path.toStdString();
}

TEST(ThumbnailCache, AFolderThatCannotBeWrittenIsSimplyNotUsed) {
    QTemporaryDir dir;
    // A plain file in the path stops the folder from being made even when the tests run as root,
    // whom permissions would not stop.
    write_bytes(dir.filePath("file"), "a file where the cache folder's parent should be");
    Cache cache(dir.filePath("file/cache"));
    const Key a{"/photos/1/a.jpg", 1, 1, 280};
    // The cache counts as writable until a store has failed; the second store below must then be
    // harmless too.
    EXPECT_TRUE(cache.writable());
    EXPECT_NO_THROW(cache.store(a, "picture"));
    EXPECT_FALSE(cache.writable());
    EXPECT_FALSE(cache.find(a));
    EXPECT_NO_THROW(cache.store(a, "picture"));

    // The braces matter: with round brackets this line would declare a function.
    Cache nowhere{QString()};  // no cache folder at all
    EXPECT_FALSE(nowhere.writable());
    nowhere.store(a, "picture");
    EXPECT_FALSE(nowhere.find(a));
}
