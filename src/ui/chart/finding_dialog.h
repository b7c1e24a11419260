#pragma once
// Records a finding on the picked teeth, or edits one: the finding (one of
// the usual ones or typed), the surfaces it lies on, the date and a note.
// Nothing is stored here; the chart window stores what the dialog gives.

#include "core/chart/findings.h"

#include <QDialog>
#include <QString>
#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

class FindingDialog : public QDialog {
    Q_OBJECT
public:
    // `teeth` in chart order, `surfaces` the letters picked (used when one tooth is picked).
    FindingDialog(const std::vector<int>& teeth, const QString& surfaces, QWidget* parent = nullptr);
    // Editing a stored finding.
    FindingDialog(const Finding& finding, QWidget* parent = nullptr);

    // What was entered, for each tooth; valid once the dialog is accepted.
    Findings findings(qint64 patient_id) const;

    void _build_ui();
    void _follow_finding();
    void _accept();

    std::vector<int> _teeth;
    std::optional<qint64> _id;
    QComboBox* f_finding = nullptr;
    std::array<QCheckBox*, fdi::SURFACES.size()> f_surfaces{};
    QLineEdit* f_date = nullptr;
    QLineEdit* f_note = nullptr;

private:
    QString _date_iso;
};
