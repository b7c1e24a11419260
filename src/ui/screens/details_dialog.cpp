/*
 * Lets a patient's details be corrected and saves them against the values that were on view. The
 * constructor keeps those in _shown and fills the fields from them; _save copies _shown, changes
 * the copy from the fields and passes both to patient_details::correct. A failed check leaves the
 * dialog open, a success accepts it, and a refusal rejects it with _refused set.
 */
#include "ui/screens/details_dialog.h"

#include "core/dates.h"
#include "ui/actions.h"
#include "ui/dialog_buttons.h"
#include "ui/screens/patient_screen.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPlainTextEdit* text_box(const QString& text, int height) {
    auto* box = new QPlainTextEdit(text);
    box->setTabChangesFocus(true);
    box->setFixedHeight(height);
    return box;
}

}  // namespace

DetailsDialog::DetailsDialog(const Row& patient, QWidget* parent)
    : QDialog(parent),
      _patient_id(patient.integer(QStringLiteral("id"))),
      _shown(patient_details::Details::of(patient)) {
    setWindowTitle(QStringLiteral("Correct Details"));
    setMinimumWidth(460);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    root->addLayout(form);

    f_name = new QLineEdit(_shown.name);
    form->addRow(QStringLiteral("Name:"), f_name);
    // The date as displayed is kept as well, so that _save can tell an untouched field from an
    // edited one.
    _shown_dob = patient_screen::_fmt_date(_shown.dob ? QVariant(*_shown.dob) : QVariant());
    f_dob = new QLineEdit(_shown_dob);
    f_dob->setPlaceholderText(QStringLiteral("DD-MM-YYYY"));
    f_dob->setMaximumWidth(130);
    form->addRow(QStringLiteral("Date of Birth:"), f_dob);
    f_sex = new QComboBox;
    f_sex->addItems({QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("Other")});
    // An imported value the list does not hold is shown as it is stored.
    if (f_sex->findText(_shown.sex) < 0) f_sex->addItem(_shown.sex);
    // A list that cannot be typed in selects only a text it holds. Without the entry added above,
    // "Male" would stay selected and be saved.
    f_sex->setCurrentText(_shown.sex);
    form->addRow(QStringLiteral("Sex:"), f_sex);
    f_mobile = new QLineEdit(_shown.mobile);
    form->addRow(QStringLiteral("Mobile:"), f_mobile);
    f_address = text_box(_shown.address, 60);
    form->addRow(QStringLiteral("Address:"), f_address);
    f_history = text_box(_shown.medical_history, 70);
    form->addRow(QStringLiteral("Medical History:"), f_history);
    // Runs after the rows are added, since the form finds each label through its field. The last
    // character is cut, so "Mobile:" becomes "Mobile".
    for (QWidget* field :
         std::initializer_list<QWidget*>{f_name, f_dob, f_sex, f_mobile, f_address, f_history})
        field->setAccessibleName(qobject_cast<QLabel*>(form->labelForField(field))->text().chopped(1));

    QPushButton* save = dialog_buttons::add_accept_and_cancel(this, root, QStringLiteral("Save"));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
}

void DetailsDialog::_save() {
    patient_details::Details wanted = _shown;
    wanted.name = f_name->text().trimmed();
    if (wanted.name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Required"), QStringLiteral("Patient name is required."));
        return;
    }
    // A date of birth left as shown keeps its stored text, even one an import brought.
    const QString dob = f_dob->text().trimmed();
    if (dob != _shown_dob) {
        if (dob.isEmpty()) {
            // Clearing the field removes the stored date.
            wanted.dob = std::nullopt;
        } else {
            // The forms are tried in turn and the first that reads wins; whichever it is, the date
            // is stored in ISO form.
            auto day = dates::read_dmy(dob);
            if (!day) day = dates::read_ymd(dob);
            if (!day) day = dates::read_dmy_slash(dob);
            // Today is accepted, tomorrow is refused.
            if (!day || *day > QDate::currentDate()) {
                dialogs::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("Date of Birth must be a past date (DD-MM-YYYY)."));
                return;
            }
            wanted.dob = dates::to_iso(*day);
        }
    }
    wanted.sex = f_sex->currentText();
    wanted.mobile = f_mobile->text().trimmed();
    wanted.address = f_address->toPlainText().trimmed();
    wanted.medical_history = f_history->toPlainText().trimmed();
    // A field left as it was shown is not written, even where only spacing differs.
    if (f_mobile->text() == _shown.mobile) wanted.mobile = _shown.mobile;
    // Has to follow the trimming: a stored address ending in a space would otherwise differ from
    // _shown although nobody touched it.
    if (f_address->toPlainText() == _shown.address) wanted.address = _shown.address;
    if (f_history->toPlainText() == _shown.medical_history) wanted.medical_history = _shown.medical_history;
    if (f_name->text() == _shown.name) wanted.name = _shown.name;
    try {
        const qint64 id = _patient_id;
        const auto shown = _shown;
        _written = waiting::run(this, waiting::saving(),
                                [id, shown, wanted] { return patient_details::correct(id, shown, wanted); });
    } catch (const patient_details::Changed& refused) {
        // The values on view are out of date by now, so the dialog closes without keeping the
        // entries. Other exceptions leave it open and go on to the guarded slot.
        _refused = true;
        dialogs::warning(this, QStringLiteral("Error"), QString::fromUtf8(refused.what()));
        reject();
        return;
    }
    accept();
}
