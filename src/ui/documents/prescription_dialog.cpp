/*
 * Edits the prescription of one visit and checks each medicine against the patient's alerts,
 * medical history and the clinic's brand names. Opening data is read in one go, then _show_alerts
 * builds the checker and _fill shows the lines. A medicine is checked after it is typed, after a
 * template is applied and again on every save; answers of "Yes" gather in _given and are stored
 * with the lines. _stored is the baseline for spotting unsaved work and other desks' changes.
 * Printing and PDF export save first, because the document is built from _stored and not from the
 * table.
 */
#include "ui/documents/prescription_dialog.h"

#include "core/alerts/alert_store.h"
#include "core/alerts/medicine_names.h"
#include "core/documents/document_settings.h"
#include "core/store/database.h"
#include "core/store/edits.h"
#include "ui/actions.h"
#include "ui/documents/allergy_warning.h"
#include "ui/documents/document_controls.h"
#include "ui/documents/document_output.h"
#include "ui/documents/medicine_names_dialog.h"
#include "ui/screens/alert_strip.h"
#include "ui/staff/access_lines.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString TITLE = QStringLiteral("Prescription");

// Offers the medicines prescribed before, the most used first, while a Medicine cell is edited.
class MedicineDelegate : public QStyledItemDelegate {
public:
    // The list is a snapshot taken when the dialog opens; medicines first written in this dialog
    // are not offered until it is opened again.
    MedicineDelegate(QStringList medicines, QObject* parent)
        : QStyledItemDelegate(parent), medicines_(std::move(medicines)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* edit = qobject_cast<QLineEdit*>(editor);
        // The cast gives null when the default editor is not a line edit, and the other columns
        // get no suggestions.
        if (edit && index.column() == PrescriptionDialog::MedicineCol && !medicines_.isEmpty()) {
            // Owned by the editor, so it goes away with it when the cell closes.
            auto* completer = new QCompleter(medicines_, edit);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            // Matches anywhere in the name, so typing "cillin" finds "Amoxicillin".
            completer->setFilterMode(Qt::MatchContains);
            // The list is ordered by use, not by alphabet, so the completer must not search it as
            // a sorted one.
            completer->setModelSorting(QCompleter::UnsortedModel);
            edit->setCompleter(completer);
        }
        return editor;
    }

private:
    QStringList medicines_;
};

// Returns the text untouched. The queued check in _build_ui compares it with the text as it was
// typed, so trimming is left to the callers that want it.
QString cell(const QTableWidget* table, int row, int col) {
    const QTableWidgetItem* item = table->item(row, col);
    return item ? item->text() : QString();
}

// Creates an item for every cell, even for an empty line, so that editItem and later edits find an
// item there.
void set_row(QTableWidget* table, int row, const PrescriptionLine& line) {
    table->setItem(row, PrescriptionDialog::MedicineCol, new QTableWidgetItem(line.medicine));
    table->setItem(row, PrescriptionDialog::DosageCol, new QTableWidgetItem(line.dosage));
    table->setItem(row, PrescriptionDialog::FrequencyCol, new QTableWidgetItem(line.frequency));
    table->setItem(row, PrescriptionDialog::DaysCol, new QTableWidgetItem(line.days));
}

bool blank_row(const QTableWidget* table, int row) {
    for (int c = PrescriptionDialog::MedicineCol; c <= PrescriptionDialog::DaysCol; ++c)
        if (!cell(table, row, c).trimmed().isEmpty()) return false;
    return true;
}

// The empty line at the end to write the next one in, made when it is missing; its row.
int ensure_empty_last_row(QTableWidget* table) {
    const int last = table->rowCount() - 1;
    if (last >= 0 && blank_row(table, last)) return last;
    // Filling the new row would otherwise emit itemChanged and re-enter the handler that called
    // this. Only the widget's own signals are blocked; its model still tells the view about the
    // row.
    const QSignalBlocker block(table);
    table->insertRow(last + 1);
    set_row(table, last + 1, {});
    return last + 1;
}

}  // namespace

