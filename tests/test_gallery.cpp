// The gallery of a patient with many images: laid out from the headers exactly
// as the pane of labels would be, pictures only near the screen, thumbnails
// that change nothing the user sees, and pictures released when the page is left.
#include "core/photos/photos.h"
#include "core/photos/thumbnail_cache.h"
#include "core/store/database.h"
#include "support/temp_env.h"
#include "ui/main_window.h"
#include "ui/screens/patient_images.h"
#include "ui/screens/patient_screen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

const QDateTime base_time = QDateTime::currentDateTime().addDays(-1);

void set_modified(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(when, QFile::FileModificationTime));
}

void write_image(const QString& path, int w, int h, const char* format, int age_s) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(w % 256, h % 256, 120));
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
    set_modified(path, base_time.addSecs(-age_s));
}

// A PNG whose header gives its size but whose pixels are cut off: it does not load.
void write_cut_png(const QString& path, int w, int h, int age_s) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    ASSERT_TRUE(image.save(path, "PNG"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(200));  // the header chunk and the start of the pixels
    f.close();
    set_modified(path, base_time.addSecs(-age_s));
    ASSERT_EQ(QImageReader(path).size(), QSize(w, h));
    ASSERT_TRUE(QPixmap(path).isNull());
}

// Where a label pair of the pane stands: picture and caption tops, picture size.
struct Placed {
    int picture_y = 0;
    int picture_h = 0;
    int caption_y = 0;
    int caption_h = 0;
    QSize pixmap;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << "picture at " << p.picture_y << " (" << p.picture_h << " high, " << p.pixmap.width() << "x"
              << p.pixmap.height() << "), caption at " << p.caption_y << " (" << p.caption_h << " high)";
}

// The pane as labels for every picture that loads, as the image pane was first built:
// each picture loaded whole, scaled to the width, with its caption under it.
struct PartPane {
    QWidget window;  // the pane's container is a child widget, with a child's layout margins
    QWidget& container = *new QWidget(&window);
    std::map<QString, Placed> placed;
    std::vector<QString> order;
    int height = 0;

    PartPane(const QStringList& paths, int width) {
        auto* layout = new QVBoxLayout(&container);
        layout->setSpacing(10);
        layout->setAlignment(Qt::AlignTop);
        std::vector<std::pair<QLabel*, QLabel*>> labels;
        for (const QString& path : paths) {
            const QPixmap pixmap(path);
            if (pixmap.isNull()) continue;
            auto* picture = new QLabel;
            picture->setPixmap(pixmap.scaledToWidth(width, Qt::SmoothTransformation));
            picture->setAlignment(Qt::AlignCenter);
            picture->setStyleSheet("border: 1px solid #7f9db9; background: #f0f4fb;");
            layout->addWidget(picture);
            auto* caption = new QLabel(QFileInfo(path).fileName());
            caption->setTextFormat(Qt::PlainText);
            caption->setAlignment(Qt::AlignCenter);
            caption->setStyleSheet("font-size: 11px; color: #666; padding-bottom: 4px;");
            layout->addWidget(caption);
            labels.emplace_back(picture, caption);
            order.push_back(caption->text());
        }
        window.show();
        height = container.sizeHint().height();
        container.resize(width + 40, height);
        layout->activate();
        for (const auto& [picture, caption] : labels)
            placed[caption->text()] = Placed{picture->y(), picture->height(), caption->y(), caption->height(),
                                             picture->pixmap().size()};
    }
};

// The label pairs the gallery holds now, by caption.
std::map<QString, Placed> column_now(const PatientScreen& screen) {
    std::map<QString, Placed> out;
    QVBoxLayout* layout = screen.gallery_layout;
    for (int i = 0; i + 1 < layout->count(); ++i) {
        auto* picture = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
        auto* caption =
            i + 1 < layout->count() ? qobject_cast<QLabel*>(layout->itemAt(i + 1)->widget()) : nullptr;
        if (!picture || !caption || picture->pixmap().isNull()) continue;
        out[caption->text()] = Placed{picture->y(), picture->height(), caption->y(), caption->height(),
                                      picture->pixmap().size()};
    }
    return out;
}

}  // namespace

