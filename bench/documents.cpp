// One page of a prescription or a receipt: the composition; a PDF written as
// "Save as PDF…" does (A4 and A5, the first one of the run apart, since it
// loads the fonts), which runs on a worker because the file is synced to disk;
// and the same page painted on a printer, which the print preview does on the
// GUI thread.
//
// Usage: documents [runs] [folder]   (runs default to 20, medians are printed;
//        with a folder, the PDFs are left there to be looked at)

#include "core/documents/documents.h"

#include "support/support.h"
#include "ui/documents/document_output.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using bench::median;

Row row(std::initializer_list<std::pair<const char*, QVariant>> items) {
    Row r;
    for (const auto& [k, v] : items) r.append(QString::fromLatin1(k), v);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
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
    for (int i = 0; i < runs; ++i)
        compose.push_back(bench::timed([&] {
                              documents::prescription(head, patient, visit, lines, QDate::currentDate());
                          }).ms);
    const documents::Document prescription =
        documents::prescription(head, patient, visit, lines, QDate::currentDate());
    const documents::Document receipt = documents::receipt(head, patient, visit, 23956);

    using document_output::Paper;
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
            const bench::Timed painted = bench::timed([&] {
                QPrinter p(QPrinter::HighResolution);
                p.setOutputFormat(QPrinter::PdfFormat);
                p.setOutputFileName(QDir(folder).filePath(QStringLiteral("printer.pdf")));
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
    return 0;
}
