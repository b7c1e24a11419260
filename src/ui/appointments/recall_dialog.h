#pragma once
// "Recall List": the patients due for a check-up in a range of days, to be
// reached by WhatsApp, counted as contacted, booked, or printed as a call list.

#include "core/appointments/recalls.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDialog>
#include <vector>

class QDateEdit;
namespace background {
class Jobs;
}
class QTableView;
class QTextBrowser;

namespace recall_list {

// The table's rows, as the dialog shows them.
class Model : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void set_rows(std::vector<recalls::Due> rows);
    const std::vector<recalls::Due>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<recalls::Due> rows_;
};

}  // namespace recall_list

class RecallDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecallDialog(QWidget* parent = nullptr);

    // Private by convention; public so tests can drive them.
    // Reads the list for the days chosen on a worker and shows it when it is read.
    void _show_list();
    // True while a list is being read.
    bool _busy() const;
    void _whatsapp();
    void _mark_contacted();
    void _book();
    void _print_list();
    // The selected row's patient; none (after saying so) when no row is selected.
    const recalls::Due* _selected(const QString& title);

    QDateEdit* from_date = nullptr;
    QDateEdit* to_date = nullptr;
    QTableView* table = nullptr;
    recall_list::Model* model = nullptr;

private:
    void _build_ui();
    QTextBrowser* _print_browser = nullptr;
    QDate _shown_from, _shown_to;  // the range of the rows shown
    quint64 _ticket = 0;           // the last list asked for; an earlier one is dropped
    background::Jobs* _jobs = nullptr;

Q_SIGNALS:
    // The list asked for last is shown.
    void list_shown();
};
