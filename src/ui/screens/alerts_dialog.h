#pragma once
// Edits a patient's medical alerts: the conditions, another condition in
// words, and the allergies with their reaction and severity; what the medical
// history mentions and the alerts do not hold is offered as ticked
// suggestions. "Save" records them all (with the suggestions ticked), with
// today as the day they were reviewed.

#include "core/alerts/alerts.h"
#include "core/alerts/history_reader.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class AlertsDialog : public QDialog {
    Q_OBJECT
public:
    AlertsDialog(qint64 patient_id, const QString& patient_name, QWidget* parent = nullptr);

    // The allergy table's columns.
    enum Column { SubstanceCol = 0, ReactionCol = 1, SeverityCol = 2 };

    void _build_ui();
    // Shows these alerts in the widgets.
    void _show(const alerts::PatientAlerts& a);
    // The alerts as the widgets hold them; none when an allergy lacks its substance (after saying so).
    std::optional<alerts::PatientAlerts> _entered();
    void _add_allergy();
    void _remove_allergy();
    void _save();

    qint64 _patient_id = 0;
    history_reader::Findings _suggested;  // what the medical history mentions, as read on opening

    std::vector<std::pair<QString, QCheckBox*>> condition_boxes;  // condition key, its box
    QCheckBox* chk_other = nullptr;
    QLineEdit* f_other = nullptr;
    QTableWidget* allergy_table = nullptr;
    QLabel* lbl_reviewed = nullptr;
    // One box per suggestion: the allergies first, then the conditions, in the order of _suggested.
    std::vector<QCheckBox*> suggestion_boxes;
};
