#pragma once
// The balances due as a table: a row per patient who owes, largest balance
// first, then the total line. The list is read on a worker and shown whole;
// the view paints only the rows in sight, so a register where everyone owes
// appears as quickly as one where few do.

#include "core/money/accounts.h"
#include "core/money/total.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <memory>
#include <vector>

namespace background {
class Jobs;
}

namespace balances {

// The workers that read the balances: a long reading never waits behind a
// report's layout, and closing the dialog does not wait for it.
background::Jobs& readers();
// For tests and benchmarks: waits until no reading of the balances runs.
void wait_for_jobs();

// One reading of the balances: the day it was drawn up, the patients of
// accounts::balances_due and their total.
struct List {
    QString display_date;  // DD-MM-YYYY
    std::vector<accounts::Owing> rows;
    money::Total total;
};

// The list as of `day`; runs the query (on a worker).
List read(const QDate& day);

// The document that "Print" prints: the list as the other reports print.
QString document(const List& list);

// The rows of a list, then (when any owes) the total line: "Total (N
// patients)" over the first four columns and the total under Balance.
class Model : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void set_list(std::shared_ptr<const List> list);
    // The list shown (null before the first).
    const std::shared_ptr<const List>& list() const { return list_; }
    // The row of the total line; -1 when nobody owes.
    int total_row() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const List> list_;
};

}  // namespace balances
