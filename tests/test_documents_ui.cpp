// The patient file's way to a visit's prescription and receipt, the two
// dialogs, and the PDFs they write.
#include "core/config.h"
#include "core/documents/prescriptions.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/pdf_text.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/documents/document_output.h"
#include "ui/documents/letterhead_dialog.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/documents/receipt_dialog.h"
#include "ui/screens/patient_screen.h"

#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest looks for PrintTo by argument-dependent lookup when a comparison of prescription
// lines fails, so it stands at global scope; in the anonymous namespace below it would not be
// found. A line with a medicine alone prints as {Zinc|||}, which shows at once which columns are
// blank.
static void PrintTo(const PrescriptionLine& l, std::ostream* os) {
    *os << "{" << l.medicine.toStdString() << "|" << l.dosage.toStdString() << "|"
        << l.frequency.toStdString() << "|" << l.days.toStdString() << "}";
}

namespace {

using dialogs::testing::shown;

// Reduces the log of shown dialogs to its message boxes, one "kind|title|text" string for each, in
// the order shown. Previews, file dialogs and text prompts are left out, so a test can compare the
// whole list and an unexpected message fails it as surely as a missing one.
QStringList messages() {
    QStringList out;
    for (const auto& m : shown())
        if (m.kind != "print_preview" && m.kind != "save_file" && m.kind != "text_input")
            out << m.kind + "|" + m.title + "|" + m.text;
    return out;
}

QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Starts the tests from a filled-in letterhead and one patient with one visit. Expected texts
// further down depend on these values: changing a name, a date or an amount here changes titles,
// file names, balances and amounts in words there.
class DocumentsUiTest : public DbTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because the settings and records below are written into the
        // environment it prepares.
        DbTest::SetUp();
        config::set_value("clinic_name", "Smile Dental Clinic");
        config::set_value("doctor_name", "Dr. Niran Kodali");
        config::set_value("contact", "98450 12345");
        config::set_value("address", "12 MG Road\nBengaluru");
        pid = database::save_patient(Patient{.name = "Asha Rao", .dob = "1990-08-20", .sex = "Female"});
        // The amounts are picked to be traced later: 123456 charged less 100000 paid leaves 23456
        // owing, 123456 needs the Indian grouping 1,23,456, and 100000 reads as one lakh.
        visit = database::save_workdone(WorkDone{.patient_id = pid,
                                                 .work_date = "2024-05-20",
                                                 .work_time = "10:30",
                                                 .notes = "Extraction 36",
                                                 .fees = 123456,
                                                 .paid = 100000,
                                                 .payment_mode = "UPI"});
    }
    // Reads the patient anew on each call, so a dialog built after a change to the record gets the
    // changed one. The result is dereferenced without a check: the patient must still exist.
    Row patient() const { return *database::get_patient(pid); }
    // Looks the visit up among the patient's stored visits, so corrections made earlier in a test
    // are in the row. An id that is no longer there gives an empty Row.
    Row visit_row(qint64 id) const {
        for (const Row& r : database::get_workdone(pid))
            if (r.integer("id") == id) return r;
        return {};
    }
    // Writes a line straight into the table's cells, as typing would, and the dialog reacts to the
    // change: filling the blank last row makes it add another. The table is lengthened here only
    // when the row does not exist yet.
    void set_line(PrescriptionDialog& d, int row, const PrescriptionLine& line) {
        if (row >= d.lines_table->rowCount()) d.lines_table->setRowCount(row + 1);
        const QString parts[] = {line.medicine, line.dosage, line.frequency, line.days};
        // The table takes ownership of the new items and deletes those they replace, so nothing
        // has to be freed here.
        for (int c = 0; c < 4; ++c) d.lines_table->setItem(row, c, new QTableWidgetItem(parts[c]));
    }
    QString file(const QString& name) const { return env.path(name); }

    qint64 pid = 0;
    qint64 visit = 0;
    // The second line has no number of days, so that a blank column inside a real line is stored,
    // shown and printed too.
    const PrescriptionLines three{{"Amoxicillin 500 mg", "1 tab", "TDS", "5"},
                                  {"Ibuprofen 400 mg", "1 tab", "SOS", ""},
                                  {"Chlorhexidine mouthwash", "10 ml", "twice daily", "14"}};
};

}  // namespace

