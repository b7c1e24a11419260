// Opening a patient with 30 large X-rays: the time until the gallery is built,
// beside decoding every file in full and scaling it on the GUI thread, and the
// longest stretch the GUI thread was blocked while the gallery filled.
//
// Run: build/bench/gallery (offscreen unless QT_QPA_PLATFORM says otherwise).

#include <sys/resource.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/config.h"
#include "core/database.h"
#include "core/paths.h"
#include "core/photos.h"
#include "ui/screens/patient_images.h"
#include "ui/screens/patient_screen.h"

namespace {

constexpr int image_count = 30;
constexpr int image_w = 4000;
constexpr int image_h = 3000;

// Something like a radiograph: soft grey anatomy, bright restorations with sharp
// edges, and a fine grain over every pixel. Grain is what makes a JPEG large, and
// decoding time follows file size; this gives about 1 MB at quality 90.
QImage make_xray(int seed) {
    QImage image(image_w, image_h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(image_w / 2.0, image_h / 2.0), image_w / 2.0);
    glow.setColorAt(0, QColor(150, 150, 155));
    glow.setColorAt(1, QColor(30, 30, 35));
    p.fillRect(image.rect(), glow);
    QRandomGenerator rng(static_cast<quint32>(seed));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 24; ++i) {
        QRadialGradient shape(QPointF(rng.bounded(image_w), rng.bounded(image_h)), rng.bounded(200, 700));
        const int v = rng.bounded(120, 230);
        shape.setColorAt(0, QColor(v, v, v, 220));
        shape.setColorAt(1, QColor(v, v, v, 0));
        p.setBrush(shape);
        p.drawEllipse(shape.center(), shape.radius(), shape.radius() * 0.7);
    }
    p.setBrush(QColor(245, 245, 245));
    p.setPen(QPen(Qt::white, 4));
    for (int i = 0; i < 6; ++i)
        p.drawRoundedRect(QRectF(rng.bounded(image_w - 400), rng.bounded(image_h - 300), rng.bounded(80, 300),
                                 rng.bounded(60, 200)),
                          30, 30);
    p.end();
    for (int y = 0; y < image_h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image_w; ++x) {
            const int v = std::clamp(qRed(line[x]) + static_cast<int>(rng.bounded(5)) - 2, 0, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    return image;
}

struct BlockMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    BlockMeter() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
    // The longest gap between ticks, or since the last tick, in milliseconds.
    qint64 stop() {
        if (timer.isActive()) {
            timer.stop();
            longest = std::max(longest, clock.elapsed() - last);
        }
        return longest;
    }
};

// CPU time of the whole process (all threads) so far.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times load_patient until the gallery is complete; returns milliseconds.
qint64 timed_load(PatientScreen& screen, qint64 patient_id, BlockMeter& meter) {
    QEventLoop loop;
    QObject::connect(&screen, &PatientScreen::gallery_loaded, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    meter.start();
    t.start();
    screen.load_patient(patient_id);
    if (screen._gallery_busy()) loop.exec();
    const qint64 ms = t.elapsed();
    meter.stop();
    return ms;
}

// The straightforward way: each file decoded in full, then scaled, on the GUI thread.
qint64 timed_naive(const QStringList& paths, int width, QVBoxLayout* layout, BlockMeter& meter) {
    QElapsedTimer t;
    meter.start();
    t.start();
    for (const QString& path : paths) {
        const QPixmap full(path);
        if (full.isNull()) continue;
        auto* label = new QLabel;
        label->setPixmap(full.scaledToWidth(width, Qt::SmoothTransformation));
        layout->addWidget(label);
        layout->addWidget(new QLabel(QFileInfo(path).fileName()));
    }
    const qint64 ms = t.elapsed();
    meter.stop();
    return ms;
}

// Decoding at the shown size, one file after the other on the calling thread.
qint64 timed_scaled_serial(const QStringList& paths, int width) {
    QElapsedTimer t;
    t.start();
    for (const QString& path : paths) patient_images::decode_scaled(path, width);
    return t.elapsed();
}

bool gallery_is_exact(const PatientScreen& screen, const QStringList& paths, int width) {
    if (screen.gallery_layout->count() != 2 * paths.size()) return false;
    for (int i = 0; i < paths.size(); ++i) {
        auto* picture = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(2 * i)->widget());
        auto* caption = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(2 * i + 1)->widget());
        if (!picture || !caption || picture->pixmap().width() != width ||
            picture->pixmap().height() != qRound(image_h * (qreal(width) / image_w)) ||
            caption->text() != QFileInfo(paths[i]).fileName()) {
            std::printf("item %d: %dx%d %s\n", i, picture ? picture->pixmap().width() : -1,
                        picture ? picture->pixmap().height() : -1,
                        caption ? qPrintable(caption->text()) : "-");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    database::init_db();
    const qint64 patient = database::save_patient(Patient{.name = "Bench Patient"});
    const QString folder = photos::folder_for(patient);
    QDir().mkpath(folder);

    std::printf("generating %d JPEG X-rays of %dx%d ...\n", image_count, image_w, image_h);
    std::fflush(stdout);
    const QString first = QDir(folder).filePath(QStringLiteral("xray_00.jpg"));
    if (!make_xray(1).save(first, "JPEG", 90)) return 1;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < image_count; ++i) {
        const QString path =
            QDir(folder).filePath(QStringLiteral("xray_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        if (i > 0 && !QFile::copy(first, path)) return 1;
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(now.addSecs(-60 * i), QFile::FileModificationTime))
            return 1;
    }
    std::printf("file size: %.1f MB each\n", QFileInfo(first).size() / 1e6);

    PatientScreen screen;
    screen.resize(1100, 720);
    screen.show();
    QApplication::processEvents();
    const int width = std::max(280, screen.gallery_scroll->viewport()->width() - 16);
    const QStringList paths = patient_screen::_find_all_patient_images(patient);

    // Load the image plugins before anything is timed.
    QImageReader(first).size();

    BlockMeter meter;
    std::vector<qint64> runs;
    qint64 worst_block = 0;
    bool exact = true;
    double cores_used = 0;
    for (int run = 0; run < 3; ++run) {
        // The width is measured when the gallery is rebuilt; the scroll bar may have come or gone.
        const int shown_width = std::max(280, screen.gallery_scroll->viewport()->width() - 16);
        const double cpu_before = cpu_seconds();
        const qint64 ms = timed_load(screen, patient, meter);
        cores_used += (cpu_seconds() - cpu_before) / (ms / 1000.0) / 3;
        runs.push_back(ms);
        worst_block = std::max(worst_block, meter.stop());
        exact = exact && gallery_is_exact(screen, paths, shown_width);
        QApplication::processEvents();  // old labels are deleted later
    }
    std::sort(runs.begin(), runs.end());
    const qint64 fast = runs[1];

    QWidget naive_host;
    auto* naive_layout = new QVBoxLayout(&naive_host);
    const qint64 naive = timed_naive(paths, width, naive_layout, meter);
    const qint64 naive_block = meter.stop();

    const qint64 serial = timed_scaled_serial(paths, width);
    std::printf("picture width: %d px; worker threads: %d\n", width,
                QThreadPool::globalInstance()->maxThreadCount());
    std::printf(
        "naive (decode in full, then scale, GUI thread): %6lld ms  (%.0f ms per image, GUI blocked %lld "
        "ms)\n",
        static_cast<long long>(naive), double(naive) / image_count, static_cast<long long>(naive_block));
    std::printf("decode at shown size, one thread:              %6lld ms\n", static_cast<long long>(serial));
    std::printf(
        "load_patient until gallery built:              %6lld ms  (median of 3: %lld, %lld, %lld;"
        " %.1f cores busy on average)\n",
        static_cast<long long>(fast), static_cast<long long>(runs[0]), static_cast<long long>(runs[1]),
        static_cast<long long>(runs[2]), cores_used);
    std::printf("speed-up: %.1fx (goal >= 8x)\n", double(naive) / double(std::max<qint64>(fast, 1)));
    std::printf("longest GUI-thread block while the gallery filled: %lld ms (goal <= 100 ms)\n",
                static_cast<long long>(worst_block));
    std::printf("gallery: %lld pictures at the shown width, newest first, with captions: %s\n",
                static_cast<long long>(paths.size()), exact ? "exact" : "WRONG");
    paths::set_executable_dir_for_tests(QString());
    return exact ? 0 : 2;
}
