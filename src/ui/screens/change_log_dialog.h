#pragma once
// The change log of corrected and deleted visits over a range of days, newest
// first; changes to visits of other days stand out in bold.

#include "core/store/row.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>
#include <vector>

class QComboBox;
class QDateEdit;
class QTableView;
class QTextBrowser;

namespace change_log {

// One line as the table shows it.
struct ShownLine {
    QStringList cells;  // in the order of COLUMNS
    bool other_day = false;
};

extern const QStringList COLUMNS;

// For tests and benchmarks: waits until no reading of the log runs.
void wait_for_jobs();

// The lines of the log as a table model; filled once per "Show".
class Model : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // COLUMNS unless set (with sign-in on, "By" follows "When").
    void set_columns(QStringList columns);
    void set_lines(std::vector<ShownLine> lines);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList columns_ = COLUMNS;
    std::vector<ShownLine> lines_;
};

}  // namespace change_log

class ChangeLogDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on this month's lines so far; they arrive from a worker.
    explicit ChangeLogDialog(QWidget* parent = nullptr);

    QDateEdit* from_date = nullptr;
    QDateEdit* to_date = nullptr;
    // With sign-in on: whose lines are shown (the item's data is the person's id, 0 for everyone).
    QComboBox* by_person = nullptr;
    QTableView* table = nullptr;
    change_log::Model* model = nullptr;

    void _build_ui();
    // Reads the lines of the chosen days on a worker; the last asked for is shown.
    void _show_lines();
    void _print_log();
    // The log's lines last shown, as read.
    const Rows& _lines() const { return _shown; }

Q_SIGNALS:
    // The lines of the last "Show" are in the table.
    void lines_shown();

private:
    quint64 _ticket = 0;
    Rows _shown;
    QString _shown_html;                     // the document of the lines shown, which "Print" prints
    QTextBrowser* _print_browser = nullptr;  // never shown: holds the document that "Print" prints
};