// Clicks both buttons twice, first with no visit selected and then with one. Without a selection
// the only outcome may be a message; with one, the dialog's title has to name the patient and the
// visit's date.
TEST_F(DocumentsUiTest, PatientFileOffersBothDocumentsForTheSelectedVisit) {
    PatientScreen screen;
    screen.load_patient(pid);
    QPushButton* prescription = button(&screen, QStringLiteral("Prescription\u2026"));
    QPushButton* receipt = button(&screen, QStringLiteral("Receipt\u2026"));
    QPushButton* remove = button(&screen, QStringLiteral("Delete Selected Record"));
    ASSERT_TRUE(prescription && receipt && remove);
    // In the delete button's row, after it.
    QHBoxLayout* row = nullptr;
    // A widget does not know which layout holds it, so the rows under the same parent are searched
    // for the one that lists the delete button.
    for (auto* layout : remove->parentWidget()->findChildren<QHBoxLayout*>())
        if (layout->indexOf(remove) >= 0) row = layout;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->indexOf(remove), 0);
    EXPECT_EQ(row->indexOf(prescription), 1);
    EXPECT_EQ(row->indexOf(receipt), 2);

    QStringList opened;
    // The handler stands in for the person at the dialog: it notes the title and answers Rejected,
    // so the click returns without anyone closing a window.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        opened << d.windowTitle();
        return int(QDialog::Rejected);
    });
    prescription->click();
    receipt->click();
    EXPECT_EQ(messages(), (QStringList{"information|Prescription|Select a visit first.",
                                       "information|Receipt|Select a visit first."}));
    EXPECT_TRUE(opened.isEmpty());

    screen.work_table->selectRow(0);
    prescription->click();
    receipt->click();
    // The visit's date is stored as 2024-05-20 and shown day first, as 20-05-2024.
    EXPECT_EQ(opened, (QStringList{"Prescription \u2014 Asha Rao, 20-05-2024",
                                   "Receipt \u2014 Asha Rao, 20-05-2024"}));

    // A right-click on a row selects it and offers the same two entries.
    screen.work_table->clearSelection();
    // Calls the menu's slot directly with the centre of the first row's third cell. visualItemRect
    // gives viewport coordinates, which is what the slot has to map back to a row now that nothing
    // is selected.
    screen._show_visit_menu(screen.work_table->visualItemRect(screen.work_table->item(0, 2)).center());
    // The menu is looked up by object name after the call has returned, so it has to be shown
    // without blocking and to be a child of the screen.
    auto* menu = screen.findChild<QMenu*>(QStringLiteral("visit_menu"));
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Prescription\u2026", "Receipt\u2026"}));
    menu->actions().at(1)->trigger();
    menu->close();
    EXPECT_EQ(opened.last(), "Receipt \u2014 Asha Rao, 20-05-2024");
}

