/*
 * Reads the patients who owe into a List, adds up their total and serves the result to a table
 * view. read makes the List, Model::set_list swaps it in under a model reset, and data then picks
 * each cell out of it by row and column. The total line is not stored as a row: the model adds it
 * after the last patient. document renders a List for printing from the same rows.
 */
#include "ui/screens/balances_table.h"

#include "core/dates.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "ui/background.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <utility>

namespace balances {
namespace {

// Counted from 0; it must stay the place of the balance in accounts_html::BALANCE_COLUMNS, or the
// total and the right alignment land in another column.
constexpr int BALANCE_COLUMN = 4;

}  // namespace

background::Jobs& readers() {
    // Made at the first call, which must come after the application object exists: before that,
    // instance() is null.
    static auto* jobs = new background::Jobs(QCoreApplication::instance());
    return *jobs;
}

void wait_for_jobs() {
    readers().wait_for_done();
}

List read(const QDate& day) {
    List list{.display_date = dates::to_dmy(day), .rows = accounts::balances_due()};
    for (const accounts::Owing& patient : list.rows) list.total += patient.balance;
    return list;
}

QString document(const List& list) {
    return accounts_html::render_balances(list.display_date, list.rows);
}

void Model::set_list(std::shared_ptr<const List> list) {
    beginResetModel();
    // The old list is held past the reset, so its last reference can be dropped by the worker's
    // lambda below and not here.
    std::shared_ptr<const List> shown_before = std::exchange(list_, std::move(list));
    endResetModel();
    // Freeing a list of 100,000 patients takes longer than a frame: the list
    // shown before goes on a worker (unless a print still holds it).
    if (shown_before)
        readers().run(
            this, [gone = std::move(shown_before)] {}, [] {});
}

int Model::total_row() const {
    // One past the last patient: 3 patients fill rows 0 to 2 and the total is row 3.
    return list_ && !list_->rows.empty() ? static_cast<int>(list_->rows.size()) : -1;
}

int Model::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a cell, and a table has none. An empty list has no
    // total line either.
    if (parent.isValid() || !list_ || list_->rows.empty()) return 0;
    return static_cast<int>(list_->rows.size()) + 1;
}

int Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(accounts_html::BALANCE_COLUMNS.size());
}

QVariant Model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !list_) return {};
    const int column = index.column();
    const bool total = index.row() == total_row();
    switch (role) {
        case Qt::DisplayRole:
            // The total's row lies past the end of `rows`, so a role that reads a patient must
            // rule it out first.
            if (!total)
                return accounts_html::balance_cell(list_->rows[static_cast<std::size_t>(index.row())],
                                                   column);
            if (column == 0)
                return accounts_html::balances_total_label(static_cast<qint64>(list_->rows.size()));
            if (column == BALANCE_COLUMN) return list_->total.grouped();
            return {};
        case Qt::TextAlignmentRole:
            if (column == BALANCE_COLUMN || (total && column == 0))
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (total) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::BackgroundRole:
            // As the printed list's total line.
            if (total) return QBrush(QColor(0xdc, 0xe6, 0xf1));
            return {};
        default:
            return {};
    }
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return accounts_html::BALANCE_COLUMNS.value(section);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == BALANCE_COLUMN)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace balances
