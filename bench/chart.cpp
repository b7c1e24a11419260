// The dental chart window of a patient with 500 findings and 100 plan lines,
// opened from the patient file: the time of the click's own step, the longest
// step of the GUI thread (one event handled) until the window is shown and
// painted, and the longest stretch the GUI thread went without a timer tick
// (the first opening of the run apart); and one paint of the whole chart
// (permanent and primary teeth, every tooth marked).
//
//   QT_QPA_PLATFORM=offscreen build-rel/bench/chart [runs]   (runs default to 20; medians and maxima)

#include "core/chart/chart_store.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/chart/chart_window.h"
#include "ui/chart/tooth_chart.h"
#include "ui/screens/patient_screen.h"
#include "ui/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

struct Figure {
    double wall = 0;
    double cpu = 0;  // the GUI thread's own time: the machine may be shared
};

Figure timed(const std::function<void()>& step) {
    const bench::Timed t = bench::timed(step);
    return {t.ms, t.cpu_ms};
}

// One GUI step is one event handled from the event loop: the application
// times each outermost delivery and keeps the longest.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    Figure longest;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        bool done = false;
        const Figure f = timed([&] { done = QApplication::notify(receiver, event); });
        --depth_;
        if (f.cpu > longest.cpu) longest = f;
        return done;
    }

private:
    int depth_ = 0;
};

void run_events_for(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

qint64 make_patient() {
    const qint64 patient = database::save_patient(Patient{
        .name = QStringLiteral("Meera Krishnan"), .dob = QStringLiteral("2014-06-12"), .sex = "Female"});
    std::mt19937 random(20240715);
    std::vector<int> teeth;
    for (const fdi::ChartRow& row : fdi::chart_rows(true))
        for (const int t : row)
            if (t) teeth.push_back(t);
    const QStringList kinds = findings::quick();
    Findings found;
    for (int i = 0; i < 500; ++i) {
        const int tooth = teeth[random() % teeth.size()];
        const QString kind = kinds[qsizetype(random() % kinds.size())];
        found.push_back({.patient_id = patient,
                         .found_date = QStringLiteral("2024-%1-%2")
                                           .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                           .arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                         .tooth = tooth,
                         .surfaces = findings::on_surfaces(kind)
                                         ? QString(fdi::letter(tooth, fdi::Surface::Occlusal))
                                         : QString(),
                         .finding = kind,
                         .note = QStringLiteral("Seen on the IOPA of visit %1").arg(i)});
    }
    database::add_findings(found);
    PlanLines plan;
    for (int i = 0; i < 100; ++i)
        plan.push_back({.patient_id = patient,
                        .stage = 1 + i % 4,
                        .tooth = teeth[random() % teeth.size()],
                        .procedure = QStringLiteral("Composite Filling"),
                        .estimate = 500 + 100 * (i % 50)});
    const auto ids = database::add_plan_lines(plan);
    database::accept_plan_lines(std::vector<qint64>(ids.begin(), ids.begin() + 60));
    database::decline_plan_lines(std::vector<qint64>(ids.begin() + 80, ids.end()));
    database::mark_plan_done(std::vector<qint64>(ids.begin(), ids.begin() + 30));
    return patient;
}

void print(const char* what, std::vector<Figure> v) {
    std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.wall < b.wall; });
    const Figure& med = v[v.size() / 2];
    const auto max =
        std::max_element(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.cpu < b.cpu; });
    std::printf("%-48s median %7.2f ms (CPU %7.2f ms), max %7.2f ms wall, max CPU %7.2f ms\n", what, med.wall,
                med.cpu, v.back().wall, max->cpu);
}

}  // namespace

int main(int argc, char** argv) {
    TimedApp app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir temp;
    paths::set_executable_dir_for_tests(temp.path());
    config::_reset_for_tests();
    database::init_db();
    const qint64 patient = make_patient();

    // As at the desk: the patient file is open, and its button opens the chart.
    PatientScreen screen;
    screen.resize(1360, 820);
    screen.show();
    screen.load_patient(patient);
    run_events_for(300);

    std::vector<Figure> open_step;
    std::vector<Figure> longest_event;
    std::vector<Figure> longest_gap;
    // The longest stretch the GUI thread went without a 5 ms tick. Events that
    // wait in the queue together (the click, then the window's first paint) run
    // back to back in one stretch.
    bench::TickMeter meter(5);
    for (int i = 0; i < runs + 1; ++i) {
        app.longest = {};
        meter.start();
        QTimer::singleShot(0, [&] { open_step.push_back(timed([&] { screen._open_chart(); })); });
        run_events_for(400);  // shown, laid out and painted
        meter.stop();
        longest_gap.push_back({meter.longest(), meter.longest_cpu()});
        longest_event.push_back(app.longest);
        ChartWindow::find(patient)->close();
        run_events_for(50);
    }
    std::printf("patient with 500 findings and 100 plan lines; the first opening of the run, then %d more\n",
                runs);
    const auto first = [](const char* what, const Figure& f) {
        std::printf("first: %-42s %7.2f ms (CPU %7.2f ms)\n", what, f.wall, f.cpu);
    };
    first("open the window (the click's step)", open_step[0]);
    first("longest GUI step (one event handled)", longest_event[0]);
    first("longest stretch without a 5 ms tick", longest_gap[0]);
    print("open the window (the click's step)", {open_step.begin() + 1, open_step.end()});
    print("longest GUI step (one event handled)", {longest_event.begin() + 1, longest_event.end()});
    print("longest stretch without a 5 ms tick", {longest_gap.begin() + 1, longest_gap.end()});

    ChartWindow window(patient);
    window.primary_teeth->setChecked(true);
    window.show();
    run_events_for(200);
    QImage image(window.chart->size() * window.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    std::vector<Figure> paints;
    for (int i = 0; i < std::max(runs, 50); ++i) {
        image.fill(Qt::white);
        paints.push_back(timed([&] {
            QPainter painter(&image);
            window.chart->render(&painter);
        }));
    }
    print("paint the whole chart (52 teeth, all marked)", paints);
    return 0;
}
