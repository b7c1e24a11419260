// The same person registered twice: the bar under a new file's header that
// names the other file, and merging this file into the one kept ("Merge
// Into…" in the header, or "Merge Into That File…" on the bar).
#include "core/patients/merge.h"
#include "ui/actions.h"
#include "ui/navigator.h"
#include "ui/screens/merge_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/waiting.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Looks for another file of the open patient, shows a bar when there is one, and merges the open
// file into a chosen one. _show_twin stores the other file's id in _twin_id, which both bar
// buttons read when clicked, so without an id they do nothing. The merge button and _choose_merge
// both ask may_leave() before calling _merge_into, which does not ask it itself. The direction is
// fixed: the open file is the one closed, and the id passed in is the one kept.
QString file_words(const patient_merge::FileSummary& f) {
    return QStringLiteral("%1 (OPD %2, %3)").arg(f.name, f.opd_no, patient_merge::visits_text(f.visits));
}

}  // namespace

void PatientScreen::_build_twin_bar(QVBoxLayout* root) {
    _twin_bar = new QFrame;
    _twin_bar->setObjectName(QStringLiteral("twin_bar"));
    // The bar's border is tied to its object name because QLabel is itself a QFrame; a plain
    // QFrame rule would draw the border around the text as well.
    _twin_bar->setStyleSheet(QStringLiteral(
        "QFrame#twin_bar { background-color: #fff4d6; border: 1px solid #e0b84c; }"
        " QPushButton { font-size: 13px; background: #fdebb8; border: 1px solid #c9a13a; padding: 1px 10px;"
        " min-height: 0px; }"));
    _twin_bar->setFixedHeight(32);
    auto* row = new QHBoxLayout(_twin_bar);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(8);
    _twin_text = new QLabel;
    // Names are shown exactly as typed, even if they contain something that looks like markup.
    _twin_text->setTextFormat(Qt::PlainText);
    _twin_text->setStyleSheet(QStringLiteral("color: #6b4e00; font-size: 13px; background: transparent;"));
    row->addWidget(_twin_text, 1);
    auto* open = new QPushButton(QStringLiteral("Open That File"));
    auto* merge = new QPushButton(QStringLiteral("Merge Into That File\u2026"));
    row->addWidget(open);
    row->addWidget(merge);
    connect(open, &QPushButton::clicked, this, actions::guarded(this, [this] {
                if (Navigator* nav = navigator_of(this); nav && _twin_id) nav->open_patient(*_twin_id);
            }));
    connect(merge, &QPushButton::clicked, this, actions::guarded(this, [this] {
                if (_twin_id && may_leave()) _merge_into(*_twin_id);
            }));
    _twin_bar->hide();
    root->addWidget(_twin_bar);
}

void PatientScreen::_show_twin() {
    // Cleared before anything else, so an early return or a failed lookup cannot leave the
    // previous patient's twin on the bar or behind its buttons.
    _twin_id.reset();
    _twin_bar->hide();
    if (!_patient || !_patient_id) return;
    const qint64 id = *_patient_id;
    const auto twin =
        waiting::run(this, patient_screen::opening(), [id] { return patient_merge::twin_of(id); });
    if (!twin) return;
    _twin_id = twin->id;
    _twin_text->setText(
        QStringLiteral("Another file has this name and mobile: %1, OPD %2.").arg(twin->name, twin->opd_no));
    _twin_bar->show();
}

void PatientScreen::_choose_merge() {
    // may_leave() comes last, so it is not asked when there is no real patient to merge.
    if (!_patient_id || *_patient_id == 0 || !_patient || !may_leave()) return;
    MergeDialog dialog(*_patient_id, _patient->text(QStringLiteral("name")), this);
    if (dialogs::exec(dialog) != QDialog::Accepted || !dialog.chosen()) return;
    _merge_into(*dialog.chosen());
}

void PatientScreen::_merge_into(qint64 kept_id) {
    if (!_patient_id) return;
    const qint64 merged_id = *_patient_id;  // kept across the question, never the held row
    const auto [merged, kept] = waiting::run(this, waiting::reading(), [merged_id, kept_id] {
        return std::pair{patient_merge::summary(merged_id), patient_merge::summary(kept_id)};
    });
    // Either file may have gone since its id was picked. Throwing here stops before the question
    // and before anything is changed.
    if (!merged || !kept) throw std::runtime_error("That file is no longer in the register.");
    // The texts go in with one arg() call, which replaces all places in a single pass; a name
    // containing "%2" is not filled in again.
    const QString question =
        QStringLiteral(
            "Merge %1 into %2?\n\nEvery visit, image, prescription, appointment, recall, finding, plan line "
            "and alert of this file moves to %3's file, and this file is closed. This cannot be undone.")
            .arg(file_words(*merged), file_words(*kept), kept->name);
    // Any answer but Yes, including closing the box, leaves both files untouched.
    if (dialogs::destructive_question(this, QStringLiteral("Merge Into"), question) != QMessageBox::Yes)
        return;
    const patient_merge::Result result = waiting::run(
        this, waiting::saving(), [merged_id, kept_id] { return patient_merge::merge(merged_id, kept_id); });
    // Without a navigator, this screen loads the kept file itself, since the file it was showing
    // is now closed.
    if (Navigator* nav = navigator_of(this))
        nav->open_patient(kept_id);
    else
        load_patient(kept_id);
    // Uses the summary read before the merge, so the visit count is the one the closed file had
    // then.
    _say(QStringLiteral("Merged %1 into this file.").arg(file_words(*merged)));
    if (!result.left_behind.isEmpty())
        dialogs::warning(
            this, QStringLiteral("Merge Into"),
            QStringLiteral("The files were merged, but these images could not be removed from the "
                           "closed file's folder (their copies are in the kept file):\n") +
                result.left_behind.join(QLatin1Char('\n')));
}
