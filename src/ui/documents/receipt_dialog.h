#pragma once
// Shows the receipt of one visit on the clinic's letterhead, to print or save
// as PDF. Nothing is stored.

#include "core/documents/documents.h"
#include "core/store/row.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QTextBrowser;

class ReceiptDialog : public QDialog {
    Q_OBJECT
public:
    // `patient` is a row of get_patient, `visit` one of get_workdone.
    ReceiptDialog(const Row& patient, const Row& visit, QWidget* parent = nullptr);

    void _build_ui();
    // Composes the receipt anew (after a letterhead change) and shows it.
    void _refresh();
    void _print();
    void _save_pdf();
    void _edit_letterhead();

    Row _patient;
    Row _visit;
    qint64 _balance = 0;
    std::optional<QDate> _corrected_on;  // when the visit's money was last corrected
    documents::Document _document;

    QTextBrowser* preview = nullptr;
    QComboBox* paper_combo = nullptr;
    QLabel* lbl_status = nullptr;
};
