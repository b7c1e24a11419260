#pragma once
// The dentist's view of one patient, beside the patient file: the tooth chart
// with its findings, and the treatment plan with its estimate. Non-modal, one
// window per patient. The plan's operations live in chart_plan.cpp.

#include "core/chart/findings.h"
#include "core/chart/plan.h"
#include "core/documents/documents.h"
#include "core/store/row.h"
#include "ui/background.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QSplitter;
class QTableWidget;
class QVBoxLayout;
class AlertStrip;
class ToothChart;

class ChartWindow : public QWidget {
    Q_OBJECT
public:
    // The patient's window, raised when it is open, else made and shown.
    // `parent`'s window owns it, so it closes with the program.
    static ChartWindow* open_for(qint64 patient_id, QWidget* parent);
    // The open window of a patient, or null.
    static ChartWindow* find(qint64 patient_id);

    ChartWindow(qint64 patient_id, QWidget* parent = nullptr);
    ~ChartWindow() override;

    void _build_ui();
    void _build_chart_half(QSplitter* splitter);
    void _build_plan_half(QSplitter* splitter);
    // Reads the patient, the findings and the plan on a worker and shows them
    // when they come back (at opening, and whenever the window is activated).
    void _load();
    // After a change made here: the part it changed, read again at once. A
    // read of that part still on its way is then dropped.
    void _load_findings();
    void _load_plan();
    void _show_patient(const Row& patient);
    void _show_findings(Findings found);
    // Keeps the plan lines that were selected selected.
    void _show_plan(PlanLines plan);

    // The tooth menu and the findings (chart_window.cpp).
    void _show_tooth_menu(const QPoint& global_pos);
    void _add_finding();
    void _quick_finding(const QString& finding);
    void _edit_finding();
    void _remove_finding();

    // The plan (chart_plan.cpp).
    void _plan_treatment();
    void _accept_selected();
    void _mark_done();
    void _decline();
    void _remove_plan_line();
    void _show_plan_menu(const QPoint& pos);
    void _price_list();
    void _print_estimate();
    void _save_pdf();
    // The estimate as it prints now; none (after saying so) when no line counts.
    std::optional<documents::Document> _estimate(const QString& title);
    // The ids of the selected plan lines, in table order.
    std::vector<qint64> _selected_lines() const;

    // A heading of one of the window's parts, and a read-only table of whole rows.
    static QLabel* _section(const QString& text, QWidget* parent);
    static QTableWidget* _table(const QStringList& headers, const QString& name, QWidget* parent);

    qint64 _patient_id = 0;
    Row _patient;
    Findings _findings;
    PlanLines _plan;
    // True once the first reading is shown.
    bool _loaded = false;
    // A reading failed and was reported; the activation that closing the report brings reads nothing.
    bool _reading_reported = false;
    // Counts the reads of each part, so that only the latest is shown.
    quint64 _findings_read = 0;
    quint64 _plan_read = 0;
    background::Jobs _jobs{this};

    // Above the chart, for strips that concern the whole patient.
    QVBoxLayout* header_strip = nullptr;
    // The patient's medical alerts, read with the chart.
    AlertStrip* alert_strip = nullptr;
    QLabel* lbl_patient = nullptr;
    ToothChart* chart = nullptr;
    QCheckBox* primary_teeth = nullptr;
    QTableWidget* findings_table = nullptr;
    QTableWidget* plan_table = nullptr;
    QLabel* lbl_stages = nullptr;
    QLabel* lbl_total = nullptr;
    QLabel* lbl_status = nullptr;

Q_SIGNALS:
    // The patient, the findings and the plan read at opening are shown.
    void loaded();
    // "Mark Done" added visits to the patient's records.
    void visits_added(qint64 patient_id);

protected:
    void changeEvent(QEvent* event) override;
};