// Follows the table through loading, adding, filling and removing lines. Throughout, one blank
// line stays at the end for writing, and that line must not reach the database.
TEST_F(DocumentsUiTest, PrescriptionShowsStoredLinesAndSavesTheTableWithoutBlankLines) {
    database::save_prescription_lines(visit, {three[0], three[1]});
    PrescriptionDialog d(patient(), visit_row(visit));
    ASSERT_EQ(d.lines_table->rowCount(), 3);  // the stored lines and room for one more
    EXPECT_EQ(d.lines_table->item(0, 0)->text(), "Amoxicillin 500 mg");
    EXPECT_EQ(d.lines_table->item(1, 2)->text(), "SOS");
    EXPECT_EQ(d.lines_table->item(2, 0)->text(), "");
    QStringList headers;
    for (int c = 0; c < 4; ++c) headers << d.lines_table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Medicine", "Dosage", "Frequency", "Days"}));

    // The empty line at the end is the one to write in; filling it makes room for another.
    button(&d, "Add Line")->click();
    ASSERT_EQ(d.lines_table->rowCount(), 3);
    EXPECT_EQ(d.lines_table->currentRow(), 2);
    set_line(d, 2, three[2]);
    ASSERT_EQ(d.lines_table->rowCount(), 4);
    // The fourth row is still blank, so Add Line has nothing to add and the count stays at 4.
    button(&d, "Add Line")->click();
    EXPECT_EQ(d.lines_table->rowCount(), 4);
    // Removing row 0 leaves Ibuprofen, Chlorhexidine and the blank line. Removing that blank line
    // would leave two rows, but a new one is put in its place, so the count is 3 again.
    d.lines_table->setCurrentCell(0, 0);
    button(&d, "Remove Line")->click();
    d.lines_table->setCurrentCell(d.lines_table->rowCount() - 1, 0);
    button(&d, "Remove Line")->click();  // the empty line at the end comes back
    ASSERT_EQ(d.lines_table->rowCount(), 3);
    EXPECT_EQ(d.lines_table->item(2, 0)->text(), "");
    button(&d, "Save")->click();
    // The first stored line was removed and the blank one dropped, so the save replaces the two
    // earlier lines with exactly the second and the third.
    EXPECT_EQ(database::get_prescription_lines(visit), (PrescriptionLines{three[1], three[2]}));
    EXPECT_TRUE(messages().isEmpty());

    // Deleting the visit on the patient file still takes its lines with it.
    database::delete_workdone(visit);
    EXPECT_TRUE(database::get_prescription_lines(visit).empty());
}

// Closes one dialog object four times: unchanged, then with a change answered by Cancel, No and
// Yes. The question must appear only when there is something to lose, and only Yes may write to
// the database.
TEST_F(DocumentsUiTest, ClosingWithUnsavedChangesAsks) {
    PrescriptionDialog d(patient(), visit_row(visit));
    d.show();
    d.reject();  // nothing changed: no question
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(messages().isEmpty());

    d.show();
    set_line(d, 0, three[0]);
    // The answer is queued before the click, because the question is both asked and answered while
    // the click is being handled.
    dialogs::testing::queue_button(QMessageBox::Cancel);
    button(&d, "Close")->click();
    EXPECT_TRUE(d.isVisible());
    // The list holds one question, which also shows that the unchanged close above added none.
    EXPECT_EQ(messages(), (QStringList{"question|Prescription|Save the changes to this prescription?"}));

    dialogs::testing::queue_button(QMessageBox::No);
    d.reject();
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(database::get_prescription_lines(visit).empty());

    // Answering No closed the window but left the line in the table. Shown again, the same dialog
    // still has an unsaved change, so it asks once more and Yes now stores the line without its
    // being typed again.
    d.show();
    dialogs::testing::queue_button(QMessageBox::Yes);
    d.reject();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(database::get_prescription_lines(visit), (PrescriptionLines{three[0]}));
}

// Deletes the visit under an open dialog, so the lines to be saved refer to a row that is gone and
// the database's foreign key rejects them. Both ways to save, the button and the Yes on closing,
// must leave the dialog open with its text.
TEST_F(DocumentsUiTest, AFailedSaveSaysErrorAndKeepsTheDialogOpen) {
    PrescriptionDialog d(patient(), visit_row(visit));
    d.show();
    set_line(d, 0, three[0]);
    database::delete_workdone(visit);  // elsewhere, meanwhile
    button(&d, "Save")->click();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith("warning|Error|FOREIGN KEY")) << messages()[0].toStdString();
    // Empties the list of messages, so that the count below belongs to the second attempt alone.
    dialogs::testing::clear();
    dialogs::testing::queue_button(QMessageBox::Yes);
    d.reject();
    EXPECT_TRUE(d.isVisible());
    // The second attempt shows two boxes: the question whether to save, then the error from the
    // save that Yes started.
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(d.lines_table->item(0, 0)->text(), "Amoxicillin 500 mg");
}

