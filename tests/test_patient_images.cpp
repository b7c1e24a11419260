/*
 * Checks how a patient's image folder is listed, shown as a gallery, added to and opened. Helpers
 * write files with chosen modification times, because the expected order is newest first. The
 * PatientImages fixture saves a patient, finds that patient's folder and shows a narrow
 * PatientScreen. A typical test writes files, calls load(), which waits for the gallery_loaded
 * signal, and compares the list made by gallery() with the expected sizes and captions. Decoding
 * goes on after load_patient returns, so the gallery may be read as complete only after that
 * signal.
 */
#include "core/photos/photos.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/screens/patient_images.h"
#include "ui/screens/patient_screen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using dialogs::testing::shown;
using patient_screen::_find_all_patient_images;

// A day in the past, so a file that wrongly kept the moment it was written would sort ahead of the
// files dated by these helpers.
const QDateTime base_time = QDateTime::currentDateTime().addDays(-1);

// ReadWrite opens the file without truncating it, so the contents survive the change of times. An
// invalid `accessed`, the default, leaves the access time alone. A failed ASSERT leaves this
// helper only; the calling test runs on, marked as failed.
void set_times(const QString& path, const QDateTime& modified, const QDateTime& accessed = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(modified, QFile::FileModificationTime));
    if (accessed.isValid()) {
        ASSERT_TRUE(f.setFileTime(accessed, QFile::FileAccessTime));
    }
}

// An image file whose contents depend on its size, modified `age_s` seconds before base_time.
void write_image(const QString& path, int w, int h, const char* format, int age_s) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(w, h, QImage::Format_RGB32);
    // The remainders keep the colour parts within 0 to 255: 300x300 gives (44, 44, 120) and 40x40
    // gives (40, 40, 120). Files of different sizes therefore differ in their bytes, which the add
    // test needs to notice an overwritten picture.
    image.fill(QColor(w % 256, h % 256, 120));
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
    // Has to come after the save, which would set the modification time to now.
    set_times(path, base_time.addSecs(-age_s));
}

void write_bytes(const QString& path, const QByteArray& bytes, int age_s = 0) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closed before the times are set, so that no buffered write can touch the modification time
    // afterwards.
    f.close();
    set_times(path, base_time.addSecs(-age_s));
}

// A file that cannot be opened reads as empty, just like a file with no contents.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList file_names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QFileInfo(p).fileName();
    return out;
}

// The gallery as a list: "WxH" for a picture, the text for any other label.
QStringList gallery(const PatientScreen& s) {
    QStringList out;
    for (int i = 0; i < s.gallery_layout->count(); ++i) {
        // A layout item without a widget, such as a spacer, gives null here and is listed as "<not
        // a label>", so it shows up in a comparison instead of being passed over.
        auto* label = qobject_cast<QLabel*>(s.gallery_layout->itemAt(i)->widget());
        if (!label) {
            out << "<not a label>";
            continue;
        }
        const QPixmap pixmap = label->pixmap();
        out << (pixmap.isNull() ? label->text()
                                : QStringLiteral("%1x%2").arg(pixmap.width()).arg(pixmap.height()));
    }
    return out;
}

// Must use the same pattern as gallery(), whose entries are compared with this text.
QString size_text(int w, int h) {
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

const QString empty_text = "No images.\nUse '+ Add X-Ray / Image' to attach files.";

}  // namespace

// The screen is a member, so it is constructed before SetUp runs and before the patient exists.
// Tests that need the gallery load it themselves.
class PatientImages : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        pid = database::save_patient(Patient{.name = "Ravi"});
        folder = photos::folder_for(pid);
        // Records the folder in `opened` instead of starting a file manager. The lambda holds
        // `this`, so TearDown has to remove it before the fixture is destroyed.
        patient_images::testing::set_folder_opener([this](const QString& f) { opened << f; });
        // Narrow enough that the pictures take the least width, 280.
        screen.resize(700, 500);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        // The expected sizes rest on this: the gallery takes the viewport less 16, but at least
        // 280. A viewport of 295 would leave 279 and still give 280.
        ASSERT_LT(screen.gallery_scroll->viewport()->width() - 16, 280);
    }
    void TearDown() override { patient_images::testing::set_folder_opener(nullptr); }

    // Loads the patient and waits until the gallery is complete.
    void load(qint64 id = 0) {
        // The spy is set up before the load starts, so the signal cannot be missed. An id of 0
        // stands for the fixture's own patient.
        QSignalSpy done(&screen, &PatientScreen::gallery_loaded);
        screen.load_patient(id ? id : pid);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));
        EXPECT_FALSE(screen._gallery_busy());
    }
    QString in_folder(const QString& name) const { return QDir(folder).filePath(name); }

    qint64 pid = 0;
    QString folder;
    QStringList opened;
    PatientScreen screen;
};

