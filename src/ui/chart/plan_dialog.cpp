/*
 * Builds the form for planning a procedure on the picked teeth and turns it into plan lines.
 * Choosing or typing a procedure runs _take_fee, which copies a listed fee into the estimate
 * field, where it can still be changed. OK runs _accept, which checks the procedure and the
 * estimate and keeps the number in _estimate. lines() then reads the remaining fields and gives
 * either one line spanning the first to the last tooth or one line per tooth, so it belongs after
 * acceptance.
 */
#include "ui/chart/plan_dialog.h"

#include "core/chart/price_list.h"
#include "core/money/money_text.h"
#include "ui/actions.h"
#include "ui/chart/form_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// "36, 46": the picked teeth.
QString teeth_text(const ChartSelection& picked) {
    QStringList out;
    for (const int t : picked.teeth()) out << QString::number(t);
    return out.join(QStringLiteral(", "));
}

// "36 (MO)": the picked teeth that have picked surfaces, with them.
QString surfaces_text(const ChartSelection& picked) {
    QStringList out;
    for (const int t : picked.teeth())
        if (!picked.surfaces(t).isEmpty()) out << QStringLiteral("%1 (%2)").arg(t).arg(picked.surfaces(t));
    return out.join(QStringLiteral(", "));
}

// A tooth picked surface by surface (Ctrl adding a second one) was picked so
// on purpose; one surface may be only where the pointer landed on the tooth.
bool surfaces_meant(const ChartSelection& picked) {
    // Picking "MO" on 36 gives a size of 2 and returns true; "O" on 36 and "O" on 46 are 1 each
    // and return false.
    for (const int t : picked.teeth())
        if (picked.surfaces(t).size() > 1) return true;
    return false;
}

}  // namespace

PlanDialog::PlanDialog(const ChartSelection& picked, int stage, QWidget* parent)
    : QDialog(parent), _picked(picked), _teeth(picked.teeth()) {
    setWindowTitle(QStringLiteral("Plan Treatment"));
    _build_ui();
    // The spin box holds its value within 1 to 99, so a stage of 0 passed in would become 1.
    f_stage->setValue(stage);
    _take_fee();
}

void PlanDialog::_build_ui() {
    QFormLayout* form = form_dialog::build(this, 440, teeth_text(_picked), [this] { _accept(); });

    f_procedure = new QComboBox;
    f_procedure->setEditable(true);
    f_procedure->setInsertPolicy(QComboBox::NoInsert);
    for (const price_list::Procedure& p : price_list::procedures()) f_procedure->addItem(p.name);
    // Needed because adding the first item to an empty combo box makes that item current.
    f_procedure->setCurrentIndex(-1);  // picked or typed, never taken by default
    f_procedure->setAccessibleName(QStringLiteral("Procedure"));
    form->addRow(QStringLiteral("Procedure:"), f_procedure);

    f_estimate = new QLineEdit;
    f_estimate->setMaximumWidth(140);
    f_estimate->setAccessibleName(QStringLiteral("Estimate"));
    form->addRow(QStringLiteral("Estimate (\u20B9):"), f_estimate);

    f_stage = new QSpinBox;
    f_stage->setRange(1, 99);
    f_stage->setMaximumWidth(80);
    f_stage->setAccessibleName(QStringLiteral("Stage"));
    form->addRow(QStringLiteral("Stage:"), f_stage);

    // The size test comes first so that front() and back() are not called on an empty list.
    const bool one_row = _teeth.size() > 1 && !fdi::span(_teeth.front(), _teeth.back()).empty();
    f_bridge = new QCheckBox(one_row ? QStringLiteral("One line for a bridge over %1")
                                           .arg(fdi::span_text(_teeth.front(), _teeth.back()))
                                     : QStringLiteral("One line for a bridge"));
    f_bridge->setEnabled(one_row);
    f_bridge->setVisible(_teeth.size() > 1);
    form->addRow(QString(), f_bridge);

    const QString surfaces = surfaces_text(_picked);
    f_surfaces = new QCheckBox(QStringLiteral("On the picked surfaces: %1").arg(surfaces));
    f_surfaces->setChecked(surfaces_meant(_picked));
    // With no surfaces picked the box would have nothing to name, so it is hidden; surfaces_meant
    // has then left it unticked too.
    f_surfaces->setVisible(!surfaces.isEmpty());
    form->addRow(QString(), f_surfaces);
    // A bridge is over whole teeth.
    const auto follow_bridge = [this] { f_surfaces->setEnabled(!f_bridge->isChecked()); };
    connect(f_bridge, &QCheckBox::toggled, this, follow_bridge);

    // Connected after f_estimate exists, because _take_fee writes to it as soon as the text
    // changes.
    connect(f_procedure, &QComboBox::currentTextChanged, this, [this] { _take_fee(); });
}

void PlanDialog::_take_fee() {
    // The price list's fee is the estimate; a procedure without one leaves what was typed.
    if (const auto fee = price_list::fee_of(f_procedure->currentText()))
        f_estimate->setText(QString::number(*fee));
}

void PlanDialog::_accept() {
    if (f_procedure->currentText().trimmed().isEmpty()) {
        dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Enter a procedure."));
        return;
    }
    const QString typed = f_estimate->text().trimmed();
    // An empty field counts as an estimate of 0, while text that can't be read gives no value and
    // is refused below.
    const auto estimate = typed.isEmpty() ? std::optional<qint64>(0) : money::read_whole_number(typed);
    if (!estimate || *estimate < 0) {
        dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Estimate must be a number."));
        return;
    }
    _estimate = *estimate;
    accept();
}

PlanLines PlanDialog::lines(qint64 patient_id) const {
    const PlanLine base{.patient_id = patient_id,
                        .stage = f_stage->value(),
                        .procedure = f_procedure->currentText().trimmed(),
                        .estimate = _estimate};
    // isEnabled is tested and not isVisible, which is false for the dialog's fields once it has
    // closed.
    if (f_bridge->isEnabled() && f_bridge->isChecked()) {
        PlanLine bridge = base;
        // If _teeth is 16, 15, 14, the single line has tooth 16 and tooth_last 14. It carries no
        // surfaces, even if the disabled surfaces box is still ticked.
        bridge.tooth = _teeth.front();
        bridge.tooth_last = _teeth.back();
        return {bridge};
    }
    PlanLines out;
    for (const int t : _teeth) {
        PlanLine line = base;
        line.tooth = t;
        // A picked tooth without picked surfaces gets an empty string here and is planned as a
        // whole.
        if (f_surfaces->isChecked()) line.surfaces = _picked.surfaces(t);
        out.push_back(line);
    }
    return out;
}
