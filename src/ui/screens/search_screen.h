#pragma once
// Page 0: the patient register searched live, and the registration form.

#include "core/store/row.h"
#include "ui/background.h"

#include <QModelIndex>
#include <QString>
#include <QVariant>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTextEdit;

namespace search_screen {

// The list's date: a YYYY-MM-DD value (its first ten characters) as
// DD-MM-YYYY; anything else exactly as stored; null or empty as "".
QString _fmt_date(const QVariant& value);

}  // namespace search_screen

class SearchScreen : public QWidget {
    Q_OBJECT
public:
    explicit SearchScreen(QWidget* parent = nullptr);

    void load_patients();
    // Whether a search sent to the clinic server has not answered yet (for tests).
    bool _searching() const { return _search.pending(); }

    // Private by convention; public so tests can drive them.
    void _build_ui();
    void _fill_table(const Rows& rows);
    void _open_patient(const QModelIndex& index);
    void _on_dob_changed();
    void _on_age_changed();
    void _pick_photo();
    void _save_new_patient();
    void _clear_form();

    QLineEdit* search_input = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* f_name = nullptr;
    QLineEdit* f_dob = nullptr;
    QLineEdit* f_age = nullptr;
    QComboBox* f_sex = nullptr;
    QLineEdit* f_mobile = nullptr;
    QTextEdit* f_address = nullptr;
    QTextEdit* f_history = nullptr;
    QLabel* photo_label = nullptr;
    // Full path of the photo chosen with "Add Photo"; null when none is chosen.
    QString _selected_photo_path;
    // The latest search sent to the clinic server: older answers are dropped.
    background::Latest _search;
};
