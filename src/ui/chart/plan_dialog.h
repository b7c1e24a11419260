#pragma once
// Plans a treatment for the picked teeth: the procedure (from the price list,
// whose fee becomes the estimate, or typed), the estimate and the stage; one
// line per tooth, or one line for a bridge over them, on the picked surfaces
// only when they are ticked. Nothing is stored here.

#include "core/chart/plan.h"
#include "core/chart/selection.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class PlanDialog : public QDialog {
    Q_OBJECT
public:
    PlanDialog(const ChartSelection& picked, int stage, QWidget* parent = nullptr);

    // The lines to add; valid once the dialog is accepted.
    PlanLines lines(qint64 patient_id) const;

    void _build_ui();
    void _take_fee();
    void _accept();

    ChartSelection _picked;
    std::vector<int> _teeth;
    QComboBox* f_procedure = nullptr;
    QLineEdit* f_estimate = nullptr;
    QSpinBox* f_stage = nullptr;
    QCheckBox* f_bridge = nullptr;
    QCheckBox* f_surfaces = nullptr;

private:
    qint64 _estimate = 0;
};
