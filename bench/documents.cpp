// One page of a prescription or a receipt: the composition; a PDF written as
// "Save as PDF…" does (A4 and A5, the first one of the run apart, since it
// loads the fonts), which runs on a worker because the file is synced to disk;
// and the same page painted on a printer, which the print preview does on the
// GUI thread. Then the Prescription dialog opened on a register of 1,000,000
// prescription lines: the longest step the GUI thread takes.
//
// Usage: documents [runs] [folder] [lines]   (runs default to 20, medians are
//        printed; with a folder, the PDFs are left there to be looked at;
//        lines default to 1000000)

#include "core/documents/documents.h"

#include "core/config.h"
#include "core/documents/prescriptions.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/actions.h"
#include "ui/documents/document_output.h"
#include "ui/documents/prescription_dialog.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using bench::median;

// Measures the work behind a prescription or receipt and prints the results as milliseconds of
// elapsed and CPU time. main builds one sample patient, visit and ten lines as Row values,
// composes both documents once, then feeds those to write_pdf and to a QPrinter for each paper
// size. bench_dialog comes last and works on its own data: populate fills a new database in a
// temporary directory, and the visit id it returns is the one the dialog is opened on. Samples are
// collected per run and reduced to medians.
Row row(std::initializer_list<std::pair<const char*, QVariant>> items) {
    Row r;
    for (const auto& [k, v] : items) r.append(QString::fromLatin1(k), v);
    return r;
}

// One patient with `lines` prescription lines, four to a visit, over 3,000 medicines.
qint64 populate(qint64 lines) {
    qint64 last_visit = 0;
    database::with_session([&](database::Session& s) {
        s.begin_write();
        s.write("INSERT INTO patients (opd_no, name) VALUES ('0001', 'Asha Rao')");
        SQLite::Statement visit(s.db(),
                                "INSERT INTO workdone (patient_id, work_date, work_time, notes, fees, paid)"
                                " VALUES (1, '2024-05-20', '10:30', 'Extraction 36', 500, 500)");
        SQLite::Statement line(s.db(),
                               "INSERT INTO prescriptions (workdone_id, medicine, dosage, frequency, days)"
                               " VALUES (?, ?, '1 tab', 'TDS', '5')");
        for (qint64 i = 0; i < lines; ++i) {
            // A new visit starts at i = 0, 4, 8 and so on, so 10 lines make three visits and the
            // last holds only two lines.
            if (i % 4 == 0) {
                visit.exec();
                visit.reset();
                // Read right after the visit is inserted: the next prescription insert on this
                // connection would replace the value.
                last_visit = s.db().getLastInsertRowid();
            }
            line.bind(1, int64_t(last_visit));
            // 7919 shares no factor with 3000, so all 3,000 names are used before one repeats, in
            // scattered order: i = 0, 1, 2 give medicines 0, 1919 and 838.
            line.bind(2, QStringLiteral("Medicine %1 500 mg").arg((i * 7919) % 3000).toStdString());
            line.exec();
            // A statement that has run must be reset before new values can be bound to it.
            line.reset();
        }
    });
    return last_visit;
}

