/*
 * Fills a set of widgets from one patient's stored alerts and writes them back as one whole
 * record. The constructor reads the file once, works out the suggestions, builds the widgets and
 * then fills them; that order matters, because building makes one box per entry of _suggested and
 * filling needs the boxes to exist. Saving runs the other way: _entered turns the widgets into
 * alerts, and _save hands these to the store along with _shown_record, the record the widgets were
 * filled from. If the store reports a change elsewhere, the widgets are filled afresh and the
 * dialog stays open.
 */
#include "ui/screens/alerts_dialog.h"

#include "core/alerts/alert_store.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "core/store/edits.h"
#include "ui/actions.h"
#include "ui/staff/role_gate.h"
#include "ui/waiting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The severity cell is chosen from a list; its first entry (empty) means not known.
class SeverityDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The delegate serves the whole table, so the column decides. Substance and reaction get
        // the default editor, and the two methods below tell the kinds apart by casting the editor
        // to QComboBox.
        if (index.column() != AlertsDialog::SeverityCol)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setAccessibleName(QStringLiteral("Severity"));
        combo->addItem(QString());
        combo->addItems(alerts::SEVERITIES);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // findText gives -1 for a text the list does not hold; max lifts it to 0, so the editor
        // opens on the empty entry.
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // The chosen word itself goes into the cell, not its place in the list, so _entered can read
    // severity like the text columns.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

// A cell without an item reads as empty, and so does one holding only spaces, which is what lets
// _entered recognise a blank row.
QString cell(const QTableWidget* table, int row, int col) {
    const QTableWidgetItem* item = table->item(row, col);
    return item ? item->text().trimmed() : QString();
}

// The table owns the items and deletes any it replaces, so this works on new rows and on rows
// already filled.
void set_allergy(QTableWidget* table, int row, const alerts::Allergy& a) {
    table->setItem(row, AlertsDialog::SubstanceCol, new QTableWidgetItem(a.substance));
    table->setItem(row, AlertsDialog::ReactionCol, new QTableWidgetItem(a.reaction));
    table->setItem(row, AlertsDialog::SeverityCol, new QTableWidgetItem(a.severity));
}

}  // namespace

AlertsDialog::AlertsDialog(qint64 patient_id, const QString& patient_name, QWidget* parent)
    : QDialog(parent), _patient_id(patient_id) {
    setWindowTitle(QStringLiteral("Medical Alerts \u2014 %1").arg(patient_name));
    setMinimumSize(620, 520);
    // One reading: the suggestions are made against the very record shown and saved over.
    const auto file = alert_store::for_patient_file(patient_id);
    // Needs the history and the alerts of the same reading, since a suggestion is what the first
    // mentions and the second lacks.
    _suggested = history_reader::unrecorded(history_reader::read(file.medical_history), file.alerts);
    _build_ui();
    // Must come from the reading that fills the widgets: the store compares it with what is
    // recorded when saving.
    _shown_record = file.record;
    _show(file.alerts);
}

// Replaces what was typed with the stored alerts and takes their record along, so the next save is
// compared with what is now on view. The suggestion boxes keep their ticks.
void AlertsDialog::_reload() {
    const auto shown = alert_store::shown(_patient_id);
    _shown_record = shown.record;
    _show(shown.alerts);
}

void AlertsDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto* conditions = new QGroupBox(QStringLiteral("Conditions"), this);
    auto* grid = new QGridLayout(conditions);
    grid->setHorizontalSpacing(24);
    const auto& list = alerts::conditions();
    // Rounded up, so an odd count puts the extra box in the first column: 7 conditions give 4
    // rows, index 3 lands in row 3 of column 0 and index 4 in row 0 of column 1.
    const int rows = static_cast<int>((list.size() + 1) / 2);
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        auto* box = new QCheckBox(list[std::size_t(i)].label, conditions);
        condition_boxes.emplace_back(list[std::size_t(i)].key, box);
        grid->addWidget(box, i % rows, i / rows);  // down the first column, then the second
    }
    auto* other_row = new QHBoxLayout();
    chk_other = new QCheckBox(QStringLiteral("Other:"), conditions);
    f_other = new QLineEdit(conditions);
    f_other->setAccessibleName(QStringLiteral("Other condition"));
    // Writing the other condition checks its box.
    connect(f_other, &QLineEdit::textEdited, chk_other, [this] { chk_other->setChecked(true); });
    other_row->addWidget(chk_other);
    other_row->addWidget(f_other, 1);
    // The boxes use rows 0 to rows - 1, so this is the first free row; it spans both columns.
    grid->addLayout(other_row, rows, 0, 1, 2);
    layout->addWidget(conditions);

    auto* allergies = new QGroupBox(QStringLiteral("Allergies"), this);
    auto* allergy_layout = new QVBoxLayout(allergies);
    allergy_table = new QTableWidget(0, 3, allergies);
    allergy_table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    allergy_table->setAccessibleName(QStringLiteral("Allergies"));
    allergy_table->setHorizontalHeaderLabels(
        {QStringLiteral("Substance"), QStringLiteral("Reaction"), QStringLiteral("Severity")});
    allergy_table->setAlternatingRowColors(true);
    allergy_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    allergy_table->setSelectionMode(QAbstractItemView::SingleSelection);
    allergy_table->horizontalHeader()->setSectionResizeMode(SubstanceCol, QHeaderView::Stretch);
    allergy_table->horizontalHeader()->setSectionResizeMode(ReactionCol, QHeaderView::Stretch);
    allergy_table->setColumnWidth(SeverityCol, 130);
    allergy_table->setItemDelegate(new SeverityDelegate(allergy_table));
    allergy_layout->addWidget(allergy_table, 1);
    auto* allergy_buttons = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Add"), allergies);
    auto* remove = new QPushButton(QStringLiteral("Remove"), allergies);
    allergy_buttons->addWidget(add);
    allergy_buttons->addWidget(remove);
    allergy_buttons->addStretch();
    allergy_layout->addLayout(allergy_buttons);
    layout->addWidget(allergies, 1);

    // What the medical history mentions: ticked, so that "Save" records it.
    QStringList offered;
    // The number of names also sets the height below: 3 suggestions raise the minimum from 520 to
    // 610, while 6 would give 700 and are held at 680.
    for (const alerts::Allergy& a : _suggested.allergies) offered << a.substance;
    for (const QString& key : _suggested.conditions) offered << alerts::condition_label(key);
    for (const QString& what : offered) {
        auto* box = new QCheckBox(QStringLiteral("From the medical history: %1 \u2014 add").arg(what), this);
        box->setChecked(true);
        suggestion_boxes.push_back(box);
        layout->addWidget(box);
    }
    // Each suggestion takes a line of its own, not the allergies' room (within 1366x728).
    setMinimumHeight(std::min(680, minimumHeight() + 30 * static_cast<int>(offered.size())));

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(new QLabel(QStringLiteral("Reviewed on:"), this));
    lbl_reviewed = new QLabel(this);
    bottom->addWidget(lbl_reviewed);
    bottom->addStretch();
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("btn_primary"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    // Enter ends a cell's edit, not the dialog.
    for (QPushButton* b : {add, remove, save, cancel}) b->setAutoDefault(false);

    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_allergy(); }));
    connect(remove, &QPushButton::clicked, this, actions::guarded(this, [this] { _remove_allergy(); }));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    // The gate sits on Save alone, because adding or removing a row changes only the table until
    // then.
    role_gate::gate(save, staff::Operation::edit_alerts);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets every widget except the suggestion boxes, ticks and clears alike, so nothing from an
// earlier filling is left after a reload.
void AlertsDialog::_show(const alerts::PatientAlerts& a) {
    for (const auto& [key, box] : condition_boxes) box->setChecked(a.conditions.contains(key));
    chk_other->setChecked(a.other.has_value());
    // setText does not emit textEdited, so filling the field leaves the box as the line above set
    // it.
    f_other->setText(a.other.value_or(QString()));
    // Drops surplus rows or adds missing ones; the loop then overwrites each row that remains.
    allergy_table->setRowCount(static_cast<int>(a.allergies.size()));
    for (int r = 0; r < allergy_table->rowCount(); ++r)
        set_allergy(allergy_table, r, a.allergies[std::size_t(r)]);
    lbl_reviewed->setText(a.reviewed_on ? dates::to_dmy(*a.reviewed_on) : QStringLiteral("Never"));
}

