#pragma once
// Edits the clinic's price list (procedures and their fees) and the days a
// printed estimate holds; both are stored only when the user saves them.

#include <QDialog>

class QSpinBox;
class QTableWidget;

class PriceListDialog : public QDialog {
    Q_OBJECT
public:
    explicit PriceListDialog(QWidget* parent = nullptr);

    void _build_ui();
    void _add_row();
    void _remove_row();
    void _save();

    QTableWidget* table = nullptr;
    QSpinBox* valid_days = nullptr;
};
