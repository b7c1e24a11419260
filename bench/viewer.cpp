// The X-ray viewer: opening, levels, zoom and pan, memory, the sensor folder.
//
// A 12 MP JPEG and a 16-bit 2000x1500 DICOM file, each opened to its first
// paint (goal <= 150 ms); a window (or brightness) drag of 60 steps, each step
// the slider moved and the picture repainted (goal: median <= 16 ms, no step
// over 50 ms); 60 steps of panning at 4x zoom and 60 of zooming about 4x (same
// goals); the memory an open image holds beside its decoded size (goal <= 3x);
// and a new file in the sensor folder until it is offered (goal <= 2 s).
//
// Run: build-rel/bench/viewer (offscreen unless QT_QPA_PLATFORM says otherwise),
// on two cores: taskset -c 0,1 build-rel/bench/viewer. With
// TUSKVALE_BENCH_SHOTS=<folder> (under xvfb-run with QT_QPA_PLATFORM=xcb) the
// screen is saved at each step of looking at a periapical, and the printed page
// is written there as a PDF.

#include "core/config.h"
#include "core/paths.h"
#include "core/photos/photos.h"
#include "core/store/database.h"
#include "core/xray/sensor_folder.h"
#include "support/dicom_fixture.h"
#include "support/support.h"
#include "ui/screens/patient_screen.h"
#include "ui/styles.h"
#include "ui/xray/sensor_bar.h"
#include "ui/xray/sensor_watch.h"
#include "ui/xray/xray_canvas.h"
#include "ui/xray/xray_viewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>

