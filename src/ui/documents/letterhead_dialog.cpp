/*
 * Shows the letterhead settings in a small form and writes them back on Save. The constructor
 * fills the widgets from document_settings once, so edits live only in the widgets until _save
 * hands all three values over and accepts the dialog. Closing it any other way stores nothing. The
 * Save button is tied to the staff operation for changing settings.
 */
#include "ui/documents/letterhead_dialog.h"

#include "core/documents/document_settings.h"
#include "ui/actions.h"
#include "ui/dialog_buttons.h"
#include "ui/staff/role_gate.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LetterheadDialog::LetterheadDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Letterhead"));
    setMinimumWidth(420);
    _build_ui();
}

void LetterheadDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    const documents::Letterhead head = document_settings::letterhead();
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight);
    form->setSpacing(8);
    f_qualification = new QLineEdit(head.qualification, this);
    f_qualification->setPlaceholderText(QStringLiteral("e.g. BDS, MDS"));
    f_reg_no = new QLineEdit(head.reg_no, this);
    f_reg_no->setPlaceholderText(QStringLiteral("Dental council registration number"));
    form->addRow(QStringLiteral("Qualification:"), f_qualification);
    form->addRow(QStringLiteral("Reg. No.:"), f_reg_no);
    layout->addLayout(form);
    chk_print_conditions = new QCheckBox(QStringLiteral("Print conditions on prescriptions"), this);
    chk_print_conditions->setChecked(document_settings::print_conditions());
    layout->addWidget(chk_print_conditions);

    auto* note =
        new QLabel(QStringLiteral("Clinic name, doctor name, address and contact number are those of "
                                  "File \u203A Setup / Change Folders\u2026"),
                   this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #444; font-size: 13px; padding: 4px 0;"));
    layout->addWidget(note);

    auto* save = dialog_buttons::add_accept_and_cancel(this, layout, QStringLiteral("Save"));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    role_gate::gate(save, staff::Operation::change_settings);
}

void LetterheadDialog::_save() {
    // Both texts go over as typed, without trimming; a field the user has emptied is handed over
    // as empty text, not skipped.
    document_settings::set_letterhead_extras(f_qualification->text(), f_reg_no->text());
    document_settings::set_print_conditions(chk_print_conditions->isChecked());
    // Comes last on purpose: when either store above throws, this is not reached and the dialog
    // stays open with what was typed.
    accept();
}
