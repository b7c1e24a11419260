// Medical alerts on the GUI thread: what opening a patient file adds for the
// strip (its reading of the newest record and whether there are visits, and
// its painting), on a register where every patient has a long history of
// alert records; the allergy check of a ten-line prescription; the medical
// history read when a file opens; and the whole check of a ten-line
// prescription against five allergies, the conditions and a long history.
//
// Usage: alerts [patients] [most records per patient]   (defaults: 20000 24)

#include "core/alerts/alert_store.h"
#include "core/alerts/allergy_match.h"
#include "core/alerts/drug_groups.h"
#include "core/alerts/drug_index.h"
#include "core/alerts/history_reader.h"
#include "core/alerts/prescription_check.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/screens/alert_strip.h"
#include "ui/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// Times separate steps of the alerts code in one process and prints a line of figures for each. A
// register is first filled with generated patients, visits and alert records, and the strip is
// then read, set and painted for patients drawn from it. The later measurements use fixed medicine
// names, allergies and a history text instead. Steps run once under a "first" label come before
// their repeated runs, so one-off costs stay out of the medians. Samples collect in a Figures
// object, which sorts them only when printing.
struct Figures {
    std::vector<double> wall;
    std::vector<double> cpu;
    void time(const std::function<void()>& step) {
        // The machine may be shared: the thread's own processor time is printed beside the wall clock.
        const bench::Timed t = bench::timed(step);
        wall.push_back(t.ms);
        cpu.push_back(t.cpu_ms);
    }
    // Takes the samples by value, so sorting leaves the caller's run order alone. The index is
    // size times q, cut to the last element: of 2000 samples, q 0.5 picks index 1000, 0.99 picks
    // 1980, and 1.0 gives 2000, clamped to 1999. At least one sample is required, because size() -
    // 1 wraps on an empty vector.
    static double at(std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
    }
    // Wall and CPU times are sorted apart, so the two medians, or the two maxima, may come from
    // different runs. With a single sample every column shows that one run.
    void print(const char* what) const {
        std::printf("%-44s median %.3f ms, 99%% %.3f ms, max %.3f ms (CPU: median %.3f, max %.3f ms)\n", what,
                    at(wall, 0.5), at(wall, 0.99), at(wall, 1.0), at(cpu, 0.5), at(cpu, 1.0));
    }
};

// populate draws from these lists with the literal moduli 5 and 6, so a change in either list's
// length needs the matching modulus changed too.
const char* const CONDITIONS[] = {"diabetes", "high_blood_pressure", "blood_thinners", "asthma", "pregnancy"};
const char* const SUBSTANCES[] = {"Penicillin", "Aspirin", "Latex", "Sulfa", "Lidocaine", "Erythromycin"};

