/*
 * Fills a read-only table once from keys::all(), one row for each key in that list's order, and
 * keeps the row heights fitted to the wrapped text.
 */
#include "ui/keyboard_help.h"

#include "ui/keys.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

KeyboardHelpDialog::KeyboardHelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    resize(760, 600);
    auto* layout = new QVBoxLayout(this);
    const std::vector<keys::Key>& all = keys::all();
    table = new QTableWidget(static_cast<int>(all.size()), 3, this);
    table->setAccessibleName(QStringLiteral("Keyboard Shortcuts"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Where"), QStringLiteral("Key"), QStringLiteral("Does")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->setColumnWidth(0, 140);
    table->setColumnWidth(1, 180);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < static_cast<int>(all.size()); ++r) {
        const keys::Key& k = all[static_cast<std::size_t>(r)];
        const QString cells[] = {k.place, k.key, k.what};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The whole text stays readable here even where a narrow column cuts it.
            item->setToolTip(cells[c]);
            table->setItem(r, c, item);
        }
    }
    table->setWordWrap(true);
    table->resizeRowsToContents();
    // A narrower column wraps its text onto more lines, so the heights are worked out again at
    // each change of width; resizing the dialog counts too, as it changes the stretched last
    // column.
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
            &QTableWidget::resizeRowsToContents);
    layout->addWidget(table, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // As the default button, Close answers Enter although the focus starts in the table.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    table->setFocus();
}
