/*
 * Builds the entry form for a finding, either blank for the picked teeth or filled from a stored
 * record, and turns it into one Finding per tooth. Each constructor lays out the fields, fills
 * them and then calls _follow_finding, so the surface boxes agree with the finding shown. OK runs
 * _accept, which checks the finding and the date and keeps the date in _date_iso. findings()
 * combines that stored date with what the other fields hold at the time of the call, so it has to
 * come after acceptance.
 */
#include "ui/chart/finding_dialog.h"

#include "core/calendar.h"
#include "core/dates.h"
#include "ui/actions.h"
#include "ui/chart/form_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString teeth_text(const std::vector<int>& teeth) {
    QStringList out;
    for (const int t : teeth) out << QString::number(t);
    return out.join(QStringLiteral(", "));
}

}  // namespace

FindingDialog::FindingDialog(const std::vector<int>& teeth, const QString& surfaces, QWidget* parent)
    : QDialog(parent), _teeth(teeth) {
    setWindowTitle(QStringLiteral("Add Finding"));
    _build_ui();
    f_date->setText(dates::to_dmy(calendar::today()));
    if (_teeth.size() == 1)
        for (const QChar c : surfaces)
            if (const auto s = fdi::surface_of(_teeth.front(), c))
                f_surfaces[std::size_t(*s)]->setChecked(true);
    // Called directly because the signal fires only when the text changes, and nothing has changed
    // it since _build_ui connected it.
    _follow_finding();
}

FindingDialog::FindingDialog(const Finding& finding, QWidget* parent)
    : QDialog(parent), _teeth{finding.tooth}, _id(finding.id) {
    setWindowTitle(QStringLiteral("Edit Finding"));
    _build_ui();
    f_finding->setCurrentText(finding.finding);
    for (const QChar c : finding.surfaces)
        if (const auto s = fdi::surface_of(finding.tooth, c)) f_surfaces[std::size_t(*s)]->setChecked(true);
    const auto day = dates::read_ymd(finding.found_date);
    // A stored date that read_ymd can't parse is shown as it stands instead of being blanked; it
    // then has to pass _accept like a typed one.
    f_date->setText(day ? dates::to_dmy(*day) : finding.found_date);
    f_note->setText(finding.note);
    _follow_finding();
}

void FindingDialog::_build_ui() {
    QFormLayout* form = form_dialog::build(this, 420, teeth_text(_teeth), [this] { _accept(); });

    f_finding = new QComboBox;
    f_finding->setEditable(true);
    f_finding->addItems(findings::quick());
    f_finding->setAccessibleName(QStringLiteral("Finding"));
    form->addRow(QStringLiteral("Finding:"), f_finding);

    // One tooth shows its own letters; several share the five places.
    auto* boxes = new QHBoxLayout;
    for (const fdi::Surface s : fdi::SURFACES) {
        QString text;
        if (_teeth.size() == 1) {
            text = QStringLiteral("%1 (%2)")
                       .arg(fdi::letter(_teeth.front(), s))
                       .arg(fdi::surface_name(_teeth.front(), s));
        } else {
            // A molar's names, then an incisor's where they differ: "Occlusal/Incisal".
            text = fdi::surface_name(36, s);
            if (fdi::surface_name(11, s) != text) text += QLatin1Char('/') + fdi::surface_name(11, s);
        }
        auto* box = new QCheckBox(text);
        // The surface's enum value is the index, and the constructors and findings() find the box
        // by the same index.
        f_surfaces[std::size_t(s)] = box;
        boxes->addWidget(box);
    }
    boxes->addStretch();
    form->addRow(QStringLiteral("Surfaces:"), boxes);

    f_date = new QLineEdit;
    f_date->setPlaceholderText(QStringLiteral("DD-MM-YYYY"));
    f_date->setMaximumWidth(130);
    f_date->setAccessibleName(QStringLiteral("Date"));
    form->addRow(QStringLiteral("Date:"), f_date);
    f_note = new QLineEdit;
    f_note->setAccessibleName(QStringLiteral("Note"));
    form->addRow(QStringLiteral("Note:"), f_note);
    f_finding->setFocus();  // else the dialog opens on OK

    // Connected last: adding items to the empty combo changes its text, and _follow_finding would
    // then reach boxes that are still null.
    connect(f_finding, &QComboBox::currentTextChanged, this, [this] { _follow_finding(); });
}

void FindingDialog::_follow_finding() {
    // A crown, an implant or a missing tooth is the whole tooth's.
    const bool on_surfaces = findings::on_surfaces(f_finding->currentText());
    // Disabling a box leaves its tick in place, so the ticks come back into use if the finding is
    // changed again.
    for (QCheckBox* box : f_surfaces) box->setEnabled(on_surfaces);
}

void FindingDialog::_accept() {
    if (f_finding->currentText().trimmed().isEmpty()) {
        dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Enter a finding."));
        return;
    }
    const QString date = f_date->text().trimmed();
    // The day-first form is tried before the year-first one, so a date in either form is accepted.
    const auto day = dates::read_dmy(date) ? dates::read_dmy(date) : dates::read_ymd(date);
    if (!day) {
        dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Enter the date as DD-MM-YYYY."));
        return;
    }
    // Set before accept(), since findings() takes the date from here and not from the field.
    _date_iso = dates::to_iso(*day);
    accept();
}

Findings FindingDialog::findings(qint64 patient_id) const {
    Findings out;
    const QString finding = f_finding->currentText().trimmed();
    // Asked again here because a disabled box can still be ticked; a whole tooth's finding must go
    // out with no surface letters.
    const bool on_surfaces = findings::on_surfaces(finding);
    for (const int tooth : _teeth) {
        QString letters;
        // The letter is looked up for each tooth, so one ticked box can give different letters on
        // different teeth.
        for (const fdi::Surface s : fdi::SURFACES)
            if (on_surfaces && f_surfaces[std::size_t(s)]->isChecked()) letters += fdi::letter(tooth, s);
        // When editing, _id is the stored record's and _teeth holds its single tooth; when adding,
        // _id is empty in each record.
        out.push_back(Finding{.id = _id,
                              .patient_id = patient_id,
                              .found_date = _date_iso,
                              .tooth = tooth,
                              .surfaces = letters,
                              .finding = finding,
                              .note = f_note->text().trimmed()});
    }
    return out;
}