// Opens the Prescription dialog on the last visit, times each step the GUI thread takes until it
// is shown and a Medicine cell is being edited with its completion list.
void bench_dialog(qint64 lines, int runs) {
    QTemporaryDir dir;
    // Set before the configuration is reset and the database initialised, so that both start from
    // the temporary directory.
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    dialogs::testing::enable();
    database::init_db();
    QElapsedTimer built;
    built.start();
    const qint64 visit_id = populate(lines);
    std::printf("register: %lld prescription lines built in %.1f s; %d cores\n",
                static_cast<long long>(lines), built.elapsed() / 1000.0, QThread::idealThreadCount());
    // The dereference relies on populate having inserted patient 1.
    const Row patient = *database::get_patient(1);
    Row visit;
    // The id matches one row at most, so the loop serves to copy that row out; with no match
    // `visit` would stay an empty Row.
    for (const Row& v : database::with_session([&](database::Session& s) {
             return s.query("SELECT * FROM workdone WHERE id = ?", {visit_id});
         }))
        visit = v;

    std::vector<double> open, show, edit, longest, longest_cpu, completion, completion_cpu, whole_table;
    for (int run = 0; run < runs; ++run) {
        // Declared outside the timed lambda because the later steps use the same dialog; it has no
        // parent and is deleted by hand below.
        PrescriptionDialog* dialog = nullptr;
        const bench::Timed opened = bench::timed([&] { dialog = new PrescriptionDialog(patient, visit); });
        open.push_back(opened.ms);
        const double open_cpu = opened.cpu_ms;
        // Processing events inside the timing counts the layout and painting that show() only
        // queues.
        show.push_back(bench::timed([&] {
                           dialog->show();
                           QCoreApplication::processEvents();
                       }).ms);
        // Edits the first column of the last row, so the table must have at least one row with an
        // item there.
        edit.push_back(bench::timed([&] {
                           dialog->lines_table->editItem(
                               dialog->lines_table->item(dialog->lines_table->rowCount() - 1, 0));
                           QCoreApplication::processEvents();
                       }).ms);
        // The longest single step, not the sum: steps of 40, 25 and 10 ms give 40. The CPU figure
        // beside it is that of the construction, whichever step was longest.
        longest.push_back(std::max({open.back(), show.back(), edit.back()}));
        longest_cpu.push_back(open_cpu);
        delete dialog;
        // Called without an argument, this uses the default limit, reported below as 20,000 lines;
        // the later call passes `lines` to cover the whole register.
        const bench::Timed listed = bench::timed([] { database::get_prescribed_medicines(); });
        completion.push_back(listed.ms);
        completion_cpu.push_back(listed.cpu_ms);
        // What the completion list cost when it counted every line ever stored.
        whole_table.push_back(bench::timed([&] { database::get_prescribed_medicines(lines); }).ms);
    }
    // Each median is taken on its own, so the longest step can exceed all three others: if a
    // different step takes 30 ms in each of three runs and the rest take 10, the steps' medians
    // are 10 but the longest is 30.
    std::printf(
        "Prescription dialog at %lld lines: constructed %.1f ms, shown %.1f ms, a Medicine cell edited %.1f "
        "ms;"
        " longest GUI step %.1f ms (CPU of the construction %.1f ms; medians)\n",
        static_cast<long long>(lines), median(open), median(show), median(edit), median(longest),
        median(longest_cpu));
    std::printf(
        "  completion list from the last 20,000 lines %.1f ms (CPU %.1f ms); from all %lld lines %.1f ms\n",
        median(completion), median(completion_cpu), static_cast<long long>(lines), median(whole_table));
    // Clears the override before `dir` goes out of scope and removes the directory.
    paths::set_executable_dir_for_tests(QString());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Text that is not a number gives 0 and is raised to 1; at least one run is needed because
    // max_element is dereferenced below.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    // Removed with its contents when main returns, so PDFs survive only in a folder named on the
    // command line.
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    QDir().mkpath(folder);

    const documents::Letterhead head{.clinic_name = QStringLiteral("Smile Dental Clinic"),
                                     .doctor_name = QStringLiteral("Dr. Niran Kodali"),
                                     .qualification = QStringLiteral("BDS, MDS"),
                                     .reg_no = QStringLiteral("A-12345"),
                                     .address = QStringLiteral("12, 1st Cross, MG Road\nBengaluru 560001"),
                                     .contact = QStringLiteral("98450 12345")};
    const Row patient = row({{"id", qint64(7)},
                             {"opd_no", QStringLiteral("0007")},
                             {"name", QStringLiteral("Asha Rao")},
                             {"dob", QStringLiteral("1990-08-20")},
                             {"sex", QStringLiteral("Female")}});
    const Row visit = row({{"id", qint64(1234)},
                           {"work_date", QStringLiteral("2024-05-20")},
                           {"notes", QStringLiteral("Extraction 36, socket dressing")},
                           {"fees", qint64(123456)},
                           {"paid", qint64(100000)},
                           {"payment_mode", QStringLiteral("UPI")}});
    PrescriptionLines lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back({QStringLiteral("Medicine %1 500 mg").arg(i + 1), QStringLiteral("1 tab"),
                         QStringLiteral("TDS after food"), QString::number(3 + i)});

    std::vector<double> compose;
    // The composed document is discarded inside the lambda, so its destruction is timed too.
    for (int i = 0; i < runs; ++i)
        compose.push_back(bench::timed([&] {
                              documents::prescription(head, patient, visit, lines, QDate::currentDate());
                          }).ms);
    // Composed once outside the timings, so the PDF and printer figures leave composition out.
    const documents::Document prescription =
        documents::prescription(head, patient, visit, lines, QDate::currentDate());
    const documents::Document receipt = documents::receipt(head, patient, visit, 23956);

    using document_output::Paper;
    // Must stay ahead of the loop over the cases, or the font loading would fall into the first
    // sample of prescription-A4.
    const bench::Timed first = bench::timed([&] {
        document_output::write_pdf(prescription, Paper::A4,
                                   QDir(folder).filePath(QStringLiteral("first.pdf")));
    });
    std::printf("compose prescription (10 lines): median %.3f ms\n", median(compose));
    std::printf("first PDF of the run (fonts loaded): %.1f ms (CPU %.1f ms)\n", first.ms, first.cpu_ms);

    const struct {
        const char* name;
        const documents::Document* doc;
        Paper paper;
    } cases[] = {{"prescription-A4", &prescription, Paper::A4},
                 {"prescription-A5", &prescription, Paper::A5},
                 {"receipt-A4", &receipt, Paper::A4},
                 {"receipt-A5", &receipt, Paper::A5}};
    for (const auto& c : cases) {
        // Every run of a case overwrites the same file, so one PDF per case remains.
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        std::vector<double> pdf;
        std::vector<double> pdf_cpu;
        std::vector<double> printer;
        std::vector<double> printer_cpu;
        for (int i = 0; i < runs; ++i) {
            const bench::Timed written =
                bench::timed([&] { document_output::write_pdf(*c.doc, c.paper, path); });
            pdf.push_back(written.ms);
            pdf_cpu.push_back(written.cpu_ms);
            // Creating and destroying the QPrinter is part of the time. It writes to a PDF file,
            // so no real printer is needed, and all cases share printer.pdf, which ends up holding
            // the A5 receipt.
            const bench::Timed painted = bench::timed([&] {
                QPrinter p(QPrinter::HighResolution);
                p.setOutputFormat(QPrinter::PdfFormat);
                p.setOutputFileName(QDir(folder).filePath(QStringLiteral("printer.pdf")));
                // The paper size has to be set before painting starts on the printer.
                document_output::set_up_page(p, c.paper);
                document_output::paint(*c.doc, p);
            });
            printer.push_back(painted.ms);
            printer_cpu.push_back(painted.cpu_ms);
        }
        std::printf(
            "%-16s save as PDF: median %.1f ms (CPU %.1f ms), max %.1f ms; printer page: median %.1f ms "
            "(CPU %.1f ms), max %.1f ms\n",
            c.name, median(pdf), median(pdf_cpu), *std::max_element(pdf.begin(), pdf.end()), median(printer),
            median(printer_cpu), *std::max_element(printer.begin(), printer.end()));
    }
    // At least one line, so that populate creates a visit for the dialog to open.
    const qint64 register_lines = argc > 3 ? std::max(1LL, atoll(argv[3])) : 1000000;
    // Capped at five runs, as each one also reads the whole register: the default 20 becomes 5,
    // while 3 stays 3.
    bench_dialog(register_lines, std::min(runs, 5));
    return 0;
}