class Gallery : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        pid = database::save_patient(Patient{.name = "Ravi"});
        folder = photos::folder_for(pid);
        screen.resize(700, 700);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        ASSERT_LT(screen.gallery_scroll->viewport()->width() - 16, 280);
    }
    QString in_folder(const QString& name) const { return QDir(folder).filePath(name); }
    patient_images::Gallery& gallery() { return *screen._gallery; }
    QScrollBar* bar() { return screen.gallery_scroll->verticalScrollBar(); }
    // Runs the event loop until the gallery has nothing left to do.
    void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !gallery().busy(); }, 20000));
    }
    void load() {
        screen.load_patient(pid);
        settle();
    }
    // Forty pictures of several formats and shapes, tall ones among them, so that the
    // column is many screens high.
    void write_many() {
        const char* formats[] = {"PNG", "JPEG", "BMP", "WEBP"};
        const char* suffixes[] = {"png", "jpg", "BMP", "webp"};
        for (int i = 0; i < 40; ++i) {
            const int w = i % 3 == 0 ? 90 : 300 + i;
            const int h = i % 3 == 0 ? 360 : 200 + 2 * i;
            // Pairs share a modification time: they keep the folder listing's order.
            write_image(in_folder(QString("img%1.%2").arg(i, 2, 10, QChar('0')).arg(suffixes[i % 4])), w, h,
                        formats[i % 4], 60 * (i / 2));
        }
    }

    qint64 pid = 0;
    QString folder;
    PatientScreen screen;
};

TEST_F(Gallery, LayoutFromHeadersIsThePaneOfLabels) {
    write_many();
    QFile(in_folder("garbage.jpg")).open(QIODevice::WriteOnly);  // not an image at all
    write_cut_png(in_folder("cut.png"), 400, 300, -1);           // reads as one until decoded, on screen
    const PartPane part(patient_screen::_find_all_patient_images(pid), 280);
    ASSERT_EQ(part.order.size(), 40u);

    load();
    EXPECT_EQ(gallery()._width(), 280);
    EXPECT_EQ(gallery()._slots(), 40);
    // The scroll range is the whole column's from the start.
    EXPECT_EQ(screen.gallery_scroll->widget()->height(), part.height);
    EXPECT_LT(gallery()._labels(), 20) << "only the part near the screen holds labels";

    // Page through to the end: every picture shows where the pane of labels has it.
    std::map<QString, Placed> seen;
    for (;;) {
        for (const auto& [name, placed] : column_now(screen)) seen[name] = placed;
        EXPECT_LT(gallery()._labels(), 20);
        if (bar()->value() >= bar()->maximum()) break;
        const int next = std::min(bar()->value() + bar()->pageStep(), bar()->maximum());
        bar()->setValue(next);
        settle();
        ASSERT_EQ(bar()->value(), next);
    }
    EXPECT_EQ(screen.gallery_scroll->widget()->height(), part.height);
    // At the end the oldest picture shows: the column never shrank under the scroll position.
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(column_now(screen).count(part.order.back()), 1u);
    ASSERT_EQ(seen.size(), part.placed.size());
    for (const auto& [name, placed] : part.placed) EXPECT_EQ(seen[name], placed) << name.toStdString();

    // Far from the top, its pictures are gone, and they come back when scrolled to.
    const QString first = part.order.front();
    EXPECT_EQ(column_now(screen).count(first), 0u);
    EXPECT_LE(gallery()._bytes_shown(), 32 * 1024 * 1024);
    bar()->setValue(0);
    settle();
    EXPECT_EQ(column_now(screen)[first], part.placed.at(first));

    // A jump from the top straight to the end stays at the end, where the oldest picture shows.
    const int end = bar()->maximum();
    bar()->setValue(end);
    settle();
    EXPECT_EQ(bar()->value(), end);
    EXPECT_EQ(column_now(screen)[part.order.back()], part.placed.at(part.order.back()));
}