// Tries to save a template with no lines, with a cancelled name prompt and with a real name, then
// applies it from a second dialog on another visit.
TEST_F(DocumentsUiTest, TemplatesAreSavedByNameAndApplied) {
    {
        PrescriptionDialog d(patient(), visit_row(visit));
        EXPECT_EQ(d.template_combo->count(), 0);
        button(&d, "Save as Template\u2026")->click();  // nothing written yet
        set_line(d, 0, three[0]);
        set_line(d, 1, three[2]);
        // No text stands for a cancelled prompt. The settings file itself is then read to see that
        // nothing was written for it.
        dialogs::testing::queue_text(std::nullopt);
        button(&d, "Save as Template\u2026")->click();
        EXPECT_FALSE(
            QString::fromStdString(env.read_file("tuskvale_config.json")).contains("prescription_templates"));
        // The spaces around the name are there to be trimmed; the combo box must list it as "After
        // extraction".
        dialogs::testing::queue_text(QStringLiteral(" After extraction "));
        button(&d, "Save as Template\u2026")->click();
        EXPECT_EQ(d.template_combo->currentText(), "After extraction");
        EXPECT_EQ(messages(), (QStringList{"information|Template|Write the lines of the template first."}));
    }
    // The first dialog is gone by now, so the template offered to the next one has to come from
    // the stored settings and not from the window that made it.
    const qint64 other = database::save_workdone(WorkDone{.patient_id = pid, .work_date = "2024-05-27"});
    PrescriptionDialog d(patient(), visit_row(other));
    ASSERT_EQ(d.template_combo->count(), 1);
    // With Ibuprofen typed first and the template holding Amoxicillin and Chlorhexidine, the saved
    // order must be typed line, then the template's two in their own order.
    set_line(d, 0, three[1]);
    button(&d, "Apply")->click();
    button(&d, "Save")->click();
    // The template's lines follow what was written.
    EXPECT_EQ(database::get_prescription_lines(other), (PrescriptionLines{three[1], three[0], three[2]}));
}

// Paracetamol stands in two saved prescriptions and Zinc in one, so Paracetamol comes first
// although Zinc was stored before it. A medicine used twice is still offered once.
TEST_F(DocumentsUiTest, MedicineCellsCompleteFromMedicinesUsedBeforeMostUsedFirst) {
    const qint64 other = database::save_workdone(WorkDone{.patient_id = pid, .work_date = "2024-05-27"});
    database::save_prescription_lines(other, {{"Zinc", "", "", ""}, {"Paracetamol", "", "", ""}});
    database::save_prescription_lines(visit, {{"Paracetamol", "", "", ""}});
    PrescriptionDialog d(patient(), visit_row(visit));
    d.show();
    // Row 0 holds the stored Paracetamol, so the cell opened is the one in the blank row. The line
    // edit searched for next exists only while a cell is being edited.
    d.lines_table->editItem(d.lines_table->item(1, 0));
    auto* editor = d.lines_table->findChild<QLineEdit*>();
    ASSERT_TRUE(editor && editor->completer());
    QStringList offered;
    // This is the completer's source model, with all its entries; its completionModel would hold
    // just those that match the text typed so far.
    QAbstractItemModel* model = editor->completer()->model();
    for (int r = 0; r < model->rowCount(); ++r) offered << model->index(r, 0).data().toString();
    EXPECT_EQ(offered, (QStringList{"Paracetamol", "Zinc"}));
}