PrescriptionDialog::PrescriptionDialog(const Row& patient, const Row& visit, QWidget* parent)
    : QDialog(parent), _patient(patient), _visit(visit), _visit_id(visit.integer(QStringLiteral("id"))) {
    setWindowTitle(QStringLiteral("Prescription \u2014 %1, %2")
                       .arg(patient.text(QStringLiteral("name")),
                            documents::display_date(visit.text(QStringLiteral("work_date")))));
    setMinimumSize(760, 460);
    // What the dialog opens with, read in one wait of the window the desk sees.
    struct Opening {
        alerts::PatientAlerts alerts;
        std::vector<medicine_names::Entry> names;
        std::vector<allowances::Allowance> allowed;
        PrescriptionLines lines;
        QStringList medicines;
    };
    const qint64 patient_id = patient.integer(QStringLiteral("id"));
    // The wait belongs to the parent because this dialog is not on screen yet. The lambda takes
    // the two ids by value and touches no widget or member.
    Opening opening =
        waiting::run(parent ? parent : this, waiting::reading(), [patient_id, visit = _visit_id] {
            return Opening{alert_store::current(patient_id), medicine_names::all(),
                           allowances::for_visit(visit), database::get_prescription_lines(visit),
                           database::get_prescribed_medicines()};
        });
    // Must come before _show_alerts and _fill, which write to the widgets created there.
    _build_ui(opening.medicines);
    const QString history = patient.text(QStringLiteral("medical_history")).simplified();
    lbl_history->setText(QStringLiteral("Medical history: ") + history);
    lbl_history->setToolTip(history);
    lbl_history->setVisible(!history.isEmpty());
    // _checker is still null at this first call, so it does not count as a change of alerts and
    // clears no allowances.
    _show_alerts(opening.alerts, opening.names);
    _allowed = std::move(opening.allowed);
    _stored = std::move(opening.lines);
    _fill(_stored);
    // An allergy recorded at another desk meanwhile is checked here too; the lines stored there
    // show unless this desk's are being written.
    view_changes::subscribe(this, {QStringLiteral("alert_records"), QStringLiteral("prescriptions")}, [this] {
        _alerts = alert_store::current(_patient.integer(QStringLiteral("id")));
        alert_strip->show_text(alerts::strip_text(_alerts));
        // Text in an open cell editor has not reached the table yet, so _unsaved() cannot see it.
        // The editor is a child of the viewport, and focus inside it counts as writing in
        // progress.
        const QWidget* focus = QApplication::focusWidget();
        if (_unsaved() || (focus && lines_table->viewport()->isAncestorOf(focus))) return;
        PrescriptionLines stored = database::get_prescription_lines(_visit_id);
        // Skips the refill when the lines are the same, since _fill rebuilds every row and would
        // lose the current cell.
        if (stored == _stored) return;
        _stored = std::move(stored);
        _fill(_stored);
    });
}

