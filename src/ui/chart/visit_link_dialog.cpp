/*
 * Lists a patient's visits so the user can pick one for a plan line, with the newest on top and
 * already selected. The constructor fills the table and stores each visit's id on its row's date
 * cell. Both ways of accepting, the button and a double click, first ask chosen() for that id, so
 * the dialog is not accepted from here without a row selected. The caller reads chosen()
 * afterwards.
 */
#include "ui/chart/visit_link_dialog.h"

#include "core/dates.h"
#include "core/money/indian_money.h"
#include "ui/dialog_buttons.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A stored visit date as the screens show it.
QString shown_date(const QString& stored) {
    // A date that cannot be read is shown as stored, so the row never loses its text.
    const auto day = dates::read_stored_day(stored);
    return day ? dates::to_dmy(*day) : stored;
}

}  // namespace

VisitLinkDialog::VisitLinkDialog(const QString& line, const Rows& visits, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Link to a Visit"));
    setMinimumWidth(560);
    auto* root = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("Which visit recorded %1?").arg(line));
    // Plain text, so that characters such as "<" in the plan line are shown and not read as
    // markup.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    root->addWidget(question);

    table = new QTableWidget(0, 3, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Clinical Notes"), QStringLiteral("Fees")});
    table->setAccessibleName(QStringLiteral("Visits"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the buttons instead of walking through its cells.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(0, 100);
    table->setColumnWidth(2, 90);
    table->setRowCount(static_cast<int>(visits.size()));
    // get_workdone gives the oldest first; the visit just entered by hand is the likeliest.
    for (int r = 0; r < table->rowCount(); ++r) {
        // Row 0 takes the last visit: with three visits, rows 0, 1 and 2 show visits[2], visits[1]
        // and visits[0].
        const Row& v = visits[visits.size() - 1 - static_cast<std::size_t>(r)];
        auto* date = new QTableWidgetItem(shown_date(v.text(QStringLiteral("work_date"))));
        // chosen() reads the id back from column 0 under this same role; the two must change
        // together.
        date->setData(Qt::UserRole, v.value(QStringLiteral("id")));
        table->setItem(r, 0, date);
        table->setItem(r, 1, new QTableWidgetItem(v.text(QStringLiteral("notes"))));
        auto* fees = new QTableWidgetItem(indian_money::grouped(v.integer(QStringLiteral("fees"))));
        fees->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, 2, fees);
    }
    if (table->rowCount() > 0) table->selectRow(0);
    root->addWidget(table, 1);

    QPushButton* link = dialog_buttons::add_accept_and_cancel(this, root, QStringLiteral("Link"));
    link->setEnabled(table->rowCount() > 0);
    connect(link, &QPushButton::clicked, this, [this] {
        if (chosen()) accept();
    });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] {
        if (chosen()) accept();
    });
    resize(640, 360);
}

std::optional<qint64> VisitLinkDialog::chosen() const {
    const QList<QTableWidgetItem*> picked = table->selectedItems();
    // A selected row yields an item for each column, so the date cell is looked for by its column
    // and not by its place in the list.
    for (const QTableWidgetItem* item : picked)
        if (item->column() == 0) return item->data(Qt::UserRole).toLongLong();
    return std::nullopt;
}
