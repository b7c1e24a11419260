/*
 * Asks which other file a patient's file is to be merged into, and hands back only that file's id.
 * Text typed in the search field refills the table through _search(), which keeps each file's id
 * on the first item of its row; chosen() reads it back from the selected row. The button and the
 * double-click both ask chosen() first, so neither accepts the dialog without a row.
 */
#include "ui/screens/merge_dialog.h"

#include "core/patients/merge.h"
#include "core/store/database.h"
#include "ui/actions.h"
#include "ui/dialog_buttons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

MergeDialog::MergeDialog(qint64 patient_id, const QString& name, QWidget* parent)
    : QDialog(parent), _patient_id(patient_id) {
    setWindowTitle(QStringLiteral("Merge Into"));
    auto* root = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Which file is kept? Everything of %1's file moves there, and this file is closed.")
            .arg(name));
    // The name goes into the sentence as it was registered, so it must not be read as markup.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    root->addWidget(intro);

    auto* find = new QLabel(QStringLiteral("Find:"));
    f_search = new QLineEdit;
    f_search->setPlaceholderText(QStringLiteral("Name or mobile"));
    find->setBuddy(f_search);
    auto* find_row = new QHBoxLayout;
    find_row->addWidget(find);
    find_row->addWidget(f_search, 1);
    root->addLayout(find_row);

    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("OPD"), QStringLiteral("Name"), QStringLiteral("Mobile"), QStringLiteral("Visits")});
    table->setAccessibleName(QStringLiteral("Files"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    root->addWidget(table, 1);

    QPushButton* keep = dialog_buttons::add_accept_and_cancel(this, root, QStringLiteral("Keep This File"));
    const auto accept_chosen = [this] {
        if (chosen()) accept();
    };
    connect(keep, &QPushButton::clicked, this, accept_chosen);
    connect(table, &QTableWidget::cellDoubleClicked, this, accept_chosen);
    connect(f_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { actions::run_guarded(this, [&] { _search(text); }); });
    resize(620, 420);
    // Set after textChanged is connected, so this also runs the first search; an empty name
    // changes nothing and leaves the table empty.
    f_search->setText(name);  // the same person's other file is likeliest under the same name
}

void MergeDialog::_search(const QString& text) {
    const Rows found = database::search_patients(text.trimmed());
    table->setRowCount(0);
    for (const Row& p : found) {
        // The file being merged can turn up in its own search. Rows are numbered by the table's
        // count and not by the result's, so leaving it out makes no gap.
        if (p.integer(QStringLiteral("id")) == _patient_id) continue;
        const int r = table->rowCount();
        table->insertRow(r);
        auto* opd = new QTableWidgetItem(p.text(QStringLiteral("opd_no")));
        opd->setData(Qt::UserRole, p.value(QStringLiteral("id")));
        table->setItem(r, 0, opd);
        table->setItem(r, 1, new QTableWidgetItem(p.text(QStringLiteral("name"))));
        table->setItem(r, 2, new QTableWidgetItem(p.text(QStringLiteral("mobile"))));
        table->setItem(r, 3, new QTableWidgetItem(QString::number(p.integer(QStringLiteral("visits")))));
    }
    // With the first match selected the button works at once; with no match chosen() stays empty
    // and the button does nothing.
    if (table->rowCount() > 0) table->selectRow(0);
}

std::optional<qint64> MergeDialog::chosen() const {
    // Selecting a row selects its four cells, and only the one in column 0 carries the id.
    for (const QTableWidgetItem* item : table->selectedItems())
        if (item->column() == 0) return item->data(Qt::UserRole).toLongLong();
    return std::nullopt;
}
