/*
 * Shows the stored price list in an editable table, with the number of days an estimate stays
 * valid below it. The constructor builds the widgets and then fills them from price_list. Adding,
 * removing and typing change only the table, so Cancel drops them by closing the dialog. _save
 * reads the table back row by row, and writes the list and the days only after every named row's
 * fee has passed.
 */
#include "ui/chart/price_list_dialog.h"

#include "core/chart/price_list.h"
#include "core/money/money_text.h"
#include "ui/actions.h"
#include "ui/staff/role_gate.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column numbers shared by the loading, adding and saving code; they must match the order of the
// header labels.
enum { NameCol = 0, FeeCol = 1 };

}  // namespace

PriceListDialog::PriceListDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Price List"));
    setMinimumSize(520, 560);
    _build_ui();
    const price_list::Procedures list = price_list::procedures();
    table->setRowCount(static_cast<int>(list.size()));
    for (int r = 0; r < table->rowCount(); ++r) {
        const price_list::Procedure& p = list[static_cast<std::size_t>(r)];
        table->setItem(r, NameCol, new QTableWidgetItem(p.name));
        // A procedure without a fee shows an empty cell, not 0, and _save turns an empty cell back
        // into no fee, so the difference survives a load and a save.
        auto* fee = new QTableWidgetItem(p.fee ? QString::number(*p.fee) : QString());
        fee->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, FeeCol, fee);
    }
    valid_days->setValue(price_list::valid_days());
}

void PriceListDialog::_build_ui() {
    auto* root = new QVBoxLayout(this);
    table = new QTableWidget(0, 2, this);
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    table->setHorizontalHeaderLabels({QStringLiteral("Procedure"), QStringLiteral("Fee")});
    table->horizontalHeader()->setSectionResizeMode(NameCol, QHeaderView::Stretch);
    table->setColumnWidth(FeeCol, 110);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAccessibleName(QStringLiteral("Price List"));
    root->addWidget(table, 1);

    auto* rows = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add Procedure"));
    auto* remove = new QPushButton(QStringLiteral("Remove Procedure"));
    rows->addWidget(add);
    rows->addWidget(remove);
    rows->addStretch();
    root->addLayout(rows);

    auto* validity = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Estimates are valid for"));
    valid_days = new QSpinBox;
    valid_days->setRange(1, 3650);
    valid_days->setAccessibleName(QStringLiteral("Days an estimate is valid"));
    label->setBuddy(valid_days);
    validity->addWidget(label);
    validity->addWidget(valid_days);
    validity->addWidget(new QLabel(QStringLiteral("days")));
    validity->addStretch();
    root->addLayout(validity);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("btn_primary"));
    // Makes Enter press Save when no other button in the dialog has the focus.
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    root->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_row(); }));
    connect(remove, &QPushButton::clicked, this, actions::guarded(this, [this] { _remove_row(); }));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    // Only Save is tied to the permission, since the other buttons change nothing outside the
    // table.
    role_gate::gate(save, staff::Operation::change_settings);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PriceListDialog::_add_row() {
    const int row = table->rowCount();
    table->insertRow(row);
    // A new row has no items of its own. They are made here so that editItem has one to open and
    // the fee is aligned like the loaded ones.
    table->setItem(row, NameCol, new QTableWidgetItem);
    auto* fee = new QTableWidgetItem;
    fee->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, FeeCol, fee);
    table->setCurrentCell(row, NameCol);
    // Opens the name cell for typing at once, so the user needn't click into the new row.
    table->editItem(table->item(row, NameCol));
}

void PriceListDialog::_remove_row() {
    const int row = table->currentRow();
    // currentRow is -1 when no cell is current, for example in an empty table, and then nothing is
    // removed.
    if (row >= 0) table->removeRow(row);
}

void PriceListDialog::_save() {
    price_list::Procedures list;
    for (int r = 0; r < table->rowCount(); ++r) {
        // item() returns null for a cell that never had an item, and such a cell is read as empty
        // text.
        const QString name = table->item(r, NameCol) ? table->item(r, NameCol)->text().trimmed() : QString();
        const QString fee_text =
            table->item(r, FeeCol) ? table->item(r, FeeCol)->text().trimmed() : QString();
        // A row without a name is left out even if it has a fee, and that fee isn't checked. An
        // added row that was never filled in therefore doesn't block saving.
        if (name.isEmpty()) continue;
        std::optional<qint64> fee;
        if (!fee_text.isEmpty()) {
            fee = money::read_whole_number(fee_text);
            // "0" is kept as a fee of zero; negative numbers and unreadable text stop the save.
            if (!fee || *fee < 0) {
                dialogs::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("The fee of %1 must be a number.").arg(name));
                // Leaves before anything is stored and keeps the dialog open, so rows already read
                // are not saved on their own.
                return;
            }
        }
        list.push_back({name, fee});
    }
    price_list::save(list);
    price_list::set_valid_days(valid_days->value());
    accept();
}
