#pragma once
// "Medicine Names…": the clinic's own brands and the generics each holds, so
// that the allergy check knows a brand the shipped list does not. Kept in the
// database for every desk; "Save" writes only the entries changed here.

#include "core/alerts/medicine_names.h"

#include <QDialog>
#include <optional>
#include <vector>

class QTableWidget;

class MedicineNamesDialog : public QDialog {
    Q_OBJECT
public:
    explicit MedicineNamesDialog(QWidget* parent = nullptr);

    enum Column { BrandCol = 0, GenericsCol = 1 };

    void _build_ui();
    // Reads the stored names and shows them.
    void _reload();
    void _add();
    void _remove();
    // The entries as the table holds them; none when one lacks its brand or generics (after saying so).
    std::optional<std::vector<medicine_names::Entry>> _entered();
    void _save();

    std::vector<medicine_names::Entry> _shown;  // as last read
    QTableWidget* names_table = nullptr;
};
