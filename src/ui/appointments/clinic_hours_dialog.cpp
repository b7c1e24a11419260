/*
 * Shows the clinic's appointment settings in a form and stores them as one whole. The constructor
 * reads the current settings into fields made by small helpers; _save gathers the fields into a
 * new Settings and saves it only if appointment_settings::problem has nothing to say. Times are
 * minutes after midnight in the settings and clock times in the fields. A negative break start
 * means that there is no break.
 */
#include "ui/appointments/clinic_hours_dialog.h"

#include "core/appointments/appointment_settings.h"
#include "ui/actions.h"
#include "ui/dialog_buttons.h"
#include "ui/staff/role_gate.h"
#include "ui/time_field.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The range is set before the value, because a new QSpinBox runs only to 99: a slot of 120 minutes
// set first would be cut to 99. A value outside low to high is moved to the nearer end.
QSpinBox* number(int low, int high, int step, int value, const QString& name, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setValue(value);
    box->setAccessibleName(name);
    return box;
}

// The minutes must lie within one day, 0 to 1439, to make a valid time: 810 becomes 13:30.
QTimeEdit* time_field(int minutes, const QString& name, QWidget* parent) {
    auto* field = new TimeField(QTime(minutes / 60, minutes % 60), parent);
    field->setAccessibleName(name);
    return field;
}

QPlainTextEdit* message_field(const QString& text, const QString& name, QWidget* parent) {
    auto* field = new QPlainTextEdit(text, parent);
    field->setTabChangesFocus(true);  // Tab goes to the next field, as in every form
    field->setAccessibleName(name);
    field->setTabChangesFocus(true);
    field->setMaximumHeight(74);
    return field;
}

// The reverse of time_field: 17:00 gives 1020.
int minutes_of(const QTimeEdit* field) {
    return field->time().hour() * 60 + field->time().minute();
}

}  // namespace

ClinicHoursDialog::ClinicHoursDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Clinic Hours"));
    setMinimumWidth(560);
    const appointment_settings::Settings s = appointment_settings::current();

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    form->setSpacing(6);
    f_chairs = number(1, appointment_settings::MAX_CHAIRS, 1, s.chairs, QStringLiteral("Chairs"), this);
    f_day_start = time_field(s.day_start, QStringLiteral("Day starts"), this);
    f_day_end = time_field(s.day_end, QStringLiteral("Day ends"), this);
    const bool has_break = s.break_start >= 0;
    f_break = new QCheckBox(QStringLiteral("Closed &from"), this);
    f_break->setChecked(has_break);
    // Without a stored break the two fields hold 13:30 and 17:00, so these are offered when the
    // box is ticked. They are not saved while it is clear.
    f_break_start =
        time_field(has_break ? s.break_start : 13 * 60 + 30, QStringLiteral("Break starts"), this);
    f_break_end = time_field(has_break ? s.break_end : 17 * 60, QStringLiteral("Break ends"), this);
    auto* break_row = new QHBoxLayout;
    break_row->addWidget(f_break);
    break_row->addWidget(f_break_start);
    break_row->addWidget(new QLabel(QStringLiteral("to"), this));
    break_row->addWidget(f_break_end);
    break_row->addStretch();
    // The first state is set by hand: the box was checked before these connections existed, and
    // toggled is sent only on a change. From then on the box switches both times on and off.
    for (QWidget* w : {static_cast<QWidget*>(f_break_start), static_cast<QWidget*>(f_break_end)}) {
        w->setEnabled(has_break);
        connect(f_break, &QCheckBox::toggled, w, &QWidget::setEnabled);
    }
    f_slot_minutes = number(5, 120, 5, s.slot_minutes, QStringLiteral("Slot minutes"),
                            this);  // after the break: Tab follows the rows
    f_country_code = new QLineEdit(s.phone_country_code, this);
    f_country_code->setMaximumWidth(80);
    f_country_code->setAccessibleName(QStringLiteral("Country code"));
    f_appointment_message = message_field(s.appointment_message, QStringLiteral("Reminder message"), this);
    f_recall_message = message_field(s.recall_message, QStringLiteral("Recall message"), this);
    f_recall_months = number(1, 60, 1, s.recall_months, QStringLiteral("Recall after months"), this);

    form->addRow(QStringLiteral("Chairs:"), f_chairs);
    form->addRow(QStringLiteral("Day Starts:"), f_day_start);
    form->addRow(QStringLiteral("Day Ends:"), f_day_end);
    form->addRow(QStringLiteral("Break:"), break_row);
    form->addRow(QStringLiteral("Slot Minutes:"), f_slot_minutes);
    form->addRow(QStringLiteral("Country Code:"), f_country_code);
    form->addRow(QStringLiteral("Reminder Message:"), f_appointment_message);
    form->addRow(QStringLiteral("Recall Message:"), f_recall_message);
    form->addRow(QStringLiteral("Recall After (Months):"), f_recall_months);
    layout->addLayout(form);
    auto* blanks = new QLabel(
        QStringLiteral("In the messages, {name}, {clinic}, {date}, {time} and {contact} are filled in."),
        this);
    blanks->setWordWrap(true);
    layout->addWidget(blanks);

    auto* save = dialog_buttons::add_accept_and_cancel(this, layout, QStringLiteral("Save"));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    role_gate::gate(save, staff::Operation::change_settings);
}

// This starts from a fresh Settings and not from the one shown, so a member added to Settings
// needs its own line here, or it is saved with its default.
void ClinicHoursDialog::_save() {
    appointment_settings::Settings s;
    s.chairs = f_chairs->value();
    s.day_start = minutes_of(f_day_start);
    s.day_end = minutes_of(f_day_end);
    s.slot_minutes = f_slot_minutes->value();
    // With the box clear both ends become -1, whatever the greyed fields hold; the constructor
    // reads a negative start as no break.
    s.break_start = f_break->isChecked() ? minutes_of(f_break_start) : -1;
    s.break_end = f_break->isChecked() ? minutes_of(f_break_end) : -1;
    // Spaces around the country code are dropped, while the messages keep theirs and their line
    // breaks as typed.
    s.phone_country_code = f_country_code->text().trimmed();
    s.appointment_message = f_appointment_message->toPlainText();
    s.recall_message = f_recall_message->toPlainText();
    s.recall_months = f_recall_months->value();
    // An empty text means that the settings can be saved. Otherwise the reason is shown and the
    // dialog stays open with the fields as typed.
    const QString why = appointment_settings::problem(s);
    if (!why.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Error"), why);
        return;
    }
    // accept() comes last, so the dialog does not close if the save throws.
    appointment_settings::save(s);
    accept();
}