// The ages fix the order: scan.tiff at 0 seconds, the three ties at 50, then 100, 200 and 300. The
// files that must be left out also have age 0, so a wrongly listed one would appear near the
// front. The picture in `sub` shows that subfolders are not searched.
TEST_F(PatientImages, ListingTakesTheImageExtensionsInAnyCaseNewestFirst) {
    write_image(in_folder("old.png"), 8, 8, "PNG", 300);
    write_image(in_folder("mid.jpeg"), 8, 8, "JPEG", 200);
    write_image(in_folder("XRAY.JPG"), 8, 8, "JPEG", 100);
    write_image(in_folder("tie.Bmp"), 8, 8, "BMP", 50);
    write_bytes(in_folder("tie.gif"), "GIF89a", 50);  // Qt writes no GIF; the listing does not decode
    write_image(in_folder("tie.webp"), 8, 8, "WEBP", 50);
    write_bytes(in_folder("notes.txt"), "text", 0);
    write_bytes(in_folder("scan.tiff"), "text", 0);  // the sensors' formats count too, read or not
    write_bytes(in_folder("scan.doc"), "text", 0);
    write_image(in_folder("sub/inner.png"), 8, 8, "PNG", 0);

    // Equal times keep the order in which the folder lists them.
    QStringList ties = QDir(folder).entryList(QDir::Files, QDir::Unsorted).filter("tie.");
    ASSERT_EQ(ties.size(), 3);
    const QStringList found = _find_all_patient_images(pid);
    EXPECT_EQ(file_names(found),
              (QStringList{"scan.tiff"} + ties + QStringList{"XRAY.JPG", "mid.jpeg", "old.png"}));
    // The listing returns full paths; the comparison before this one looked at the names alone.
    EXPECT_EQ(found.last(), in_folder("old.png"));
}

TEST_F(PatientImages, MissingFolderShowsTheEmptyStateAndIsNotCreated) {
    EXPECT_TRUE(_find_all_patient_images(pid).isEmpty());
    load();
    EXPECT_EQ(gallery(screen), QStringList{empty_text});
    auto* label = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(0)->widget());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->styleSheet(), "color: #888; font-size: 13px; padding: 20px;");
    // Neither listing nor loading may create the folder; that is left to adding an image or
    // opening the folder.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(PatientImages, OtherFilesShowTheEmptyStateUnreadableImagesShowNothing) {
    write_bytes(in_folder("notes.txt"), "text");
    load();
    EXPECT_EQ(gallery(screen), QStringList{empty_text});

    // These two pass the listing by their extension and fail in decoding. The listing is then not
    // empty, so the empty-state text stays away, and neither a picture nor a caption is added.
    write_bytes(in_folder("broken.png"), "not an image");
    write_bytes(in_folder("empty.jpg"), "");
    load();
    EXPECT_EQ(gallery(screen), QStringList{});
}

