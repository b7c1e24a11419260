/*
 * Lets the user tick visits in a table and composes one receipt from those ticked, anew at each
 * change. The check boxes are the only record of the choice: _ticked reads them back, and the
 * preview, the number and the output all start from it. _print and _save_pdf first ask _number for
 * the set's number and stop when it is empty; only then do they compose the document that goes
 * out. The preview carries a dash instead, so ticking alone asks for no number.
 */
#include "ui/documents/visits_receipt_dialog.h"

#include "core/calendar.h"
#include "core/documents/combined_receipts.h"
#include "core/documents/document_settings.h"
#include "core/money/indian_money.h"
#include "core/store/database.h"
#include "ui/actions.h"
#include "ui/documents/document_controls.h"
#include "ui/documents/document_output.h"
#include "ui/staff/access_lines.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString TITLE = QStringLiteral("Receipt");

}  // namespace

VisitsReceiptDialog::VisitsReceiptDialog(const Row& patient, const std::vector<Row>& visits,
                                         const std::vector<qint64>& ticked, QWidget* parent)
    : QDialog(parent), _patient(patient), _visits(visits) {
    setWindowTitle(
        QStringLiteral("Receipt of Several Visits \u2014 %1").arg(patient.text(QStringLiteral("name"))));
    resize(900, 640);
    const qint64 patient_id = patient.integer(QStringLiteral("id"));
    // Read once and passed unchanged to every composition, whichever visits are ticked.
    _balance = waiting::run(parent ? parent : this, waiting::reading(), [patient_id] {
        return database::get_patient_summary(patient_id).integer(QStringLiteral("balance"));
    });

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    table = new QTableWidget(static_cast<int>(_visits.size()), 4, splitter);
    table->setAccessibleName(QStringLiteral("Visits on the receipt"));
    table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Treatment"),
                                      QStringLiteral("Fees"), QStringLiteral("Paid")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->setColumnWidth(0, 110);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(2, 70);
    table->setColumnWidth(3, 70);
    // itemChanged is connected only after this loop. Connected earlier, each cell set here would
    // run _refresh while preview and lbl_status are still null.
    for (int r = 0; r < table->rowCount(); ++r) {
        // Table row r stands for _visits[r], and _ticked relies on it, so the table must not be
        // sorted or lose rows by itself.
        const Row& v = _visits[static_cast<std::size_t>(r)];
        const qint64 id = v.integer(QStringLiteral("id"));
        auto* date = new QTableWidgetItem(documents::display_date(v.text(QStringLiteral("work_date"))));
        date->setFlags(date->flags() | Qt::ItemIsUserCheckable);
        // With ticked holding 7 and 9, visit 9 starts checked and visit 8 does not; an id that
        // matches no visit has no effect.
        date->setCheckState(std::find(ticked.begin(), ticked.end(), id) != ticked.end() ? Qt::Checked
                                                                                        : Qt::Unchecked);
        date->setData(Qt::UserRole, id);
        table->setItem(r, 0, date);
        const QString cells[] = {v.text(QStringLiteral("notes")),
                                 indian_money::grouped(v.integer(QStringLiteral("fees"))),
                                 indian_money::grouped(v.integer(QStringLiteral("paid")))};
        for (int c = 1; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c - 1]);
            // The tooltip holds the whole text, since a long note is cut off by its column.
            item->setToolTip(cells[c - 1]);
            table->setItem(r, c, item);
        }
    }
    preview = new QTextBrowser(splitter);
    preview->setStyleSheet(QStringLiteral("QTextBrowser { background: white; color: black; }"));
    // Both widgets already have the splitter as parent; adding them in this order fixes the table
    // on the left and the preview on the right.
    splitter->addWidget(table);
    splitter->addWidget(preview);
    // Together these make the 900 pixels of the resize above, and they follow the order of the
    // widgets.
    splitter->setSizes({380, 520});
    layout->addWidget(splitter, 1);

    auto* row = new QHBoxLayout;
    const auto paper = document_controls::add_paper_and_status(row, this);
    paper_combo = paper.paper;
    lbl_status = paper.status;
    const auto [print, pdf, close] = document_controls::add_output_buttons(row, this);
    layout->addLayout(row);

    // A space on a row ticks it, as a click on its box does.
    connect(table, &QTableWidget::itemChanged, this, actions::guarded(this, [this] { _refresh(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print(); }));
    connect(pdf, &QPushButton::clicked, this, actions::guarded(this, [this] { _save_pdf(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    table->setFocus();
    // The boxes were set before the signal was connected, so the first receipt has to be composed
    // by hand.
    _refresh();
}

std::vector<Row> VisitsReceiptDialog::_ticked() const {
    std::vector<Row> out;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->checkState() == Qt::Checked)
            out.push_back(_visits[static_cast<std::size_t>(r)]);
    return out;
}

// The letterhead and today's date are fetched at each call, so the printed receipt can take up a
// change made since the preview was last composed.
documents::Document VisitsReceiptDialog::_document(const QString& number) const {
    return documents::receipt_of_visits(document_settings::letterhead(), _patient, _ticked(), number,
                                        calendar::today(), _balance);
}

void VisitsReceiptDialog::_refresh() {
    preview->setHtml(_document(QStringLiteral("\u2014")).whole());
    lbl_status->setText(QStringLiteral("%1 visits ticked").arg(_ticked().size()));
}

QString VisitsReceiptDialog::_number() {
    std::vector<qint64> ids;
    for (const Row& v : _ticked()) ids.push_back(v.integer(QStringLiteral("id")));
    // No number is asked for here; the empty string tells both callers to stop.
    if (ids.size() < 2) {
        dialogs::information(this, TITLE, QStringLiteral("Tick two visits or more for one receipt."));
        return {};
    }
    const qint64 patient_id = _patient.integer(QStringLiteral("id"));
    return waiting::run(this, waiting::saving(),
                        [patient_id, ids] { return combined_receipts::number_for(patient_id, ids); });
}

void VisitsReceiptDialog::_print() {
    const QString number = _number();
    if (number.isEmpty()) return;
    access_lines::note(this, _patient.integer(QStringLiteral("id")), QStringLiteral("Printed a receipt"));
    document_output::print_with_preview(_document(number), document_controls::paper_of(paper_combo), this);
}

void VisitsReceiptDialog::_save_pdf() {
    // The number comes first because it appears both in the document and in the file name.
    const QString number = _number();
    if (number.isEmpty()) return;
    const QString path = document_output::save_pdf_as(
        _document(number), document_controls::paper_of(paper_combo),
        QStringLiteral("Receipt %1 %2.pdf").arg(number, _patient.text(QStringLiteral("opd_no"))).simplified(),
        this, [this](const QString& pdf, bool written) {
            if (written)
                access_lines::note(this, _patient.integer(QStringLiteral("id")),
                                   QStringLiteral("Saved a receipt as PDF"));
            lbl_status->setText(written ? QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(pdf))
                                        : QString());
        });
    // An empty path means that no writing is awaited, so the status keeps its text; otherwise the
    // callback above replaces this one.
    if (!path.isEmpty()) lbl_status->setText(QStringLiteral("Writing the PDF\u2026"));
}