TEST_F(DocumentsUiTest, SaveAsPdfWritesOnePageWithTheLetterheadPatientAndMedicines) {
    PrescriptionDialog d(patient(), visit_row(visit));
    for (int r = 0; r < 3; ++r) set_line(d, r, three[std::size_t(r)]);
    const QString pdf = file("prescription.pdf");
    // The path is queued as the person's choice in the save dialog that the click opens.
    dialogs::testing::queue_file(pdf);
    button(&d, "Save as PDF\u2026")->click();
    // Written on a worker; the dialog says so once the file is complete.
    EXPECT_EVENTUALLY_EQ(d.lbl_status->text(), "Saved as " + QDir::toNativeSeparators(pdf));
    EXPECT_TRUE(messages().isEmpty()) << messages().join("\n").toStdString();
    ASSERT_FALSE(shown().empty());
    // For a save dialog the recorded text is the proposed path. Its folder differs between
    // machines, so only the file name at the end is compared.
    EXPECT_TRUE(shown()[0].text.endsWith("Prescription 0001 20-05-2024.pdf"))
        << shown()[0].text.toStdString();
    EXPECT_EQ(database::get_prescription_lines(visit), three);  // saved first
    EXPECT_EQ(pdf_pages(pdf), 1);
    const QString text = pdf_text(pdf);
    // The three medicines are looked for beside the clinic, the patient and the doctor, so a body
    // that was cut to fit the single page would be noticed.
    for (const char* part : {"Smile Dental Clinic", "Asha Rao", "Amoxicillin 500 mg", "Ibuprofen 400 mg",
                             "Chlorhexidine mouthwash", "Dr. Niran Kodali"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in: " << text.toStdString();

    // Printing goes through the preview; printed to a file it is the same one page.
    const QString printed = file("printed.pdf");
    dialogs::testing::queue_print_to_file(printed);
    button(&d, "Print\u2026")->click();
    EXPECT_EQ(pdf_pages(printed), 1);
    EXPECT_TRUE(pdf_text(printed).contains("Chlorhexidine mouthwash"));
}

TEST_F(DocumentsUiTest, ReceiptPreviewAndPdfWithTheLetterheadExtras) {
    // The balance is the patient's whole balance, over every visit.
    database::save_workdone(WorkDone{.patient_id = pid, .work_date = "2024-05-27", .fees = 500});
    ReceiptDialog d(patient(), visit_row(visit));
    // This visit leaves 123456 - 100000 = 23456 unpaid and the second adds 500, which makes
    // 23,956.
    EXPECT_TRUE(d.preview->toPlainText().contains("Balance due: \u20B9 23,956"))
        << d.preview->toPlainText().toStdString();
    // With no registration number set, its label has to be left out too, not printed with nothing
    // after it.
    EXPECT_FALSE(d.preview->toPlainText().contains("Reg. No."));

    dialogs::testing::set_dialog_handler([](QDialog& dialog) {
        // The cast to a reference throws if some other dialog opens, so the handler cannot fill in
        // the wrong one unnoticed.
        auto& letterhead = dynamic_cast<LetterheadDialog&>(dialog);
        letterhead.f_qualification->setText("BDS, MDS");
        letterhead.f_reg_no->setText("A-12345");
        letterhead._save();
        // Hands back the result the dialog has after _save, in place of what exec would return, so
        // the receipt acts on the real outcome.
        return dialog.result();
    });
    button(&d, "Letterhead\u2026")->click();
    // The receipt was open all along, so its preview has to be rebuilt once the letterhead has
    // been saved.
    EXPECT_TRUE(d.preview->toPlainText().contains("Reg. No. A-12345"));
    EXPECT_EQ(config::get_text("doctor_qualification"), "BDS, MDS");

    const QString pdf = file("receipt.pdf");
    dialogs::testing::queue_file(pdf);
    button(&d, "Save as PDF\u2026")->click();
    // Checked right after the click, while the save dialog is the latest entry in the log.
    EXPECT_TRUE(shown().back().text.endsWith("Receipt 0001 20-05-2024.pdf"));
    EXPECT_EVENTUALLY_EQ(d.lbl_status->text(), "Saved as " + QDir::toNativeSeparators(pdf));
    EXPECT_EQ(pdf_pages(pdf), 1);
    const QString text = pdf_text(pdf);
    // The words come from the 100000 paid and the figure from the 123456 charged, so mixing up the
    // two amounts fails the test.
    for (const char* part : {"Smile Dental Clinic", "Reg. No. A-12345", "Receipt No: 1", "Asha Rao",
                             "Rupees One Lakh Only", "1,23,456"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in: " << text.toStdString();
}

// The chosen path lies in a folder that was not created. The write fails on the worker, after the
// click has returned, so the message has to be waited for and not read at once.
TEST_F(DocumentsUiTest, APdfThatCannotBeWrittenSaysWhereAndWhy) {
    ReceiptDialog d(patient(), visit_row(visit));
    const QString pdf = file("missing/receipt.pdf");
    dialogs::testing::queue_file(pdf);
    button(&d, "Save as PDF\u2026")->click();
    EXPECT_EVENTUALLY_EQ(messages().size(), 1);
    EXPECT_EQ(d.lbl_status->text(), "");
    // The text after the colon is the reason and is left open, as its wording varies between
    // systems.
    EXPECT_TRUE(
        messages()[0].startsWith("warning|Error|Cannot write " + QDir::toNativeSeparators(pdf) + ": "))
        << messages()[0].toStdString();
    EXPECT_FALSE(QFile::exists(pdf));

    // Cancelling the file dialog writes nothing and says nothing.
    dialogs::testing::clear();
    // No file is queued this time, which counts as cancelling the dialog.
    button(&d, "Save as PDF\u2026")->click();
    EXPECT_TRUE(messages().isEmpty());
}

// The closing brace destroys the dialog straight after the click, possibly before the worker is
// done. The file must be finished all the same, and the end of the write must not need the dialog.
TEST_F(DocumentsUiTest, APdfStillBeingWrittenWhenTheDialogClosesIsCompleted) {
    const QString pdf = file("receipt.pdf");
    {
        ReceiptDialog d(patient(), visit_row(visit));
        dialogs::testing::queue_file(pdf);
        button(&d, "Save as PDF\u2026")->click();
    }
    // Waits until the worker has finished; without this the page count could be taken from a
    // half-written file.
    document_output::wait_for_writes();
    // Delivers what the worker may have posted to this thread, so a message raised late would
    // still be in the list checked below.
    QCoreApplication::processEvents();
    EXPECT_EQ(pdf_pages(pdf), 1);
    EXPECT_TRUE(messages().isEmpty());
}

// Builds the document without a dialog and gives it 60 medicines, more than a page of either paper
// holds, to check how the body runs on and where the signature goes.
TEST_F(DocumentsUiTest, ALongPrescriptionRunsOnAndSignsTheLastPage) {
    PrescriptionLines many;
    for (int i = 1; i <= 60; ++i) many.push_back({QStringLiteral("Medicine %1").arg(i), "1 tab", "OD", "5"});
    const auto doc = documents::prescription(
        documents::Letterhead{.clinic_name = "Smile Dental Clinic", .doctor_name = "Dr. Niran Kodali"},
        patient(), visit_row(visit), many, QDate::currentDate());
    for (const auto paper : {document_output::Paper::A4, document_output::Paper::A5}) {
        // Both papers use the same name, so the A5 round overwrites the A4 file, which has been
        // checked by then.
        const QString pdf = file("long.pdf");
        document_output::write_pdf(doc, paper, pdf);
        const int pages = pdf_pages(pdf);
        ASSERT_GE(pages, 2);
        // The options -f and -l set the first and last page to extract, here the same one, and "-"
        // sends the text to standard output.
        const QString last =
            poppler("pdftotext", {"-f", QString::number(pages), "-l", QString::number(pages), pdf, "-"});
        const QString first = poppler("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
        // The signature line, with the doctor's name under it, is on the last page only.
        EXPECT_TRUE(first.contains("Medicine 1 ") || first.contains("Medicine 1\n")) << first.toStdString();
        // Five underscores in a row stand for the signature line, which no medicine's text
        // contains.
        EXPECT_FALSE(first.contains("_____")) << first.toStdString();
        EXPECT_TRUE(last.contains("Medicine 60")) << last.toStdString();
        // The pattern takes five or more underscores, then any white space including a line break,
        // then the doctor's name, so the name must come directly after the line.
        EXPECT_TRUE(last.contains(QRegularExpression("_____+\\s+Dr. Niran Kodali"))) << last.toStdString();
    }
}

// Corrects the visit twice, first its date and then the money paid; only the second may mark the
// receipt as corrected. The names in Devanagari and Kannada have to come out of the PDF as the
// same text that went in.
TEST_F(DocumentsUiTest, AReprintAfterACorrectionSaysSoAndIndianScriptsReachThePdf) {
    // Saving with the id set changes the existing patient, so the visit stays attached to the
    // renamed record.
    database::save_patient(Patient{.id = pid, .opd_no = "0001", .name = "आशा राव", .sex = "Female"});
    database::correct_workdone(visit, {.work_date = "2024-05-21"});
    {
        ReceiptDialog d(patient(), visit_row(visit));
        EXPECT_FALSE(d.preview->toPlainText().contains("Corrected on")) << "the date is no money";
    }
    database::correct_workdone(visit, {.paid = 90000});
    config::set_value("doctor_name", "Dr. ನಯನ");
    // A new dialog is built because the row handed to the earlier one was read before the payment
    // was corrected.
    ReceiptDialog d(patient(), visit_row(visit));
    const QString pdf = file("receipt.pdf");
    dialogs::testing::queue_file(pdf);
    button(&d, "Save as PDF\u2026")->click();
    EXPECT_EVENTUALLY_EQ(d.lbl_status->text(), "Saved as " + QDir::toNativeSeparators(pdf));
    const QString text = pdf_text(pdf);
    // The receipt number is the visit's id. The line also carries the new date, so the first
    // correction counts even though it was not announced.
    const QString corrected = "Receipt No: " + QString::number(visit) + " Corrected on " +
                              QDate::currentDate().toString("dd-MM-yyyy") + " Date: 21-05-2024";
    for (const QString& part : {corrected, QStringLiteral("आशा राव"), QStringLiteral("Dr. ನಯನ"),
                                QStringLiteral("Balance due: \u20B9 33,456")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in: " << text.toStdString();
}

// By default a paragraph that starts with an Arabic letter is laid out from right to left, which
// would reverse the columns. The samples start in Arabic with Latin parts after it, are Arabic but
// for the days, and start in Latin with an Arabic dosage.
TEST_F(DocumentsUiTest, EachPrescriptionLineKeepsItsColumnOrderWhateverScriptItStartsWith) {
    const PrescriptionLines lines{
        {"دواء", "1 tab", "BD", "5"}, {"دواء", "قرص", "مرتين", "5"}, {"Amoxicillin", "حبة", "TDS", "3"}};
    const auto doc = documents::prescription({}, patient(), visit_row(visit), lines, QDate::currentDate());
    QTextDocument laid;
    laid.setHtml(doc.body);
    // The width is ample for these short lines, so none should wrap; the check for a single line
    // below relies on it.
    laid.setTextWidth(700);
    laid.documentLayout()->documentSize();  // lays it out
    for (const PrescriptionLine& line : lines) {
        const QString text = documents::line_text(line);
        // The block that holds the line, and where each part of it is drawn.
        QTextBlock block = laid.begin();
        // U+200E is the invisible left-to-right mark. It is removed from the block's text before
        // comparing, since line_text gives the line without it.
        for (QTextBlock b = laid.begin(); b.isValid(); b = b.next())
            if (QString(b.text()).remove(QChar(0x200E)) == text) block = b;
        // If no block matched, block is still the first one in the document; stopping here keeps
        // the positions below from being measured on the wrong text.
        ASSERT_EQ(QString(block.text()).remove(QChar(0x200E)), text);
        const QTextLayout* layout = block.layout();
        ASSERT_EQ(layout->lineCount(), 1);
        const QTextLine row = layout->lineAt(0);
        // Starts left of anything drawn, so the first part passes whatever its position.
        double right_of_previous = -1;
        int from = 0;
        for (const QString& part : text.split(QStringLiteral(" \u2014 "))) {
            // The search goes on from the end of the previous part, so a short text such as "5" is
            // not found inside an earlier column. Positions count the invisible marks, as the
            // layout does.
            const int start = block.text().indexOf(part, from);
            ASSERT_GE(start, 0);
            from = start + part.size();
            double left = 1e9;
            double right = -1;
            // The loop includes the position after the last character, to take in both edges of
            // the part. In Arabic text x falls as the position rises, so the edges are the
            // smallest and largest x, not the first and last.
            for (int pos = start; pos <= from; ++pos) {
                left = std::min(left, row.cursorToX(pos));
                right = std::max(right, row.cursorToX(pos));
            }
            // Half a unit of overlap is allowed for rounding. Columns in reverse order miss by far
            // more, as the next part would then end where the previous one begins.
            EXPECT_GE(left + 0.5, right_of_previous) << part.toStdString() << " of " << text.toStdString();
            right_of_previous = right;
        }
    }
}
