/*
 * Builds the closing button row shared by form dialogs and chains widgets into a tab order.
 */
#include "ui/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace dialog_buttons {

QPushButton* add_accept_and_cancel(QDialog* dialog, QBoxLayout* layout, const QString& accept_text) {
    auto* row = new QHBoxLayout();
    // The stretch comes first and takes the spare width, which pushes both buttons to the right.
    row->addStretch();
    auto* accept = new QPushButton(accept_text, dialog);
    accept->setObjectName(QStringLiteral("btn_primary"));
    accept->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    row->addWidget(accept);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return accept;
}

void tab_order(std::initializer_list<QWidget*> widgets) {
    const QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        // Qt links widgets in pairs: for a, b, c this sets a before b, then b before c. An empty
        // or single-item list changes nothing.
        if (previous) QWidget::setTabOrder(const_cast<QWidget*>(previous), w);
        previous = w;
    }
}

}  // namespace dialog_buttons