void PrescriptionDialog::_build_ui(const QStringList& medicines) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    alert_strip = new AlertStrip(this);
    layout->addWidget(alert_strip);
    lbl_history = new QLabel(this);
    lbl_history->setObjectName(QStringLiteral("lbl_history"));
    lbl_history->setWordWrap(true);
    // The history is free text; as plain text, something like "<b>" in it shows as written and is
    // not taken for markup.
    lbl_history->setTextFormat(Qt::PlainText);
    lbl_history->setStyleSheet(QStringLiteral("color: #444; font-size: 13px;"));
    // Keeps a long history from pushing the table away: about three lines plus 4 pixels, so a line
    // spacing of 16 gives 52. The tooltip carries the full text.
    lbl_history->setMaximumHeight(lbl_history->fontMetrics().lineSpacing() * 3 + 4);
    lbl_history->hide();
    layout->addWidget(lbl_history);

    lines_table = new QTableWidget(0, 4, this);
    lines_table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    lines_table->setObjectName(QStringLiteral("work_table"));
    lines_table->setHorizontalHeaderLabels({QStringLiteral("Medicine"), QStringLiteral("Dosage"),
                                            QStringLiteral("Frequency"), QStringLiteral("Days")});
    lines_table->setAlternatingRowColors(true);
    lines_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    lines_table->setSelectionMode(QAbstractItemView::SingleSelection);
    lines_table->horizontalHeader()->setSectionResizeMode(MedicineCol, QHeaderView::Stretch);
    lines_table->setColumnWidth(DosageCol, 130);
    lines_table->setColumnWidth(FrequencyCol, 150);
    lines_table->setColumnWidth(DaysCol, 70);
    // The table does not take ownership of a delegate, so it is made the parent explicitly.
    lines_table->setItemDelegate(new MedicineDelegate(medicines, lines_table));
    connect(lines_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // A message such as "Saved." no longer holds once a cell changes. The label is assigned
        // further down in this method, which is early enough because the table has no rows until
        // _fill.
        lbl_status->clear();
        // There is always an empty line at the end to write the next one in.
        if (item->row() == lines_table->rowCount() - 1) ensure_empty_last_row(lines_table);
        if (item->column() != MedicineCol || item->text().trimmed().isEmpty()) return;
        // A medicine written: asked about once its editor has closed.
        const QPersistentModelIndex index(lines_table->model()->index(item->row(), MedicineCol));
        // Queued because the check may open a question and remove the row, which must not happen
        // while the editor is still handing over its text.
        QMetaObject::invokeMethod(
            this,
            [this, index, medicine = item->text()] {
                actions::run_guarded(this, [&] {
                    // Drops the check when a question is already open, the row is gone or the cell
                    // was rewritten. If "A" becomes "B" before the first call runs, only the call
                    // for "B" asks. A check dropped here is caught up by the one in _save.
                    if (_asking || !index.isValid() ||
                        cell(lines_table, index.row(), MedicineCol) != medicine)
                        return;
                    _allow_line(index.row());
                });
            },
            Qt::QueuedConnection);
    });
    layout->addWidget(lines_table, 1);

    auto* edit_row = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Add Line"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove Line"), this);
    edit_row->addWidget(add);
    edit_row->addWidget(remove);
    edit_row->addStretch();
    edit_row->addWidget(new QLabel(QStringLiteral("Template:"), this));
    template_combo = new QComboBox(this);
    template_combo->setMinimumWidth(180);
    edit_row->addWidget(template_combo);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    auto* save_template = new QPushButton(QStringLiteral("Save as Template\u2026"), this);
    auto* names = new QPushButton(QStringLiteral("Medicine Names\u2026"), this);
    edit_row->addWidget(apply);
    edit_row->addWidget(save_template);
    edit_row->addWidget(names);
    layout->addLayout(edit_row);

    auto* output_row = new QHBoxLayout();
    auto* letterhead = new QPushButton(QStringLiteral("Letterhead\u2026"), this);
    output_row->addWidget(letterhead);
    const auto paper = document_controls::add_paper_and_status(output_row, this);
    paper_combo = paper.paper;
    // Both widgets come from the shared helper; the members only point at them.
    lbl_status = paper.status;
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("btn_primary"));
    auto* print = new QPushButton(QStringLiteral("Print\u2026"), this);
    auto* pdf = new QPushButton(QStringLiteral("Save as PDF\u2026"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {save, print, pdf, close}) {
        b->setAutoDefault(false);  // Enter ends a cell's edit, not the dialog
        output_row->addWidget(b);
    }
    for (QPushButton* b : {add, remove, apply, save_template, names, letterhead}) b->setAutoDefault(false);
    layout->addLayout(output_row);

    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_line(); }));
    connect(remove, &QPushButton::clicked, this, actions::guarded(this, [this] { _remove_line(); }));
    connect(apply, &QPushButton::clicked, this, actions::guarded(this, [this] { _apply_template(); }));
    connect(save_template, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _save_as_template(); }));
    connect(names, &QPushButton::clicked, this, actions::guarded(this, [this] { _edit_medicine_names(); }));
    connect(letterhead, &QPushButton::clicked, this, actions::guarded(this, [this] { _edit_letterhead(); }));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print(); }));
    connect(pdf, &QPushButton::clicked, this, actions::guarded(this, [this] { _save_pdf(); }));
    connect(close, &QPushButton::clicked, this, &PrescriptionDialog::reject);
    // Needs template_combo, so it comes after the rows are built.
    _reload_templates();
}

