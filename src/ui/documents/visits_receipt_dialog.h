#pragma once
// One receipt for several visits of a patient: the patient's visits with a
// tick each (those selected in the patient file ticked at first), the receipt
// as it prints, and its number given when it is first printed or saved.

#include "core/documents/documents.h"
#include "core/store/row.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;
class QTextBrowser;

class VisitsReceiptDialog : public QDialog {
    Q_OBJECT
public:
    // `visits` are rows of get_workdone; those in `ticked` start ticked.
    VisitsReceiptDialog(const Row& patient, const std::vector<Row>& visits, const std::vector<qint64>& ticked,
                        QWidget* parent = nullptr);

    // The ticked visits, in the table's order.
    std::vector<Row> _ticked() const;
    // The receipt with this number ("C12"; "—" before it has one).
    documents::Document _document(const QString& number) const;
    void _refresh();
    void _print();
    void _save_pdf();

    QTableWidget* table = nullptr;
    QTextBrowser* preview = nullptr;
    QComboBox* paper_combo = nullptr;
    QLabel* lbl_status = nullptr;
    // The number of the ticked set (given now if new); empty (after saying why) for fewer than two.
    QString _number();

private:
    Row _patient;
    std::vector<Row> _visits;
    qint64 _balance = 0;
};