// Fills the empty database and returns how many alert records it made. The seed is fixed, so runs
// of the same build with the same arguments get the same data.
qint64 populate(qint64 patients, int most_records) {
    std::mt19937_64 rng(7);
    qint64 records = 0;
    database::with_session([&](database::Session& s) {
        s.begin_write();
        SQLite::Statement p(s.db(), "INSERT INTO patients (name, created_date) VALUES (?, '2020-01-01')");
        SQLite::Statement w(
            s.db(),
            "INSERT INTO workdone (patient_id, work_date, work_time) VALUES (?, '2024-01-02', '10:00')");
        SQLite::Statement r(
            s.db(),
            "INSERT INTO alert_records (patient_id, recorded_on, recorded_at) VALUES (?, ?, '10:00')");
        SQLite::Statement i(s.db(),
                            "INSERT INTO alert_items (record_id, kind, name, reaction, severity)"
                            " VALUES (?, ?, ?, 'Rash', 'Moderate')");
        // The loop counter doubles as the patient's row id in the visits and alert records, which
        // holds only if the patients table starts empty and numbers its rows from 1.
        for (qint64 id = 1; id <= patients; ++id) {
            p.bind(1, "Patient " + std::to_string(id));
            p.exec();
            p.reset();
            for (int v = 0; v < 5; ++v) {
                w.bind(1, int64_t(id));
                w.exec();
                w.reset();
            }
        }
        // Records interleaved across patients, as a clinic's saves come.
        std::vector<qint64> order;
        // One entry per record to be made. The + 1 makes the upper limit reachable, so a patient
        // gets 0 to most_records records: 12 on average by default, or about 240,000 for 20,000
        // patients. Some patients have none.
        for (qint64 id = 1; id <= patients; ++id)
            for (int n = int(rng() % std::uint64_t(most_records + 1)); n > 0; --n) order.push_back(id);
        std::shuffle(order.begin(), order.end(), rng);
        const QDate start(2018, 1, 1);
        for (std::size_t k = 0; k < order.size(); ++k) {
            r.bind(1, int64_t(order[k]));
            // Spreads the dates evenly over 2500 days in insertion order, so a later row never has
            // an earlier date. Of 240,000 records, number 120,000 falls on day 1250, which is
            // 2021-06-04. Multiplying before dividing keeps the integer result from collapsing to
            // 0. Two records of one patient can share both date and time.
            r.bind(2, start.addDays(qint64(k * 2500 / order.size())).toString(Qt::ISODate).toStdString());
            r.exec();
            r.reset();
            // Read before the items are inserted, since each item insert changes the connection's
            // last row id.
            const int64_t record = s.db().getLastInsertRowid();
            for (int n = 1 + int(rng() % 6); n > 0; --n) {
                const bool allergy = rng() % 2;
                i.bind(1, record);
                i.bind(2, allergy ? "allergy" : "condition");
                i.bind(3, allergy ? SUBSTANCES[rng() % 6] : CONDITIONS[rng() % 5]);
                i.exec();
                i.reset();
            }
        }
        records = qint64(order.size());
    });
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    // A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);  // as the program's windows are styled
    // atoi gives 0 for text that is not a number, which becomes 1 here. At least one patient is
    // needed, as the random pick below takes a remainder by this count.
    const qint64 patients = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int most_records = argc > 2 ? std::max(0, atoi(argv[2])) : 24;
    QTemporaryDir dir;
    // Comes before init_db, so that the database is not set up under the real executable
    // directory.
    paths::set_executable_dir_for_tests(dir.path());
    database::init_db();
    QElapsedTimer fill;
    fill.start();
    const qint64 records = populate(patients, most_records);
    std::printf("%lld patients, 5 visits each, %lld alert records (1-6 items each), made in %.1f s\n",
                static_cast<long long>(patients), static_cast<long long>(records),
                double(fill.elapsed()) / 1e3);

    QWidget window;
    window.resize(1280, 60);
    auto* strip = new AlertStrip(&window);
    strip->setGeometry(0, 0, 1280, 28);
    // The patient file's own headings load the bold face before any strip is shown.
    auto* heading = new QLabel(QStringLiteral("Clinical Visit Records"), &window);
    heading->setObjectName(QStringLiteral("section_header"));
    heading->setGeometry(0, 30, 400, 28);
    window.show();
    // Lets the window's first showing and painting finish here, so they are not charged to the
    // first timed step.
    QCoreApplication::processEvents();

    Figures first_read;
    first_read.time([&] { alert_store::for_patient_file(2); });
    first_read.print("alerts read: first of the run");
    Figures first;
    // Uses another patient than the read just above, so this is the first request for patient 1's
    // alerts.
    first.time([&] { strip->show_patient(1, AlertStrip::Review::Shown); });
    first.print("strip: first file of the run");
    std::mt19937_64 rng(11);
    Figures read;
    Figures shown;
    Figures painted;
    // Each round reads the same patient directly and then through the strip, so the strip's figure
    // is for data that was fetched a moment before.
    for (int n = 0; n < 2000; ++n) {
        const qint64 id = 1 + qint64(rng() % std::uint64_t(patients));
        read.time([&] { alert_store::for_patient_file(id); });
        shown.time([&] { strip->show_patient(id, AlertStrip::Review::Shown); });
        // repaint() paints before it returns, where update() would only queue the painting and
        // leave it outside the timing.
        painted.time([&] { strip->repaint(); });
    }
    read.print("alerts read (newest record, visits or not)");
    shown.print("strip: read and set (opening a file)");
    painted.print("strip: painted");

    Figures first_groups;
    // Runs ahead of the index and allergy figures, so that loading the groups does not land in
    // their samples.
    first_groups.time([] { drug_groups::shipped(); });
    first_groups.print("drug groups: first use (read and parsed)");
    const std::vector<alerts::Allergy> allergies = {{"Penicillin", "", ""},
                                                    {"Aspirin", "", ""},
                                                    {"Latex", "", ""},
                                                    {"Sulfa", "", ""},
                                                    {"Lidocaine", "", ""}};
    const QStringList medicines = {"Amoxicillin 500 mg",   "Paracetamol 650 mg",
                                   "Metronidazole 400 mg", "Chlorhexidine mouthwash",
                                   "Pantoprazole 40 mg",   "Vitamin B complex",
                                   "Cefixime 200 mg",      "Ibuprofen 400 mg",
                                   "Benzocaine gel",       "Zinc"};
    Figures index_built;
    // The index is a temporary, so each sample covers building it and destroying it again.
    for (int n = 0; n < 200; ++n) index_built.time([] { drug_index::Index(drug_data::shipped(), {}); });
    index_built.print("drug index built (a prescription dialog opens)");
    Figures check;
    for (int n = 0; n < 2000; ++n)
        check.time([&] {
            // One sample is the whole prescription, ten medicines against five allergies, not a
            // single lookup.
            for (const QString& m : medicines) allergy_match::find(m, allergies);
        });
    check.print("allergy check: 10 lines against 5 allergies");

    // A medical history of about 2,000 characters, as a long imported one reads.
    QString history = QStringLiteral(
        "Allergic to penicillin (rash) and sulpha drugs. Known case of DM on metformin, HTN on amlodipine. "
        "On warfarin since stent in 2019. Asthmatic, uses inhaler. No known food allergies. ");
    const QString filler = QStringLiteral(
        "Patient reports occasional sensitivity in lower molars, bleeding gums while brushing, extraction of "
        "48 done elsewhere in 2015 without complications, root canal treatment of 36 in 2018, ");
    while (history.size() < 2000) history += filler;
    // The filler is added whole until the text reaches 2000 characters, then the excess is cut,
    // possibly in mid-word. The sentences naming allergies and conditions stand once, at the
    // start.
    history.truncate(2000);
    alerts::PatientAlerts recorded;
    // Overlaps the history text in part: diabetes and penicillin are in both, while the blood
    // pressure, warfarin and asthma mentions are only in the text. The filter thus has entries to
    // drop and entries to keep.
    recorded.conditions = {QStringLiteral("diabetes"), QStringLiteral("pregnancy")};
    recorded.other = QStringLiteral("Hyperthyroid");
    recorded.allergies = allergies;
    Figures first_history;
    first_history.time([&] { history_reader::read(history); });
    first_history.print("history read: first of the run (2,000 chars)");
    Figures history_read;
    for (int n = 0; n < 2000; ++n)
        history_read.time([&] {
            // The sample covers the full chain: reading the text, leaving out what is already
            // recorded, and composing the strip's text from both.
            const auto found = history_reader::unrecorded(history_reader::read(history), recorded);
            history_reader::strip_text(recorded, found);
        });
    history_read.print("history read at file open (2,000 chars)");
    // Mostly brand names, with one misspelling ("Amoxicilin 500"), unlike the plainer names of the
    // allergy check above.
    const QStringList written = {"Augmentin 625 Duo",
                                 "Brufen 400",
                                 "Ferrous sulfate",
                                 "Metrogyl 400",
                                 "Pan 40",
                                 "Hexidine mouthwash",
                                 "Zerodol-SP",
                                 "Lignocaine 2% with adrenaline",
                                 "Amoxicilin 500",
                                 "Becosules"};
    Figures whole;
    for (int n = 0; n < 2000; ++n)
        whole.time([&] {
            const auto found = history_reader::unrecorded(history_reader::read(history), recorded);
            // Filled by position, recorded before found: allergies first, then conditions.
            prescription_check::Known known{recorded.allergies, found.allergies, recorded.conditions,
                                            found.conditions};
            // The free-text condition goes through the same reader as the history. The dereference
            // relies on recorded.other having been set above, and the addition must precede the
            // checker, which is built from known.
            known.conditions << history_reader::read(*recorded.other).conditions;
            // Built once per sample and reused for all ten lines, so its construction is part of
            // the measured time.
            const prescription_check::Checker checker(QStringLiteral("Patient"), known);
            for (const QString& m : written) checker.check(m);
        });
    whole.print("prescription check: 10 lines, 5 allergies, conditions, 2,000-char history");
    return 0;
}
