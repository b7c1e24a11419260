// Opening patients with many images.
//
// 30 large X-rays (12 MP): the time until every picture is shown, beside decoding
// every file in full and scaling it on the GUI thread, with an empty thumbnail
// cache (cold) and a filled one (warm).
//
// 1,000 photos (2 MP): the time from load_patient until the first screen of
// pictures is shown, the time until every picture has been shown once when the
// user pages down to the end, the longest stretch the GUI thread was blocked, and
// the memory the process holds on the way and after "Back" -- cold and warm.
//
// Run: build/bench/gallery (offscreen unless QT_QPA_PLATFORM says otherwise).
// With TUSKVALE_BENCH_SHOTS=<folder> the screen is saved at the middle and at the
// end of the 1,000 photos (run under xvfb-run with QT_QPA_PLATFORM=xcb).

#include "core/config.h"
#include "core/paths.h"
#include "core/photos/photos.h"
#include "core/photos/thumbnail_cache.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/main_window.h"
#include "ui/screens/patient_images.h"
#include "ui/screens/patient_screen.h"
#include "ui/styles.h"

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
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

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

// CPU time of the whole process (all threads) so far.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times load_patient until the gallery is complete; returns milliseconds.
qint64 timed_load(PatientScreen& screen, qint64 patient_id, bench::TickMeter& meter) {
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
qint64 timed_naive(const QStringList& paths, int width, QVBoxLayout* layout, bench::TickMeter& meter) {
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

constexpr int photo_count = 1000;
constexpr int photo_w = 1600;
constexpr int photo_h = 1200;
constexpr int photo_variants = 8;

// Something like an intraoral photograph: warm pink and ivory shapes under soft
// light, with sensor grain; about 0.5 MB at quality 90.
QImage make_photo(int seed) {
    QImage image(photo_w, photo_h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, photo_w, photo_h);
    light.setColorAt(0, QColor(120, 40, 50));
    light.setColorAt(1, QColor(60, 15, 25));
    p.fillRect(image.rect(), light);
    QRandomGenerator rng(static_cast<quint32>(seed));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {  // gums and teeth
        const QColor colour = i % 2 ? QColor(235, 228, 205) : QColor(200, 90, 100);
        p.setBrush(colour);
        p.drawEllipse(QPointF(rng.bounded(photo_w), rng.bounded(photo_h)), rng.bounded(60, 220),
                      rng.bounded(60, 180));
    }
    p.end();
    for (int y = 0; y < photo_h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < photo_w; ++x) {
            const int n = static_cast<int>(rng.bounded(9)) - 4;
            line[x] = qRgb(std::clamp(qRed(line[x]) + n, 0, 255), std::clamp(qGreen(line[x]) + n, 0, 255),
                           std::clamp(qBlue(line[x]) + n, 0, 255));
        }
    }
    return image;
}

// Resident memory of the process in MiB.
double rss_mib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

// An empty thumbnail cache, as on a machine that has never opened these patients.
void empty_cache(const QString& folder) {
    QDir(folder).removeRecursively();
    thumbnail_cache::_set_folder_for_tests(folder);
}

// Runs the event loop until `done` holds.
template <class F>
void wait_until(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

struct PhotoRun {
    qint64 first_screen = 0;  // load_patient until every picture on screen is shown
    qint64 near_done = 0;     // ... until the pictures near the screen are shown too
    qint64 to_end = 0;        // ... until the user, paging down, has seen every picture
    qint64 open_block = 0;    // longest GUI-thread block while opening
    double open_block_cpu = 0;
    qint64 scroll_block = 0;  // longest GUI-thread block while paging down
    double scroll_block_cpu = 0;
    double scroll_busiest_cpu = 0;
    double first_screen_cpu = 0;          // GUI-thread CPU time until the first screen
    double first_screen_process_cpu = 0;  // CPU time of all threads until the first screen
    double rss_peak = 0;                  // MiB above the process before the patient was opened
    double pictures_peak = 0;             // MiB of decoded pictures the pane held at most
    int labels_peak = 0;
    double rss_after_back = 0;
    bool exact = true;
};

// Every label pair now in the column: the caption names a listed image and the
// picture has the shown width and the height its header gives.
bool column_is_exact(const PatientScreen& screen, int width) {
    for (int i = 0; i + 1 < screen.gallery_layout->count(); ++i) {
        auto* picture = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(i)->widget());
        if (!picture || picture->pixmap().isNull()) continue;
        auto* caption = qobject_cast<QLabel*>(screen.gallery_layout->itemAt(i + 1)->widget());
        if (!caption || !caption->text().startsWith(QStringLiteral("photo_")) ||
            picture->pixmap().width() != width ||
            picture->pixmap().height() != qRound(photo_h * (qreal(width) / photo_w)))
            return false;
    }
    return true;
}

void save_screen(const QString& folder, const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString path = QDir(folder).filePath(name);
    if (screen && screen->grabWindow(0).save(path)) std::printf("saved %s\n", qPrintable(path));
}

// The patient opened in the application's own window, scrolled to the middle and
// to the end of the gallery, the screen saved at each.
void take_shots(qint64 patient, const QString& folder) {
    qApp->setStyleSheet(STYLESHEET);
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    window.open_patient(patient);
    patient_images::Gallery& gallery = *window.patient_screen->_gallery;
    QScrollBar* bar = window.patient_screen->gallery_scroll->verticalScrollBar();
    wait_until([&] { return !gallery.busy(); });
    for (const auto& [at, name] : {std::pair{0.5, "gallery_middle.png"}, std::pair{1.0, "gallery_end.png"}}) {
        bar->setValue(static_cast<int>(bar->maximum() * at));
        QCoreApplication::processEvents();
        wait_until([&] { return !gallery.busy(); });
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();  // painted
        save_screen(folder, QString::fromLatin1(name));
    }
}

PhotoRun open_and_page_down(PatientScreen& screen, qint64 patient, bench::TickMeter& meter) {
    PhotoRun run;
    patient_images::Gallery& gallery = *screen._gallery;
    QScrollBar* bar = screen.gallery_scroll->verticalScrollBar();
    malloc_trim(0);
    const double rss_before = rss_mib();
    QElapsedTimer t;
    meter.start();
    const double cpu_start = bench::thread_cpu_ms();
    const double process_cpu_start = cpu_seconds();
    t.start();
    screen.load_patient(patient);
    wait_until([&] { return gallery._visible_shown(); });
    run.first_screen = t.elapsed();
    run.first_screen_cpu = bench::thread_cpu_ms() - cpu_start;
    run.first_screen_process_cpu = (cpu_seconds() - process_cpu_start) * 1000;
    wait_until([&] { return !gallery.busy(); });
    run.near_done = t.elapsed();
    run.open_block = qint64(meter.stop());
    run.open_block_cpu = meter.longest_cpu();
    run.exact = column_is_exact(screen, gallery._width());

    meter.start();
    while (true) {
        run.rss_peak = std::max(run.rss_peak, rss_mib() - rss_before);
        run.pictures_peak = std::max(run.pictures_peak, gallery._bytes_shown() / (1024.0 * 1024.0));
        run.labels_peak = std::max(run.labels_peak, 2 * gallery._labels());
        if (bar->value() >= bar->maximum()) break;
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        wait_until([&] { return !gallery.busy(); });
        run.exact = run.exact && column_is_exact(screen, gallery._width());
    }
    run.to_end = t.elapsed();
    run.scroll_block = qint64(meter.stop());
    run.scroll_block_cpu = meter.longest_cpu();
    run.scroll_busiest_cpu = meter.busiest_cpu();

    // "Back": the page is hidden; its pictures go.
    screen.hide();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    run.rss_after_back = rss_mib() - rss_before;
    screen.show();
    bar->setValue(0);
    QCoreApplication::processEvents();
    return run;
}

void print_photo_run(const char* name, const PhotoRun& r) {
    std::printf(
        "%s: first screen %lld ms (goal %s; CPU time of all threads %.0f ms, of the GUI thread %.0f ms),"
        " pictures near the screen %lld ms, paged to the end %lld ms\n",
        name, static_cast<long long>(r.first_screen), name[0] == 'c' ? "<= 300" : "<= 100",
        r.first_screen_process_cpu, r.first_screen_cpu, static_cast<long long>(r.near_done),
        static_cast<long long>(r.to_end));
    std::printf(
        "%s: longest GUI block opening %lld ms (%.0f ms of it GUI-thread CPU), paging down %lld ms (%.0f ms"
        " CPU; the most CPU between two ticks %.0f ms) (goal <= 50 ms)\n",
        name, static_cast<long long>(r.open_block), r.open_block_cpu, static_cast<long long>(r.scroll_block),
        r.scroll_block_cpu, r.scroll_busiest_cpu);
    std::printf(
        "%s: memory held at most %.1f MiB above the process before the opening (goal < 50 MiB); decoded"
        " pictures at most %.1f MiB in %d labels; after Back %.1f MiB\n",
        name, r.rss_peak, r.pictures_peak, r.labels_peak, r.rss_after_back);
    std::printf("%s: column %s\n", name, r.exact ? "exact" : "WRONG");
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

    bench::TickMeter meter;
    const QString cache = QDir(dir.path()).filePath(QStringLiteral("thumbnails"));
    const QString shots = qEnvironmentVariable("TUSKVALE_BENCH_SHOTS");
    bool exact = true;
    if (shots.isEmpty()) {
        std::vector<qint64> runs;
        std::vector<qint64> warm_runs;
        qint64 worst_block = 0;
        double cores_used = 0;
        for (int run = 0; run < 6; ++run) {
            const bool cold = run < 3;
            if (cold) empty_cache(cache);
            // The width is measured when the gallery is rebuilt; the scroll bar may have come or gone.
            const int shown_width = std::max(280, screen.gallery_scroll->viewport()->width() - 16);
            const double cpu_before = cpu_seconds();
            const qint64 ms = timed_load(screen, patient, meter);
            if (cold) cores_used += (cpu_seconds() - cpu_before) / (ms / 1000.0) / 3;
            (cold ? runs : warm_runs).push_back(ms);
            worst_block = std::max(worst_block, qint64(meter.stop()));
            exact = exact && gallery_is_exact(screen, paths, shown_width);
            QApplication::processEvents();  // old labels are deleted later
        }
        std::sort(runs.begin(), runs.end());
        std::sort(warm_runs.begin(), warm_runs.end());
        const qint64 fast = runs[1];

        QWidget naive_host;
        auto* naive_layout = new QVBoxLayout(&naive_host);
        const qint64 naive = timed_naive(paths, width, naive_layout, meter);
        const qint64 naive_block = qint64(meter.stop());

        const qint64 serial = timed_scaled_serial(paths, width);
        std::printf("picture width: %d px; worker threads: %d\n", width,
                    QThreadPool::globalInstance()->maxThreadCount());
        std::printf(
            "naive (decode in full, then scale, GUI thread): %6lld ms  (%.0f ms per image, GUI blocked %lld "
            "ms)\n",
            static_cast<long long>(naive), double(naive) / image_count, static_cast<long long>(naive_block));
        std::printf("decode at shown size, one thread:              %6lld ms\n",
                    static_cast<long long>(serial));
        std::printf(
            "load_patient until gallery built, cold cache:  %6lld ms  (median of 3: %lld, %lld, %lld;"
            " %.1f cores busy on average)\n",
            static_cast<long long>(fast), static_cast<long long>(runs[0]), static_cast<long long>(runs[1]),
            static_cast<long long>(runs[2]), cores_used);
        std::printf(
            "load_patient until gallery built, warm cache:  %6lld ms  (median of 3: %lld, %lld, %lld)\n",
            static_cast<long long>(warm_runs[1]), static_cast<long long>(warm_runs[0]),
            static_cast<long long>(warm_runs[1]), static_cast<long long>(warm_runs[2]));
        std::printf("speed-up: %.1fx (goal >= 8x)\n", double(naive) / double(std::max<qint64>(fast, 1)));
        std::printf("longest GUI-thread block while the gallery filled: %lld ms (goal <= 100 ms)\n",
                    static_cast<long long>(worst_block));
        std::printf("gallery: %lld pictures at the shown width, newest first, with captions: %s\n",
                    static_cast<long long>(paths.size()), exact ? "exact" : "WRONG");
    }

    const qint64 photo_patient = database::save_patient(Patient{.name = "Photo Patient"});
    const QString photo_folder = photos::folder_for(photo_patient);
    QDir().mkpath(photo_folder);
    std::printf("generating %d JPEG photos of %dx%d ...\n", photo_count, photo_w, photo_h);
    std::fflush(stdout);
    QStringList variants;
    for (int v = 0; v < photo_variants; ++v) {
        variants << QDir(dir.path()).filePath(QStringLiteral("variant_%1.jpg").arg(v));
        if (!make_photo(v + 1).save(variants.last(), "JPEG", 90)) return 1;
    }
    for (int i = 0; i < photo_count; ++i) {
        const QString path =
            QDir(photo_folder).filePath(QStringLiteral("photo_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        if (!QFile::copy(variants[i % photo_variants], path)) return 1;
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(now.addSecs(-60 * i), QFile::FileModificationTime))
            return 1;
    }
    std::printf("photo size: %.2f MB each\n", QFileInfo(variants[0]).size() / 1e6);

    if (!shots.isEmpty()) {
        empty_cache(cache);
        screen.hide();
        take_shots(photo_patient, shots);
        return 0;
    }
    empty_cache(cache);
    const PhotoRun cold = open_and_page_down(screen, photo_patient, meter);
    const PhotoRun warm = open_and_page_down(screen, photo_patient, meter);
    std::printf("%d photos, picture width %d px, viewport %d px high\n", photo_count,
                screen._gallery->_width(), screen.gallery_scroll->viewport()->height());
    print_photo_run("cold", cold);
    print_photo_run("warm", warm);
    std::printf("thumbnail cache: %.1f MiB on disk\n",
                thumbnail_cache::shared()->_total_bytes() / (1024.0 * 1024.0));
    exact = exact && cold.exact && warm.exact;
    thumbnail_cache::_set_folder_for_tests(QString());
    paths::set_executable_dir_for_tests(QString());
    return exact ? 0 : 2;
}
