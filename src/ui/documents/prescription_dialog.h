#pragma once
// Writes the prescription of one visit: its lines in a table, templates,
// storing, printing and saving as PDF on the clinic's letterhead.

#include "core/alerts/alerts.h"
#include "core/alerts/allowances.h"
#include "core/alerts/drug_index.h"
#include "core/alerts/history_reader.h"
#include "core/alerts/medicine_names.h"
#include "core/alerts/prescription_check.h"
#include "core/documents/documents.h"
#include "core/documents/prescriptions.h"
#include "core/store/row.h"

#include <QDialog>
#include <memory>
#include <vector>

class AlertStrip;
class QComboBox;
class QLabel;
class QTableWidget;

class PrescriptionDialog : public QDialog {
    Q_OBJECT
public:
    // `patient` is a row of get_patient, `visit` one of get_workdone.
    PrescriptionDialog(const Row& patient, const Row& visit, QWidget* parent = nullptr);

    // The table's columns.
    enum Column { MedicineCol = 0, DosageCol = 1, FrequencyCol = 2, DaysCol = 3 };

    // Asks about unsaved changes before the dialog closes (Close, Escape, the title bar).
    void reject() override;

    void _build_ui(const QStringList& medicines);
    // Fills the table with the given lines and one empty line for more.
    void _fill(const PrescriptionLines& lines);
    void _add_line();
    void _remove_line();
    void _apply_template();
    void _save_as_template();
    void _reload_templates();
    // Stores the table's lines as the visit's lines.
    void _save();
    void _print();
    void _save_pdf();
    void _edit_letterhead();
    // The table's lines, trimmed, without blank ones.
    PrescriptionLines _table_lines() const;
    // Whether the table differs from what is stored.
    bool _unsaved() const;
    documents::Document _document() const;
    // Asks about the line's medicine when its check finds something (an
    // allergy, a cross-reaction, a condition's caution) and the same question
    // was not allowed for the same medicine before; "No" clears the line. True
    // when the line stays.
    bool _allow_line(int row);
    // Reads the patient's alerts, the medical history's findings and the
    // clinic's medicine names, and shows them. When the alerts differ from
    // those read before, every line is asked about again.
    void _load_alerts();
    // Shows these alerts and medicine names as _load_alerts does once it has read them.
    void _show_alerts(const alerts::PatientAlerts& alerts, const std::vector<medicine_names::Entry>& names);
    void _edit_medicine_names();
    // Asks about every line from row `from` on, as "Save" does for all of them.
    void _check_allergies(int from = 0);

    Row _patient;
    Row _visit;
    qint64 _visit_id = 0;
    PrescriptionLines _stored;  // the visit's lines as last read or saved
    alerts::PatientAlerts _alerts;
    history_reader::Findings _history;  // what the medical history adds to the alerts
    std::unique_ptr<drug_index::Index> _index;
    std::unique_ptr<prescription_check::Checker> _checker;
    std::vector<allowances::Allowance> _allowed;  // stored with the lines, or answered "Yes" here
    std::vector<allowances::Given> _given;        // answered "Yes" here, stored with the next save
    bool _asking = false;                         // a question is on screen

    AlertStrip* alert_strip = nullptr;
    QLabel* lbl_history = nullptr;  // the medical history's text
    QTableWidget* lines_table = nullptr;
    QComboBox* template_combo = nullptr;
    QComboBox* paper_combo = nullptr;
    QLabel* lbl_status = nullptr;
};