void PrescriptionDialog::_fill(const PrescriptionLines& lines) {
    const QSignalBlocker block(lines_table);  // lines put here are not written by the user
    // Drops the old items first, then makes one row more than there are lines: three lines give
    // four rows, with the lines in 0 to 2 and the empty one in 3.
    lines_table->setRowCount(0);
    lines_table->setRowCount(static_cast<int>(lines.size()) + 1);
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) set_row(lines_table, r, lines[std::size_t(r)]);
    set_row(lines_table, lines_table->rowCount() - 1, {});
}

void PrescriptionDialog::_add_line() {
    const int row = ensure_empty_last_row(lines_table);
    lines_table->setCurrentCell(row, MedicineCol);
    lines_table->editItem(lines_table->item(row, MedicineCol));
}

void PrescriptionDialog::_remove_line() {
    const int row = lines_table->currentRow();
    if (row < 0) return;
    lines_table->removeRow(row);
    lbl_status->clear();
    ensure_empty_last_row(lines_table);
}

void PrescriptionDialog::_reload_templates() {
    // clear() also loses the selection, so the name is remembered first. If that template no
    // longer exists, the combo stays on its first entry.
    const QString current = template_combo->currentText();
    template_combo->clear();
    for (const auto& t : document_settings::templates()) template_combo->addItem(t.name);
    const int index = template_combo->findText(current);
    if (index >= 0) template_combo->setCurrentIndex(index);
}

void PrescriptionDialog::_apply_template() {
    const QString name = template_combo->currentText();
    if (name.isEmpty()) {
        dialogs::information(this, QStringLiteral("Template"),
                             QStringLiteral("No template has been saved yet."));
        return;
    }
    for (const auto& t : document_settings::templates()) {
        if (t.name != name) continue;
        // The template's lines follow the lines already written.
        PrescriptionLines lines = _table_lines();
        // Signals are blocked in _fill, so the new lines raise no check of their own and need the
        // explicit one below. With two lines written and three in the template, first is 2 and
        // checking starts at the template's first line.
        const int first = static_cast<int>(lines.size());
        lines.insert(lines.end(), t.lines.begin(), t.lines.end());
        _fill(lines);
        _check_allergies(first);
        lbl_status->clear();
        return;
    }
}

void PrescriptionDialog::_save_as_template() {
    const PrescriptionLines lines = _table_lines();
    if (lines.empty()) {
        dialogs::information(this, QStringLiteral("Template"),
                             QStringLiteral("Write the lines of the template first."));
        return;
    }
    const auto name = dialogs::text_input(this, QStringLiteral("Save as Template"),
                                          QStringLiteral("Template name:"), template_combo->currentText());
    if (!name || name->trimmed().isEmpty()) return;
    const QString trimmed = name->trimmed();
    // Compares the trimmed name, the same one that is stored, so spaces typed around an existing
    // name still lead to the question.
    if (template_combo->findText(trimmed) >= 0 &&
        dialogs::destructive_question(this, QStringLiteral("Template"),
                                      QStringLiteral("Replace the template \"%1\"?").arg(trimmed)) !=
            QMessageBox::Yes)
        return;
    document_settings::save_template(trimmed, lines);
    _reload_templates();
    template_combo->setCurrentIndex(template_combo->findText(trimmed));
}

PrescriptionLines PrescriptionDialog::_table_lines() const {
    PrescriptionLines lines;
    for (int r = 0; r < lines_table->rowCount(); ++r) {
        const PrescriptionLine line{cell(lines_table, r, MedicineCol), cell(lines_table, r, DosageCol),
                                    cell(lines_table, r, FrequencyCol), cell(lines_table, r, DaysCol)};
        if (!line.blank()) lines.push_back(line.trimmed());
    }
    return lines;
}

bool PrescriptionDialog::_unsaved() const {
    // Blank rows are left out of the comparison, so the empty row at the end does not count as a
    // change.
    return _table_lines() != _stored;
}

void PrescriptionDialog::_load_alerts() {
    const auto [alerts, names] =
        waiting::run(this, waiting::reading(), [id = _patient.integer(QStringLiteral("id"))] {
            return std::pair(alert_store::current(id), medicine_names::all());
        });
    _show_alerts(alerts, names);
}