namespace {

// Something like a periapical radiograph, 16-bit: soft tissue, trabecular bone, two teeth
// with enamel, dentine, a pulp canal down each root and a bright filling, with sensor grain.
std::function<int(int, int)> periapical(int w, int h) {
    QImage shape(w, h, QImage::Format_Grayscale8);
    shape.fill(40);
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRadialGradient bone(QPointF(w / 2.0, h * 0.75), w * 0.6);
    bone.setColorAt(0, QColor(120, 120, 120));
    bone.setColorAt(1, QColor(60, 60, 60));
    p.setBrush(bone);
    p.drawRect(QRectF(0, h * 0.38, w, h * 0.62));
    for (int t = 0; t < 2; ++t) {
        const double cx = w * (0.32 + 0.36 * t);
        QPainterPath tooth;
        tooth.moveTo(cx - w * 0.13, h * 0.12);
        tooth.cubicTo(cx - w * 0.16, h * 0.30, cx - w * 0.10, h * 0.42, cx - w * 0.06, h * 0.95);
        tooth.lineTo(cx + w * 0.06, h * 0.95);
        tooth.cubicTo(cx + w * 0.10, h * 0.42, cx + w * 0.16, h * 0.30, cx + w * 0.13, h * 0.12);
        tooth.closeSubpath();
        p.setBrush(QColor(175, 175, 175));
        p.drawPath(tooth);
        p.setBrush(QColor(225, 225, 225));  // enamel over the crown
        p.drawRoundedRect(QRectF(cx - w * 0.135, h * 0.08, w * 0.27, h * 0.16), 60, 60);
        p.setBrush(QColor(95, 95, 95));  // pulp and canal
        p.drawRoundedRect(QRectF(cx - w * 0.035, h * 0.20, w * 0.07, h * 0.12), 30, 30);
        p.setPen(QPen(QColor(95, 95, 95), w * 0.012));
        p.drawLine(QPointF(cx, h * 0.30), QPointF(cx, h * 0.93));
        p.setPen(Qt::NoPen);
    }
    p.setBrush(QColor(252, 252, 252));  // a filling
    p.drawRoundedRect(QRectF(w * 0.60, h * 0.07, w * 0.12, h * 0.08), 20, 20);
    p.end();
    auto image = std::make_shared<QImage>(shape);
    return [image](int x, int y) {
        const quint32 noise = QRandomGenerator::global()->bounded(1200);
        const int trabecular = int(600 * std::sin(x * 0.09) * std::cos(y * 0.11));
        return std::clamp(int(image->constScanLine(y)[x]) * 220 + int(noise) + trabecular, 0, 65535);
    };
}

// A greyscale JPEG as the sensors' software writes it.
QImage photo_12mp() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QRadialGradient glow(QPointF(2000, 1500), 2000);
    glow.setColorAt(0, QColor(150, 150, 155));
    glow.setColorAt(1, QColor(30, 30, 35));
    p.fillRect(image.rect(), glow);
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = std::clamp(qRed(line[x]) + int(QRandomGenerator::global()->bounded(5)) - 2, 0, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void shot(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return;
    settle();
    QTest::qWait(200);
    const QString path = QDir(folder).filePath(name);
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->grabWindow(0).save(path))
        std::printf("saved %s\n", qPrintable(path));
}

struct Opened {
    XrayViewer* viewer = nullptr;
    double first_paint_ms = 0;
};

Opened open(qint64 patient, const QString& path) {
    QElapsedTimer t;
    t.start();
    XrayViewer* viewer = XrayViewer::open_for(nullptr, patient, QStringLiteral("Asha Kumar"), {path}, path);
    bench::GuiSteps steps;
    steps.pump_until([&] { return !viewer->_loading(); });
    viewer->_canvas()->repaint();
    return {viewer, bench::ms(t)};
}

void print_steps(const char* what, const std::vector<double>& steps) {
    std::printf("%-40s median %6.2f ms, longest %6.2f ms (goals: 16, 50)\n", what, bench::median(steps),
                *std::max_element(steps.begin(), steps.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    const QString shots = qEnvironmentVariable("TUSKVALE_BENCH_SHOTS");

    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    database::init_db();
    config::set_value("clinic_name", "Riverside Dental Clinic");
    config::set_value("doctor_name", "Dr. Meera Nair");
    const qint64 patient = database::save_patient(Patient{.name = "Asha Kumar"});
    const QString folder = photos::folder_for(patient);
    QDir().mkpath(folder);

    std::printf("generating a 12 MP JPEG and a 16-bit 2000x1500 DICOM file ...\n");
    std::fflush(stdout);
    const QString jpeg = QDir(folder).filePath(QStringLiteral("photo_12mp.jpg"));
    if (!photo_12mp().save(jpeg, "JPEG", 90)) return 1;
    const QString dicom = QDir(folder).filePath(QStringLiteral("periapical.dcm"));
    // 0.025 mm pixels: 50 x 37.5 mm.
    dicom_fixture::Fixture made{.width = 2000,
                                .height = 1500,
                                .bits_stored = 16,
                                .window_centre = "26000",
                                .window_width = "40000",
                                .pixel_spacing = "0.025\\0.025"};
    made.value = periapical(made.width, made.height);
    if (!dicom_fixture::write(dicom, made)) return 1;
    const QString second = QDir(folder).filePath(QStringLiteral("periapical_2025.dcm"));
    made.value = periapical(made.width, made.height);
    made.study_date = "20250302";
    if (!dicom_fixture::write(second, made)) return 1;

    // Opening to the first paint, five times each.
    for (const QString& path : {jpeg, dicom}) {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            Opened o = open(patient, path);
            runs.push_back(o.first_paint_ms);
            o.viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            XrayViewer::_wait_for_saves();
        }
        std::printf("%-40s median %6.1f ms, longest %6.1f ms (goal <= 150)\n",
                    qPrintable(QFileInfo(path).fileName() + QStringLiteral(" to first paint")),
                    bench::median(runs), *std::max_element(runs.begin(), runs.end()));
        // The memory the image holds: its decoded values, their halved copies, the samples and what is shown.
        Opened empty = open(patient, path);
        empty.viewer->resize(1366, 728);
        empty.viewer->show();
        settle();
        empty.viewer->_canvas()->repaint();
        const xray::Picture* p = empty.viewer->_canvas()->picture();
        const double decoded = p->bytes() / (1024.0 * 1024.0);
        const double kept = decoded + empty.viewer->_canvas()->_bytes_held() / (1024.0 * 1024.0);
        std::printf("%-40s decoded %6.1f MiB, held %6.1f MiB (%.2fx; goal <= 3x)\n",
                    qPrintable(QFileInfo(path).fileName() + QStringLiteral(" memory")), decoded, kept,
                    kept / decoded);
        empty.viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        XrayViewer::_wait_for_saves();
    }

    // Dragging the window, panning and zooming, on the DICOM file in a window of desk size.
    Opened o = open(patient, dicom);
    XrayViewer* viewer = o.viewer;
    viewer->resize(1366, 728);
    viewer->show();
    settle();
    shot(shots, QStringLiteral("1-opened-16bit.png"));
    XrayCanvas* canvas = viewer->_canvas();
    std::vector<double> steps;
    for (int i = 0; i < 60; ++i) {
        steps.push_back(bench::timed([&] {
                            viewer->_window_slider()->setValue(40000 - i * 400);
                            canvas->repaint();
                        }).ms);
    }
    print_steps("window drag, 60 steps", steps);
    viewer->_window_slider()->setValue(16000);
    viewer->_level_slider()->setValue(30000);
    shot(shots, QStringLiteral("2-window-set.png"));
    steps.clear();
    for (int i = 0; i < 60; ++i)
        steps.push_back(bench::timed([&] {
                            viewer->_gamma_slider()->setValue(60 + i * 2);
                            canvas->repaint();
                        }).ms);
    print_steps("gamma drag, 60 steps", steps);
    viewer->_gamma_slider()->setValue(100);
    viewer->_action(QStringLiteral("Invert"))->trigger();
    shot(shots, QStringLiteral("3-inverted.png"));
    viewer->_action(QStringLiteral("Invert"))->trigger();

    canvas->fit();
    canvas->zoom_by(4.0);
    steps.clear();
    for (int i = 0; i < 60; ++i)
        steps.push_back(bench::timed([&] {
                            canvas->pan_by(QPointF(i < 30 ? -12 : 12, i % 2 ? 6 : -6));
                            canvas->repaint();
                        }).ms);
    print_steps("pan at 4x, 60 steps", steps);
    steps.clear();
    for (int i = 0; i < 60; ++i)
        steps.push_back(bench::timed([&] {
                            canvas->zoom_by(i % 2 ? 1.1 : 1 / 1.1);
                            canvas->repaint();
                        }).ms);
    print_steps("zoom about 4x, 60 steps", steps);

    // A 20 mm line: 800 pixels of 0.025 mm, drawn with the mouse.
    canvas->fit();
    viewer->_action(QStringLiteral("Measure"))->trigger();
    const QPoint a = canvas->_to_screen(QPointF(620, 1180)).toPoint();
    const QPoint b = canvas->_to_screen(QPointF(1420, 1180)).toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, a);
    QTest::mouseMove(canvas, b);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, b);
    shot(shots, QStringLiteral("4-measured.png"));
    viewer->_compare_with(second);
    bench::GuiSteps wait;
    wait.pump_until([&] { return !viewer->_loading(); });
    shot(shots, QStringLiteral("5-compare.png"));
    if (!shots.isEmpty()) {
        viewer->_write_pdf(QDir(shots).filePath(QStringLiteral("6-printed.pdf")));
        std::printf("saved %s\n", qPrintable(QDir(shots).filePath(QStringLiteral("6-printed.pdf"))));
    }
    viewer->close();
    XrayViewer::_wait_for_saves();

