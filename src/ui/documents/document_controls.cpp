/*
 * Supplies the paper combo and the letterhead call; the paper chosen is held by document_output,
 * so a combo made later starts from it.
 */
#include "ui/documents/document_controls.h"

#include "ui/actions.h"
#include "ui/documents/letterhead_dialog.h"

#include <QComboBox>

namespace document_controls {

using document_output::Paper;

QComboBox* paper_combo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItem(QStringLiteral("A4"), int(Paper::A4));
    combo->addItem(QStringLiteral("A5"), int(Paper::A5));
    // Set before the connection below, so showing the remembered paper does not store it again.
    combo->setCurrentIndex(combo->findData(int(document_output::last_paper())));
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                     [combo](int) { document_output::set_last_paper(paper_of(combo)); });
    return combo;
}

Paper paper_of(const QComboBox* combo) {
    // An empty choice reads as 0 and so gives A4.
    return combo->currentData().toInt() == int(Paper::A5) ? Paper::A5 : Paper::A4;
}

bool edit_letterhead(QWidget* parent) {
    LetterheadDialog dialog(parent);
    return dialogs::exec(dialog) == QDialog::Accepted;
}

}  // namespace document_controls