void PrescriptionDialog::_show_alerts(const alerts::PatientAlerts& alerts,
                                      const std::vector<medicine_names::Entry>& names) {
    // Compared before _alerts is overwritten, and only when a checker exists, meaning alerts have
    // been shown before.
    const bool changed = _checker && !alerts.same_alerts(_alerts);
    _alerts = alerts;
    _history = history_reader::unrecorded(
        history_reader::read(_patient.text(QStringLiteral("medical_history"))), _alerts);
    // Rebuilt on each call because the brands may have changed. The lines below read the other
    // condition with this index and make a new checker from it, so all of them work from the same
    // names.
    _index = std::make_unique<drug_index::Index>(drug_data::shipped(), medicine_names::brands(names));
    prescription_check::Known known{_alerts.allergies, _history.allergies, _alerts.conditions,
                                    _history.conditions};
    // The other condition, in words, is read as the history is.
    if (_alerts.other) known.conditions << history_reader::read(*_alerts.other, *_index).conditions;
    _checker =
        std::make_unique<prescription_check::Checker>(_patient.text(QStringLiteral("name")), known, *_index);
    alert_strip->show_text(history_reader::strip_text(_alerts, _history));
    // Without this, _allow_line would find the earlier answers and stay silent. When only the
    // medicine names changed the answers are kept; a finding that alters the question's text still
    // leads to a new question.
    if (changed) {
        // What was allowed was allowed against other alerts.
        _allowed.clear();
        _given.clear();
    }
}

bool PrescriptionDialog::_allow_line(int row) {
    const QString medicine = cell(lines_table, row, MedicineCol).trimmed();
    if (medicine.isEmpty()) return true;
    const auto findings = _checker->check(medicine);
    if (findings.empty()) return true;
    // An answer holds for this medicine with this exact question. Rewriting "Amoxicillin 250" as
    // "Amoxicillin 500", or a further finding for the same text, makes a different allowance and
    // is asked about anew.
    const allowances::Allowance asked{medicine, prescription_check::question(findings)};
    if (std::find(_allowed.begin(), _allowed.end(), asked) != _allowed.end()) return true;
    bool allowed = false;
    {
        // The question runs its own event loop, in which queued checks can arrive; they see the
        // flag and give up instead of stacking a second question. The rollback resets it even when
        // the call throws.
        const QScopedValueRollback asking(_asking, true);
        allowed = allergy_warning::allow(this, findings);
    }
    if (allowed) {
        // One log line is kept per finding, so a medicine with two findings gives two lines under
        // a single answer. _allowed stops the repeat question, while _given waits for the next
        // save.
        allowances::Given given{asked, {}};
        for (const auto& f : findings) given.log_lines << prescription_check::allowance_line(f, medicine);
        _allowed.push_back(asked);
        _given.push_back(std::move(given));
        return true;
    }
    // The last row is emptied in place, since it then serves as the empty line for writing; a row
    // further up is taken out.
    if (row == lines_table->rowCount() - 1) {
        const QSignalBlocker block(lines_table);
        set_row(lines_table, row, {});
    } else {
        lines_table->removeRow(row);
    }
    ensure_empty_last_row(lines_table);
    lbl_status->clear();
    return false;
}

// With lines A, B and C in rows 0 to 2, refusing B moves C up to row 1, which is looked at next
// without advancing. The loop ends because each refusal shortens the table or leaves a blank row
// that passes.
void PrescriptionDialog::_check_allergies(int from) {
    // A line cleared is removed (or, the last, emptied and asked about again as empty): stay on its row.
    for (int r = from; r < lines_table->rowCount();)
        if (_allow_line(r)) ++r;
}

