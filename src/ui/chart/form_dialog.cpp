/*
 * Lays out the frame of a tooth dialog and hands back the form, to which the caller adds its own
 * rows.
 */
#include "ui/chart/form_dialog.h"

#include "ui/actions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace form_dialog {

QFormLayout* build(QDialog* dialog, int min_width, const QString& teeth, std::function<void()> on_ok) {
    dialog->setMinimumWidth(min_width);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tooth:"), new QLabel(teeth));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* root = new QVBoxLayout(dialog);
    root->addLayout(form);
    root->addWidget(buttons);
    // OK is not tied to accept(): on_ok must call it, so a failed check can leave the dialog open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog,
                     actions::guarded(dialog, std::move(on_ok)));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return form;
}

}  // namespace form_dialog
