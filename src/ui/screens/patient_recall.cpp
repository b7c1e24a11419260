// The patient file's recall line under the medical history ("Next Recall:"
// and "Reason:", stored by the header's Save, and set by a visit that answers
// the recall) and its "Book Appointment…" button beside the documents of a visit.
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/waiting.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString LABEL_STYLE = QStringLiteral("font-weight: bold; font-size: 13px; background: transparent;");
const QString FIELD_STYLE =
    QStringLiteral("background: #fffde7; border: 1px solid #aaa; padding: 1px 4px; font-size: 13px;");

QLabel* caption(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setStyleSheet(LABEL_STYLE);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// The widgets are created without a parent. The row is installed on the frame, so adding them to
// it makes the frame their owner. The fields and the hint are also kept in members, since
// _show_recall fills them later and _read_recall reads the fields.
void PatientScreen::_build_recall_bar(QVBoxLayout* root) {
    // Dressed as the medical-history line above it.
    auto* frame = new QFrame;
    frame->setStyleSheet(QStringLiteral("background-color: #f0f4fb; border-bottom: 1px solid #b0c4de;"));
    frame->setFixedHeight(30);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(6);

    h_recall = new QLineEdit;
    h_recall->setPlaceholderText(QStringLiteral("DD-MM-YYYY"));
    h_recall->setMaximumWidth(110);
    h_recall->setStyleSheet(FIELD_STYLE);
    h_recall->setAccessibleName(QStringLiteral("Next Recall"));
    h_recall_reason = new QLineEdit;
    h_recall_reason->setStyleSheet(FIELD_STYLE);
    h_recall_reason->setAccessibleName(QStringLiteral("Recall Reason"));
    _recall_hint = new QLabel(QStringLiteral("Set after this visit."));
    _recall_hint->setStyleSheet(QStringLiteral("color: #7a5b00; font-size: 13px; background: transparent;"));
    _recall_hint->hide();

    row->addWidget(caption(QStringLiteral("Next Recall:"), h_recall));
    row->addWidget(h_recall);
    row->addWidget(_recall_hint);
    row->addWidget(caption(QStringLiteral("Reason:"), h_recall_reason));
    row->addWidget(h_recall_reason, 1);
    root->addWidget(frame);
}

void PatientScreen::_build_appointment_action(QHBoxLayout* row) {
    auto* book = new QPushButton(QStringLiteral("Book Appointment\u2026"));
    connect(book, &QPushButton::clicked, this, actions::guarded(this, [this] { _book_appointment(); }));
    row->addWidget(book);
}

void PatientScreen::_load_recall() {
    const qint64 id = _patient_id.value_or(0);
    _show_recall(waiting::run(this, patient_screen::opening(), [id] { return recalls::of(id); }));
}

// Keeps the stored recall beside the text, because a save hands _recall_shown to
// recalls::save_header as the value it was made over. _header_shown is not updated here: the
// caller must do that, or _header_changed would take the freshly loaded text for unsaved typing.
void PatientScreen::_show_recall(const recalls::Recall& recall) {
    _recall_shown = recall;
    h_recall->setText(recall.due ? dates::to_dmy(*recall.due) : QString());
    h_recall_reason->setText(recall.reason);
    _recall_hint->hide();
}

// Two empty results differ: no Recall at all means the date did not read and the save must stop,
// while a Recall without a due date means the field was left blank.
std::optional<recalls::Recall> PatientScreen::_read_recall() {
    const QString text = h_recall->text().trimmed();
    recalls::Recall recall{std::nullopt, h_recall_reason->text().trimmed()};
    if (text.isEmpty()) return recall;
    // The first format that reads wins; 05/03/2025 gets past the first two and becomes 5 March
    // 2025 in the third.
    auto due = dates::read_dmy(text);
    if (!due) due = dates::read_ymd(text);
    if (!due) due = dates::read_dmy_slash(text);
    if (!due) {
        dialogs::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Next Recall must be a date (DD-MM-YYYY)."));
        return std::nullopt;
    }
    recall.due = due;
    return recall;
}

void PatientScreen::_show_recall_after_visit() {
    // A recall the user is typing stays as typed; Save (or leaving) decides.
    if (h_recall->text() != _header_shown[h_recall] ||
        h_recall_reason->text() != _header_shown[h_recall_reason])
        return;
    // Taken before _load_recall, which overwrites the field.
    const QString before = h_recall->text();
    _load_recall();
    // The new text becomes the unedited state; otherwise may_leave would ask to save a recall that
    // is already stored.
    _header_shown[h_recall] = h_recall->text();
    _header_shown[h_recall_reason] = h_recall_reason->text();
    // _show_recall has just hidden the hint, so it appears when the date differs from before; a
    // new reason alone leaves it hidden.
    _recall_hint->setVisible(h_recall->text() != before);
}

void PatientScreen::_book_appointment() {
    // load_patient records an id even when no patient is found for it, so the id alone does not
    // prove that a file is open.
    if (!_patient_id || !_patient) return;
    AppointmentDialog dialog(appointment_dialog::new_entry(calendar::today(), *_patient_id, this), this);
    dialogs::exec(dialog);
}