void PrescriptionDialog::_save() {
    // Runs before the table is read below, so refused lines are already gone and new answers are
    // in _given. It also covers lines that came from the store or whose queued check was dropped.
    _check_allergies();
    const qint64 visit = _visit_id;
    const auto read_back = [this, visit] {
        return waiting::run(this, waiting::reading(),
                            [visit] { return database::get_prescription_lines(visit); });
    };
    try {
        // Over the lines shown: refused when another desk stored other lines since.
        waiting::run(this, waiting::saving(),
                     [visit, lines = _table_lines(), given = _given, shown = _stored] {
                         allowances::save_lines(visit, lines, given, shown);
                     });
    } catch (const edits::ChangedElsewhere&) {
        // Shows what the other desk stored and makes it the new baseline. Rethrowing leaves the
        // method early, so a print, PDF export or close that called it does not go on.
        _stored = read_back();
        _fill(_stored);
        throw;
    }
    // These answers are stored now and must not go out again with the next save. _allowed keeps
    // them, so the same question is not repeated.
    _given.clear();
    // Takes the lines as the store returns them, so that the baseline, the table and a document
    // made next agree.
    _stored = read_back();
    _fill(_stored);
    lbl_status->setText(QStringLiteral("Saved."));
}

// Built from _stored, which is why _print and _save_pdf call _save first; text that is only in the
// table would not appear.
documents::Document PrescriptionDialog::_document() const {
    // What the medical history mentions prints with what is recorded.
    alerts::PatientAlerts printed = _alerts;
    // Works on a copy, so the history's findings never enter _alerts, which later comparisons rely
    // on. They can be appended directly, as _history holds only what the alerts do not record.
    printed.allergies.insert(printed.allergies.end(), _history.allergies.begin(), _history.allergies.end());
    for (const QString& key : _history.conditions)
        if (!printed.conditions.contains(key)) printed.conditions << key;
    // The setting governs the conditions alone; allergies are passed to the document either way.
    const QString conditions =
        document_settings::print_conditions() ? alerts::printed_conditions(printed) : QString();
    return documents::prescription(document_settings::letterhead(), _patient, _visit, _stored,
                                   QDate::currentDate(), alerts::printed_allergies(printed.allergies),
                                   conditions);
}

void PrescriptionDialog::_print() {
    // If saving throws, nothing below runs, so a prescription that could not be stored is not
    // printed.
    _save();
    access_lines::note(this, _patient.integer(QStringLiteral("id")),
                       QStringLiteral("Printed a prescription"));
    document_output::print_with_preview(_document(), document_controls::paper_of(paper_combo), this);
}

void PrescriptionDialog::_save_pdf() {
    _save();
    const QString path = document_output::save_pdf_as(
        _document(), document_controls::paper_of(paper_combo), documents::file_name(TITLE, _patient, _visit),
        this, [this](const QString& pdf, bool written) {
            // The access note is made only for a file that was really written; a failed attempt
            // just clears the status text.
            if (written)
                access_lines::note(this, _patient.integer(QStringLiteral("id")),
                                   QStringLiteral("Saved a prescription as PDF"));
            lbl_status->setText(written ? QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(pdf))
                                        : QString());
        });
    // Stands until the callback replaces it. With an empty path the status keeps the "Saved." that
    // _save has set.
    if (!path.isEmpty()) lbl_status->setText(QStringLiteral("Writing the PDF\u2026"));
}

void PrescriptionDialog::_edit_medicine_names() {
    MedicineNamesDialog dialog(this);
    if (dialogs::exec(dialog) != QDialog::Accepted) return;
    // Rebuilds the checker with the edited names before all lines are checked again, because a
    // brand that was unknown may now hold a generic the patient is allergic to. Lines already
    // allowed with the same question stay quiet.
    _load_alerts();
    _check_allergies();
}

void PrescriptionDialog::_edit_letterhead() {
    document_controls::edit_letterhead(this);
}

void PrescriptionDialog::reject() {
    // Inside the guard, a failing _save skips QDialog::reject() and the dialog stays open. "No"
    // closes without storing, and "Cancel" returns to the table.
    actions::run_guarded(this, [this] {
        if (_unsaved()) {
            const auto answer = dialogs::destructive_question(
                this, TITLE, QStringLiteral("Save the changes to this prescription?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel) return;
            if (answer == QMessageBox::Yes) _save();
        }
        // Names the base class explicitly; a plain reject() would call this override again.
        QDialog::reject();
    });
}