    // The sensor folder: the default intervals, a file written there, until it is offered.
    const QString sensor = dir.filePath(QStringLiteral("sensor"));
    QDir().mkpath(sensor);
    sensor_folder::set_folder(sensor);
    SensorWatch::instance().restart();
    wait.pump_until([&] { return !SensorWatch::instance()._scanning(); });
    QElapsedTimer t;
    t.start();
    made.value = periapical(made.width, made.height);
    if (!dicom_fixture::write(QDir(sensor).filePath(QStringLiteral("IMG_0001.dcm")), made)) return 1;
    const double written = bench::ms(t);
    wait.pump_until([&] { return !SensorWatch::instance().offers().empty(); });
    std::printf("%-40s %6.0f ms after it was written (%.0f ms to write; goal <= 2000)\n",
                "sensor file offered", bench::ms(t) - written, written);
    if (!shots.isEmpty()) {
        // The patient file with the sensor's bar over the pane's thumbnails.
        PatientScreen screen;
        screen.resize(1366, 728);
        screen.show();
        screen.load_patient(patient);
        SensorBar* bar = screen.findChild<SensorBar*>();
        wait.pump_until([&] { return !screen._gallery_busy() && bar && bar->isVisible(); });
        shot(shots, QStringLiteral("7-sensor-bar.png"));
    }
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
