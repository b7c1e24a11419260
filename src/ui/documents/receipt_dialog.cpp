/*
 * Composes one visit's receipt as a document, shows it in a preview and hands the same document to
 * the printer or a PDF. The constructor reads the balance and the last correction once, before any
 * widget exists. _refresh builds _document from them and the current letterhead, and _print and
 * _save_pdf take _document as it stands, so a change to what the receipt shows must go through
 * _refresh before it is output.
 */
#include "ui/documents/receipt_dialog.h"

#include "core/documents/document_settings.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "ui/actions.h"
#include "ui/documents/document_controls.h"
#include "ui/documents/document_output.h"
#include "ui/staff/access_lines.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <utility>

ReceiptDialog::ReceiptDialog(const Row& patient, const Row& visit, QWidget* parent)
    : QDialog(parent), _patient(patient), _visit(visit) {
    setWindowTitle(QStringLiteral("Receipt \u2014 %1, %2")
                       .arg(patient.text(QStringLiteral("name")),
                            documents::display_date(visit.text(QStringLiteral("work_date")))));
    setMinimumSize(640, 600);
    // Plain integers are taken out first, so that the work given to waiting::run holds its own
    // copies and touches no member of the dialog.
    const qint64 patient_id = patient.integer(QStringLiteral("id"));
    const qint64 visit_id = visit.integer(QStringLiteral("id"));
    // The window the desk sees waits while the balance and the last correction are read.
    std::tie(_balance, _corrected_on) =
        waiting::run(parent ? parent : this, waiting::reading(), [patient_id, visit_id] {
            // The order must match the std::tie above: the balance first, then the date, which is
            // optional.
            return std::pair(database::get_patient_summary(patient_id).integer(QStringLiteral("balance")),
                             visit_changes::last_money_correction(visit_id));
        });
    // _refresh writes into the preview that _build_ui creates, so these two calls cannot change
    // places.
    _build_ui();
    _refresh();
}

void ReceiptDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    preview = new QTextBrowser(this);
    // The page as it prints: dark text on white, whatever the desktop's colours.
    preview->setStyleSheet(QStringLiteral("QTextBrowser { background: white; color: black; }"));
    layout->addWidget(preview, 1);

    auto* row = new QHBoxLayout();
    auto* letterhead = new QPushButton(QStringLiteral("Letterhead\u2026"), this);
    row->addWidget(letterhead);
    const auto paper = document_controls::add_paper_and_status(row, this);
    paper_combo = paper.paper;
    lbl_status = paper.status;
    const auto [print, pdf, close] = document_controls::add_output_buttons(row, this);
    layout->addLayout(row);

    connect(letterhead, &QPushButton::clicked, this, actions::guarded(this, [this] { _edit_letterhead(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print(); }));
    connect(pdf, &QPushButton::clicked, this, actions::guarded(this, [this] { _save_pdf(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ReceiptDialog::_refresh() {
    _document =
        documents::receipt(document_settings::letterhead(), _patient, _visit, _balance, _corrected_on);
    preview->setHtml(_document.whole());
}

void ReceiptDialog::_print() {
    access_lines::note(this, _patient.integer(QStringLiteral("id")), QStringLiteral("Printed a receipt"));
    document_output::print_with_preview(_document, document_controls::paper_of(paper_combo), this);
}

void ReceiptDialog::_save_pdf() {
    // The callback must come after save_pdf_as has returned: if it came earlier, its "Saved as"
    // text would be overwritten by "Writing the PDF…" below.
    const QString path = document_output::save_pdf_as(
        _document, document_controls::paper_of(paper_combo),
        documents::file_name(QStringLiteral("Receipt"), _patient, _visit), this,
        [this](const QString& pdf, bool written) {
            // Only a written file gets an access line; after a failed write the status is emptied,
            // so that "Writing the PDF…" does not stay.
            if (written)
                access_lines::note(this, _patient.integer(QStringLiteral("id")),
                                   QStringLiteral("Saved a receipt as PDF"));
            lbl_status->setText(written ? QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(pdf))
                                        : QString());
        });
    if (!path.isEmpty()) lbl_status->setText(QStringLiteral("Writing the PDF\u2026"));
}

void ReceiptDialog::_edit_letterhead() {
    if (document_controls::edit_letterhead(this)) _refresh();
}