TEST_F(PatientImages, GalleryShowsPicturesAtTheTargetWidthWithCaptions) {
    write_image(in_folder("new.png"), 400, 300, "PNG", 10);
    write_bytes(in_folder("broken.jpg"), QByteArray("\xff\xd8\xff garbage", 12), 20);
    write_image(in_folder("odd.JPG"), 333, 217, "JPEG", 30);
    write_image(in_folder("small.bmp"), 100, 50, "BMP", 40);  // enlarged
    load();
    // Heights follow the width of 280: 300 * 280 / 400 = 210, 217 * 280 / 333 = 182.46, rounded to
    // 182, and 50 * 280 / 100 = 140. broken.jpg is second by age and leaves no gap and no caption
    // behind.
    EXPECT_EQ(gallery(screen), (QStringList{"280x210", "new.png", size_text(280, qRound(217 * (280.0 / 333))),
                                            "odd.JPG", "280x140", "small.bmp"}));
    // The same size as loading the whole picture and scaling it.
    for (const char* name : {"new.png", "odd.JPG", "small.bmp"}) {
        const QSize naive = QPixmap(in_folder(name)).scaledToWidth(280, Qt::SmoothTransformation).size();
        EXPECT_EQ(patient_images::decode_scaled(in_folder(name), 280).size(), naive) << name;
    }
    auto* picture = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(0)->widget());
    auto* caption = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(1)->widget());
    EXPECT_EQ(picture->styleSheet(), "border: 1px solid #7f9db9; background: #f0f4fb;");
    EXPECT_EQ(picture->alignment(), Qt::AlignCenter);
    EXPECT_EQ(caption->styleSheet(), "font-size: 11px; color: #666; padding-bottom: 4px;");
    EXPECT_EQ(caption->alignment(), Qt::AlignCenter);
    // With plain text, a file name that contains markup is shown literally; QLabel would otherwise
    // guess the format.
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown().empty());
}

TEST_F(PatientImages, WideViewportSetsTheWidth) {
    write_image(in_folder("a.png"), 1000, 500, "PNG", 10);
    screen.resize(1400, 800);
    // 296 is 280 + 16, so beyond it the viewport and not the least width decides. A viewport of
    // 1200 gives 1184x592 for this picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.gallery_scroll->viewport()->width() > 296; }));
    load();
    const int width = screen.gallery_scroll->viewport()->width() - 16;
    ASSERT_GT(width, 280);
    EXPECT_EQ(gallery(screen), (QStringList{size_text(width, qRound(500 * (qreal(width) / 1000))), "a.png"}));
}

TEST_F(PatientImages, HiddenPageMeasuresTheWidthWhenShown) {
    write_image(in_folder("a.png"), 1000, 500, "PNG", 10);
    screen.hide();
    QSignalSpy done(&screen, &PatientScreen::gallery_loaded);
    screen.load_patient(pid);
    // While the page is hidden the load stays open with nothing laid out, because the final width
    // is not known yet. The later resize to 1400 must count, not the 700 from SetUp.
    EXPECT_TRUE(screen._gallery_busy());
    EXPECT_EQ(gallery(screen), QStringList{});

    screen.resize(1400, 800);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));
    const int width = screen.gallery_scroll->viewport()->width() - 16;
    ASSERT_GT(width, 280);
    EXPECT_EQ(gallery(screen), (QStringList{size_text(width, qRound(500 * (qreal(width) / 1000))), "a.png"}));
}

TEST_F(PatientImages, NewerLoadReplacesAnOlderOneStillDecoding) {
    for (int i = 0; i < 12; ++i) write_image(in_folder(QString("big%1.jpg").arg(i)), 1600, 1200, "JPEG", i);
    const qint64 other = database::save_patient(Patient{.name = "Mina"});
    write_image(QDir(photos::folder_for(other)).filePath("one.png"), 560, 280, "PNG", 0);

    screen.load_patient(pid);
    load(other);
    EXPECT_EQ(gallery(screen), (QStringList{"280x140", "one.png"}));
    // Whatever the first load still had under way arrives now, and is dropped.
    screen._gallery->wait_for_workers();
    // The events are processed after the workers have finished; the other way round, a late result
    // could still be waiting when the gallery is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery(screen), (QStringList{"280x140", "one.png"}));

    // A screen destroyed while decoding waits for its workers and delivers nothing.
    auto doomed = std::make_unique<PatientScreen>();
    doomed->load_patient(pid);
    doomed.reset();
}

// A tiny picture decodes before the load has finished queuing it; reloading
// right after each completed load must neither crash nor show stale pictures.
TEST_F(PatientImages, ReloadingRightAfterAQuickLoadIsSafe) {
    write_image(in_folder("tiny.png"), 8, 8, "PNG", 0);
    for (int i = 0; i < 100; ++i) {
        load();
        // Stops at the first failure, since a load that never completes costs 20 seconds in each
        // round.
        if (HasFailure()) break;
    }
    EXPECT_EQ(gallery(screen), (QStringList{"280x280", "tiny.png"}));
}

