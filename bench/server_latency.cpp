// A desk whose clinic server answers late: every piece between them is held
// 50 ms (a relay on the loopback), as on a slow link between two buildings.
// The desk opens patient files, types in the search box, saves a header, adds
// a visit and books; the figure is the longest step of its GUI thread (the
// longest stretch between two ticks of a 5 ms timer there) in each, and of all.
// Goal: at most 100 ms.
//
//   TUSKVALE_TEST_SERVER=<cluster folder> QT_QPA_PLATFORM=offscreen server_latency [delay ms]
//        (scripts/test-server start <folder> makes a cluster)

#include "core/calendar.h"
#include "core/paths.h"
#include "core/store/database.h"
#include "core/store/server.h"
#include "core/store/transfer.h"
#include "support/relay.h"
#include "support/support.h"
#include "support/test_server.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/patient_picker.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Runs `action` as the event loop would (a click's step), then turns the loop
// for `settle_ms` more, so that the readings it set off are shown too.
double longest_cpu = 0;  // the processor time within the longest step of the last measure

double longest_step(const std::function<void()>& action, int settle_ms = 1500) {
    bench::TickMeter meter(5);
    QEventLoop loop;
    meter.start();
    QTimer::singleShot(0, &loop, [&] {
        action();
        QTimer::singleShot(settle_ms, &loop, &QEventLoop::quit);
    });
    loop.exec();
    const double longest = meter.stop();
    longest_cpu = meter.longest_cpu();
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    if (!test_server::running_on_server()) {
        std::printf("needs TUSKVALE_TEST_SERVER (scripts/test-server start <folder>)\n");
        return 1;
    }
    const int delay = argc > 1 ? std::max(0, std::atoi(argv[1])) : 50;
    QTemporaryDir folder;
    paths::set_executable_dir_for_tests(folder.path());
    // The register is built in the file and moved to the server, as a clinic does.
    database::init_db();
    bench::build_register(2000, 6000);
    std::vector<qint64> ids;
    for (qint64 id = 1; id <= 2000; ++id) ids.push_back(id);
    test_server::remember_password();
    const QString name = test_server::create_database();
    const server::Settings direct = test_server::settings_for(name);
    transfer::file_to_server(database::get_db_path(), direct);
    server::use(direct);
    database::init_db();

    test_relay::Relay relay(test_server::port());
    relay.set_delay_ms(delay);
    server::Settings via = direct;
    via.port = relay.port();
    via.password = test_server::cluster_file("password");  // the password file names the cluster's port
    server::use(via);
    std::printf("a desk whose server answers %d ms late each way (%d patients)\n", delay, int(ids.size()));

    SearchScreen search;
    PatientScreen file;
    AppointmentBook book;
    for (QWidget* w : std::initializer_list<QWidget*>{&search, &file, &book}) {
        w->resize(1300, 700);
        w->show();
    }
    longest_step([] {}, 3000);  // the first connections and readings of the three

    // What the GUI thread was held for when it read itself (its connection opened first).
    database::get_patient(ids[0]);
    QElapsedTimer once;
    once.start();
    database::get_patient(ids[0]);
    std::printf("for comparison, one reading of a patient on the GUI thread holds it %.0f ms\n",
                bench::ms(once));

    double worst = 0;
    const auto report = [&](const char* what, double ms) {
        worst = std::max(worst, ms);
        std::printf("%-40s longest GUI step %6.1f ms (%.1f ms of it working)\n", what, ms, longest_cpu);
    };
    report("opening a patient file (5 files)", [&] {
        double most = 0;
        for (int i = 0; i < 5; ++i)
            most = std::max(most, longest_step([&] { file.load_patient(ids[std::size_t(i * 7)]); }));
        return most;
    }());
    report("typing \"Asha Rao\" in the search box", [&] {
        double most = 0;
        const QString typed = QStringLiteral("Asha Rao");
        for (int n = 1; n <= typed.size(); ++n)
            most = std::max(most, longest_step([&] { search.search_input->setText(typed.left(n)); }, 150));
        return std::max(most, longest_step([] {}));
    }());
    report("saving the header (a new mobile)", longest_step([&] {
               file.h_mobile->setText(QStringLiteral("9123456780"));
               file._save_header_changes();
           }));
    report("adding a visit", longest_step([&] {
               file.new_fees->setText(QStringLiteral("700"));
               file._add_record();
           }));
    {
        AppointmentDialog dialog(appointment_dialog::new_entry(calendar::today()), &book);
        report("typing a name in the booking dialog", [&] {
            double most = 0;
            const QString typed = QStringLiteral("Ravi");
            for (int n = 1; n <= typed.size(); ++n)
                most = std::max(most, longest_step([&] { dialog.f_patient->_suggest(typed.left(n)); }, 150));
            return std::max(most, longest_step([] {}));
        }());
        dialog.f_patient->setText(QStringLiteral("Ravi Kumar"));
        dialog.f_mobile->setText(QStringLiteral("9000000001"));
        dialog.f_time->setTime(QTime(11, 0));
        report("booking (the dialog's Save)", longest_step([&] { dialog._save(); }));
    }
    report("the book's day read again", longest_step([&] { book.reload(); }));
    std::printf("longest GUI step of all: %.1f ms (goal: at most 100 ms)\n", worst);

    server::use(direct);
    test_server::drop_database_and_beside(name);
    return 0;
}