std::optional<alerts::PatientAlerts> AlertsDialog::_entered() {
    alerts::PatientAlerts a;
    for (const auto& [key, box] : condition_boxes)
        if (box->isChecked()) a.conditions << key;
    // A ticked box with an empty field still gives a value, an empty text, which is not the same
    // as no other condition.
    if (chk_other->isChecked()) a.other = f_other->text().trimmed();
    for (int r = 0; r < allergy_table->rowCount(); ++r) {
        const alerts::Allergy allergy{cell(allergy_table, r, SubstanceCol),
                                      cell(allergy_table, r, ReactionCol),
                                      cell(allergy_table, r, SeverityCol)};
        // A row added and left blank is passed over instead of being refused.
        if (allergy.substance.isEmpty() && allergy.reaction.isEmpty() && allergy.severity.isEmpty()) continue;
        // A reaction or severity without a substance stops the whole save: the cell is made
        // current for typing and the empty result makes _save return.
        if (allergy.substance.isEmpty()) {
            allergy_table->setCurrentCell(r, SubstanceCol);
            dialogs::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Every allergy needs a substance."));
            return std::nullopt;
        }
        a.allergies.push_back(allergy);
    }
    // The suggestions ticked: a condition the dialog lists is checked, another is written as the other one.
    const std::size_t allergies = _suggested.allergies.size();
    for (std::size_t i = 0; i < suggestion_boxes.size(); ++i) {
        if (!suggestion_boxes[i]->isChecked()) continue;
        if (i < allergies) {
            a.allergies.push_back(_suggested.allergies[i]);
            continue;
        }
        // Boxes after the allergies belong to conditions: with 2 allergies, box 3 stands for
        // condition 1.
        const QString key = _suggested.conditions[qsizetype(i - allergies)];
        const bool listed = std::any_of(condition_boxes.begin(), condition_boxes.end(),
                                        [&](const auto& box) { return box.first == key; });
        if (listed) {
            // The user may have ticked the same condition by hand, and it must not be recorded
            // twice.
            if (!a.conditions.contains(key)) a.conditions << key;
        } else {
            const QString label = alerts::condition_label(key);
            // Appends without losing or repeating words. For the label Asthma, an empty text
            // becomes "Asthma", "Gout" becomes "Gout, Asthma", and "mild asthma" stays as it is.
            const QString other = a.other.value_or(QString());
            if (!other.contains(label, Qt::CaseInsensitive))
                a.other = other.isEmpty() ? label : other + QStringLiteral(", ") + label;
        }
    }
    return a;
}

void AlertsDialog::_add_allergy() {
    const int row = allergy_table->rowCount();
    allergy_table->insertRow(row);
    // A fresh row has no items, so they are made here, before editItem is given one.
    set_allergy(allergy_table, row, {});
    allergy_table->setCurrentCell(row, SubstanceCol);
    allergy_table->editItem(allergy_table->item(row, SubstanceCol));
}

void AlertsDialog::_remove_allergy() {
    const int row = allergy_table->currentRow();
    // currentRow is -1 when no cell is current, and then nothing is removed.
    if (row >= 0) allergy_table->removeRow(row);
}

void AlertsDialog::_save() {
    const auto entered = _entered();
    if (!entered) return;
    try {
        // Refused when another desk recorded alerts since these were shown.
        const qint64 id = _patient_id;
        // The lambda works on copies and does not capture the dialog, so it touches no widget or
        // member wherever it runs.
        const auto record = *entered;
        const auto shown = _shown_record;
        const QDate today = calendar::today();
        const QString now = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        waiting::run(this, waiting::saving(), [id, record, shown, today, now] {
            alert_store::record_over(id, record, shown, today, now);
        });
    } catch (const edits::ChangedElsewhere&) {
        // Reloading comes before the exception travels on to the guarded slot, so the next save
        // starts from the newer record. accept is not reached.
        _reload();
        throw;
    }
    accept();
}
