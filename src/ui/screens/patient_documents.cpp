// The patient file's way to a visit's prescription and receipt: two buttons
// beside "Delete Selected Record" and the same two entries on a visit row's
// context menu.
#include "core/store/database.h"
#include "ui/actions.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/documents/receipt_dialog.h"
#include "ui/documents/visits_receipt_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/staff/role_gate.h"
#include "ui/waiting.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

using namespace patient_screen::columns;

namespace {

// Both serve with an ellipsis as button and menu text, and bare as the title of the message that
// asks for a visit.
const QString PRESCRIPTION = QStringLiteral("Prescription");
const QString RECEIPT = QStringLiteral("Receipt");

}  // namespace

void PatientScreen::_build_document_actions(QHBoxLayout* row) {
    auto* prescription = new QPushButton(PRESCRIPTION + QStringLiteral("\u2026"));
    auto* receipt = new QPushButton(RECEIPT + QStringLiteral("\u2026"));
    connect(prescription, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _open_prescription(); }));
    connect(receipt, &QPushButton::clicked, this, actions::guarded(this, [this] { _open_receipt(); }));
    row->addWidget(prescription);
    row->addWidget(receipt);
    role_gate::gate(prescription, staff::Operation::prescribe);
    role_gate::gate(receipt, staff::Operation::print_receipt);

    work_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(work_table, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { actions::run_guarded(this, [&] { _show_visit_menu(pos); }); });
}

// `pos` is in the viewport's coordinates, as rowAt() takes it and mapToGlobal() converts it; where
// there is no row, no menu opens.
void PatientScreen::_show_visit_menu(const QPoint& pos) {
    const int row = work_table->rowAt(pos.y());
    if (row < 0) return;
    // The two entries work on the table's selection and know nothing of `pos`, so the row has to
    // be selected before they run.
    work_table->selectRow(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("visit_menu"));
    // popup() returns at once, so the menu cannot live on the stack; this attribute frees it when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(PRESCRIPTION + QStringLiteral("\u2026"), this,
                    actions::guarded(this, [this] { _open_prescription(); }));
    menu->addAction(RECEIPT + QStringLiteral("\u2026"), this,
                    actions::guarded(this, [this] { _open_receipt(); }));
    menu->popup(work_table->viewport()->mapToGlobal(pos));
}

namespace {

// The patient and the selected visit as stored now; none (after saying so) when no visit is selected.
// The patient's file and visits as stored, read while the screen waits.
std::pair<std::optional<Row>, Rows> read_file(QWidget* screen, qint64 id) {
    // The id is copied into the callback, and one wait brings both the patient and the visits.
    return waiting::run(screen, waiting::reading(),
                        [id] { return std::pair(database::get_patient(id), database::get_workdone(id)); });
}

// Finds the visit behind the first selected row and reads it again, so the dialogs work on stored
// values and not on the table's cells; the row gives only the id kept in its date item. With no
// row, no id on it or no patient, the user is told. A patient or visit that is no longer found
// ends it without a message.
std::optional<std::pair<Row, Row>> selected(PatientScreen* screen, const QString& title) {
    const QModelIndexList rows = screen->work_table->selectionModel()->selectedRows(DateCol);
    const QTableWidgetItem* date =
        rows.isEmpty() ? nullptr : screen->work_table->item(rows.first().row(), DateCol);
    if (!date || !date->data(Qt::UserRole).isValid() || !screen->_patient_id) {
        dialogs::information(screen, title, QStringLiteral("Select a visit first."));
        return std::nullopt;
    }
    const qint64 visit_id = date->data(Qt::UserRole).toLongLong();
    const auto [patient, visits] = read_file(screen, *screen->_patient_id);
    if (!patient) return std::nullopt;
    for (const Row& visit : visits)
        if (visit.integer(QStringLiteral("id")) == visit_id) return std::pair{*patient, visit};
    return std::nullopt;  // deleted meanwhile; the next refill of the table shows it gone
}

}  // namespace

void PatientScreen::_open_prescription() {
    const auto chosen = selected(this, PRESCRIPTION);
    if (!chosen) return;
    PrescriptionDialog dialog(chosen->first, chosen->second, this);
    dialogs::exec(dialog);
}

// The number of selected rows decides. Two or more go together into one dialog; with one or none
// selected() settles it, including the message when there is none.
void PatientScreen::_open_receipt() {
    // Several visits selected: one receipt for them (visits_receipt_dialog.h).
    if (work_table->selectionModel()->selectedRows(DateCol).size() > 1 && _patient_id) {
        // Collected as ids and not as row numbers, because the visits are read afresh below and a
        // table row says nothing about their place in that list.
        std::vector<qint64> ticked;
        for (const QModelIndex& index : work_table->selectionModel()->selectedRows(DateCol))
            if (const QTableWidgetItem* date = work_table->item(index.row(), DateCol))
                ticked.push_back(date->data(Qt::UserRole).toLongLong());
        const auto [patient, visits] = read_file(this, *_patient_id);
        if (!patient) return;
        // The dialog gets all the patient's visits as stored, with the ticked ids beside them.
        VisitsReceiptDialog dialog(*patient, visits, ticked, this);
        dialogs::exec(dialog);
        return;
    }
    const auto chosen = selected(this, RECEIPT);
    if (!chosen) return;
    ReceiptDialog dialog(chosen->first, chosen->second, this);
    dialogs::exec(dialog);
}
