/*
 * Builds the controls that document dialogs have in common and runs the letterhead editor. The
 * paper combo starts from the paper remembered by document_output and writes each change back
 * there. The output buttons are returned unconnected, so each dialog decides what they do.
 */
#include "ui/documents/document_controls.h"

#include "ui/actions.h"
#include "ui/documents/letterhead_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace document_controls {

using document_output::Paper;

QComboBox* paper_combo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItem(QStringLiteral("A4"), int(Paper::A4));
    combo->addItem(QStringLiteral("A5"), int(Paper::A5));
    // The signal is connected only after this. The first item added becomes current by itself, so
    // an earlier connection would store A4 and lose a remembered A5.
    combo->setCurrentIndex(combo->findData(int(document_output::last_paper())));
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                     [combo](int) { document_output::set_last_paper(paper_of(combo)); });
    return combo;
}

Paper paper_of(const QComboBox* combo) {
    // Anything other than A5 reads as A4, including a combo with no current item.
    return combo->currentData().toInt() == int(Paper::A5) ? Paper::A5 : Paper::A4;
}

PaperAndStatus add_paper_and_status(QBoxLayout* row, QWidget* parent) {
    row->addWidget(new QLabel(QStringLiteral("Paper:"), parent));
    QComboBox* paper = paper_combo(parent);
    row->addWidget(paper);
    auto* status = new QLabel(parent);
    status->setStyleSheet(QStringLiteral("color: #444;"));
    row->addWidget(status, 1);
    return {paper, status};
}

OutputButtons add_output_buttons(QBoxLayout* row, QWidget* parent) {
    auto* print = new QPushButton(QStringLiteral("Print\u2026"), parent);
    print->setObjectName(QStringLiteral("btn_primary"));
    auto* pdf = new QPushButton(QStringLiteral("Save as PDF\u2026"), parent);
    auto* close = new QPushButton(QStringLiteral("Close"), parent);
    for (QPushButton* b : {print, pdf, close}) row->addWidget(b);
    return {print, pdf, close};
}

bool edit_letterhead(QWidget* parent) {
    LetterheadDialog dialog(parent);
    return dialogs::exec(dialog) == QDialog::Accepted;
}

}  // namespace document_controls
