// The patient file's way to the dental chart: a button at the end of the row
// of the visit's documents. Visits that the chart's plan adds show in the
// visit table at once, with the recall they set.
#include "ui/actions.h"
#include "ui/chart/chart_window.h"
#include "ui/screens/patient_screen.h"

#include <QHBoxLayout>
#include <QPushButton>

void PatientScreen::_build_chart_action(QHBoxLayout* row) {
    auto* chart = new QPushButton(QStringLiteral("Dental Chart\u2026"));
    connect(chart, &QPushButton::clicked, this, actions::guarded(this, [this] { _open_chart(); }));
    row->addWidget(chart);
}

void PatientScreen::_open_chart() {
    if (!_patient_id || *_patient_id == 0 || !_patient) return;
    ChartWindow* window = ChartWindow::open_for(*_patient_id, this);
    connect(window, &ChartWindow::visits_added, this, &PatientScreen::_show_added_visits,
            Qt::UniqueConnection);
}

void PatientScreen::_show_added_visits(qint64 patient_id) {
    if (_patient_id != patient_id) return;
    actions::run_guarded(this, [this] {
        _load_work_records();
        _update_summary();
        _show_recall_after_visit();
    });
}