// No file is queued for the dialog, which stands for the user cancelling it. The folder must not
// be created before something has been chosen.
TEST_F(PatientImages, CancelledAddChangesNothing) {
    screen.load_patient(pid);
    screen._add_xray_image();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(shown().empty());
}

TEST_F(PatientImages, AddCopiesWithTimesAndPermissionsAndNeverReplaces) {
    const QString src = env.path("incoming");
    write_image(QDir(src).filePath("scan.png"), 300, 300, "PNG", 5);
    write_image(QDir(src).filePath("old.jpg"), 600, 300, "JPEG", 86400 * 365);
    write_bytes(QDir(src).filePath("bad.gif"), "not an image", 1);
    const QString old_src = QDir(src).filePath("old.jpg");
    // Done after write_image, because set_times opens the file for writing. The unusual
    // permissions make it visible whether the copy takes them over.
    QFile::setPermissions(old_src, QFile::ReadOwner | QFile::ReadGroup);

    write_image(in_folder("scan.png"), 40, 40, "PNG", 0);  // already there, and newest
    const QByteArray existing = read_bytes(in_folder("scan.png"));
    load();

    dialogs::testing::queue_files({QDir(src).filePath("scan.png"), old_src, QDir(src).filePath("bad.gif")});
    QSignalSpy done(&screen, &PatientScreen::gallery_loaded);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    screen._add_xray_image();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));

    EXPECT_EQ(read_bytes(in_folder("scan.png")), existing);
    const QStringList stamped = QDir(folder).entryList({"scan_*.png"}, QDir::Files);
    ASSERT_EQ(stamped.size(), 1);
    // Cuts the seconds out of the name: "scan_" is 5 characters and ".png" 4, so
    // scan_1700000000.png, 19 long, yields mid(5, 10). Text that is no number becomes 0 and fails
    // the range check.
    const qint64 ts = stamped[0].mid(5, stamped[0].size() - 9).toLongLong();
    EXPECT_TRUE(before <= ts && ts <= after) << stamped[0].toStdString();
    EXPECT_EQ(read_bytes(in_folder(stamped[0])), read_bytes(QDir(src).filePath("scan.png")));

    const QFileInfo copy(in_folder("old.jpg"));
    EXPECT_EQ(copy.lastModified(), QFileInfo(old_src).lastModified());
    EXPECT_EQ(QFile::permissions(copy.filePath()), QFile::permissions(old_src));
    EXPECT_TRUE(QFileInfo::exists(in_folder("bad.gif")));  // copied, though not shown

    // Newest first by each file's own time: the old X-ray sorts last.
    EXPECT_EQ(gallery(screen),
              (QStringList{"280x280", "scan.png", "280x280", stamped[0], "280x140", "old.jpg"}));
    EXPECT_TRUE(shown().empty());
    // The copy took over the missing write permission, so it is given back once the checks are
    // done.
    QFile::setPermissions(copy.filePath(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(PatientImages, FolderThatCannotBeCreatedIsReportedThroughTheGuard) {
    // A plain file at this path keeps any folder from being created beneath it.
    write_bytes(env.path("photos"), "a file where the photos folder should be");
    write_image(env.path("scan.png"), 10, 10, "PNG", 0);
    load();
    dialogs::testing::queue_files({env.path("scan.png")});
    for (const char* text : {"+ Add X-Ray / Image", "Open Images Folder"}) {
        for (auto* b : screen.findChildren<QPushButton*>())
            if (b->text() == text) b->click();
    }
    // One dialog for each button. The failed creation also has to stop the step after it, so
    // nothing is copied and the folder opener is not called.
    ASSERT_EQ(shown().size(), 2u);
    for (const auto& m : shown()) {
        EXPECT_EQ(m.title, "Error");
        EXPECT_TRUE(m.text.startsWith("Could not create the folder")) << m.text.toStdString();
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(gallery(screen), QStringList{empty_text});
}

TEST_F(PatientImages, OpenFolderCreatesItAndHandsItToTheDesktop) {
    screen._open_folder();  // no patient loaded
    EXPECT_TRUE(opened.isEmpty());
    screen.load_patient(pid);
    EXPECT_FALSE(QFileInfo::exists(folder));
    screen._open_folder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Exactly one entry: the call without a patient added none.
    EXPECT_EQ(opened, QStringList{folder});
}