TEST_F(Gallery, AnImageThatFailsToDecodeAboveTheScreenLeavesWhatIsShownInPlace) {
    write_many();
    // Between the newest pictures and the rest, well below the first screen.
    write_cut_png(in_folder("cut.png"), 400, 300, 60 * 10 - 1);
    const PartPane part(patient_screen::_find_all_patient_images(pid), 280);
    const auto below_cut = std::find(part.order.begin(), part.order.end(), "img20.png");
    ASSERT_NE(below_cut, part.order.end());
    const Placed& next = part.placed.at(*below_cut);
    // The cut picture's share of the column while it is still in it.
    const int frame = next.picture_h - next.pixmap.height();
    const int cut_extent = 210 + frame + next.caption_h + 2 * 10;

    load();
    const int view = screen.gallery_scroll->viewport()->height();
    ASSERT_GT(next.picture_y, 2 * view) << "not decoded on the first screen";
    ASSERT_LE(cut_extent + 20, view);
    // The cut picture lies just above the screen, near enough to be decoded.
    const int top = next.picture_y + cut_extent + 20;
    bar()->setValue(top);
    settle();

    EXPECT_EQ(bar()->value(), top - cut_extent);
    const auto now = column_now(screen);
    EXPECT_EQ(now.count("cut.png"), 0u);
    ASSERT_EQ(now.count(*below_cut), 1u);
    EXPECT_EQ(now.at(*below_cut), next);
    EXPECT_EQ(screen.gallery_scroll->widget()->height(), part.height);
}

TEST_F(Gallery, ThumbnailsChangeNothingTheUserSees) {
    write_image(in_folder("a.png"), 400, 300, "PNG", 10);
    write_image(in_folder("b.jpg"), 333, 217, "JPEG", 20);
    write_image(in_folder("c.bmp"), 100, 50, "BMP", 30);
    const PartPane part(patient_screen::_find_all_patient_images(pid), 280);
    auto shown = [&] { return column_now(screen); };

    // A cache folder that cannot be made: nothing is stored, nothing changes.
    thumbnail_cache::_set_folder_for_tests(env.path("a file/cache"));
    QFile(env.path("a file")).open(QIODevice::WriteOnly);
    load();
    EXPECT_EQ(shown(), part.placed);
    EXPECT_FALSE(thumbnail_cache::shared()->writable());

    // Cold, then warm from the thumbnails just made.
    const QString cache = env.path("thumbnail-cache");
    thumbnail_cache::_set_folder_for_tests(cache);
    load();
    EXPECT_EQ(shown(), part.placed);
    EXPECT_EQ(QDir(cache).entryList({"*.thumb"}, QDir::Files).size(), 3);
    load();
    EXPECT_EQ(shown(), part.placed);

    // A replaced image of another shape, and one replaced by another of the same size and
    // time: never the old thumbnail.
    write_image(in_folder("a.png"), 400, 100, "PNG", 10);
    QImage red(333, 217, QImage::Format_RGB32);
    red.fill(Qt::red);
    const qint64 old_size = QFileInfo(in_folder("b.jpg")).size();
    ASSERT_TRUE(red.save(in_folder("b.jpg"), "JPEG"));
    set_modified(in_folder("b.jpg"), base_time.addSecs(-20));
    ASSERT_EQ(QFileInfo(in_folder("b.jpg")).size(), old_size);
    load();
    const auto after = shown();
    ASSERT_EQ(after.count("a.png"), 1u);
    EXPECT_EQ(after.at("a.png").pixmap, QSize(280, 70));
    auto* b = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(2)->widget());
    ASSERT_TRUE(b);
    const QColor centre = b->pixmap().toImage().pixelColor(140, 98);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
}

TEST_F(Gallery, LeavingThePageReleasesThePictures) {
    for (int i = 0; i < 5; ++i) write_image(in_folder(QString("x%1.png").arg(i)), 400, 300, "PNG", i);
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    patient_images::Gallery& g = *w.patient_screen->_gallery;
    w.open_patient(pid);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.busy(); }, 20000));
    EXPECT_EQ(g._pictures_shown(), 5);
    EXPECT_GT(g._bytes_shown(), 0);

    for (auto* b : w.patient_screen->findChildren<QPushButton*>())
        if (b->text() == "\u2190 Back") b->click();
    EXPECT_EQ(w.stack->currentIndex(), 0);
    EXPECT_EQ(g._pictures_shown(), 0);
    EXPECT_EQ(g._bytes_shown(), 0);
    EXPECT_EQ(g._labels(), 0);
    auto* container = w.patient_screen->gallery_scroll->widget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return container->findChildren<QLabel*>().isEmpty(); }));

    // Opened again, the same patient shows its pictures as before.
    w.open_patient(pid);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.busy(); }, 20000));
    EXPECT_EQ(g._pictures_shown(), 5);
}
