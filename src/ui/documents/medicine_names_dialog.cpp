/*
 * Lets the user edit the clinic's brands and their generics in a two-column table and stores the
 * result as one set of changes. _reload fills the table and keeps the same entries in _shown,
 * which serves as the baseline; adding and removing rows touches the table only. On Save, _entered
 * turns the rows back into entries, and save_changes gets both lists, so _shown must stay as it
 * was last read and not follow the edits.
 */
#include "ui/documents/medicine_names_dialog.h"

#include "ui/actions.h"
#include "ui/staff/role_gate.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The entry's id travels on the brand item under this role, so a row keeps its identity when its
// texts are edited or rows above it are removed.
constexpr int ID_ROLE = Qt::UserRole + 1;

// Inner runs of spaces shrink to one and the ends are trimmed: "  Amoxicillin   500 " is read as
// "Amoxicillin 500". A cell without an item reads as empty.
QString cell(const QTableWidget* table, int row, int col) {
    const QTableWidgetItem* item = table->item(row, col);
    return item ? item->text().simplified() : QString();
}

void set_entry(QTableWidget* table, int row, const medicine_names::Entry& e) {
    auto* brand = new QTableWidgetItem(e.brand);
    brand->setData(ID_ROLE, e.id);
    table->setItem(row, MedicineNamesDialog::BrandCol, brand);
    table->setItem(row, MedicineNamesDialog::GenericsCol,
                   new QTableWidgetItem(medicine_names::generics_text(e.generics)));
}

}  // namespace

MedicineNamesDialog::MedicineNamesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Medicine Names"));
    setMinimumSize(600, 420);
    _build_ui();
    _reload();
}

void MedicineNamesDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* note = new QLabel(
        QStringLiteral("The brands this clinic writes, with the generics each holds (joined by +, e.g. "
                       "Amoxicillin + Clavulanic acid), so that the allergy check knows them at every desk."),
        this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #444; font-size: 13px; padding: 4px 0;"));
    layout->addWidget(note);

    names_table = new QTableWidget(0, 2, this);
    names_table->setAccessibleName(QStringLiteral("Medicine names"));
    names_table->setHorizontalHeaderLabels({QStringLiteral("Brand"), QStringLiteral("Generics")});
    names_table->setAlternatingRowColors(true);
    names_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    names_table->setSelectionMode(QAbstractItemView::SingleSelection);
    names_table->setColumnWidth(BrandCol, 180);
    names_table->horizontalHeader()->setSectionResizeMode(GenericsCol, QHeaderView::Stretch);
    layout->addWidget(names_table, 1);

    auto* bottom = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Add"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("btn_primary"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(add);
    bottom->addWidget(remove);
    bottom->addStretch();
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    // Enter ends a cell's edit, not the dialog.
    for (QPushButton* b : {add, remove, save, cancel}) b->setAutoDefault(false);

    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add(); }));
    connect(remove, &QPushButton::clicked, this, actions::guarded(this, [this] { _remove(); }));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    // Only Save is tied to the prescribing operation; Add and Remove change nothing but the table.
    role_gate::gate(save, staff::Operation::prescribe);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MedicineNamesDialog::_reload() {
    _shown = medicine_names::all();
    // The rows must exist before set_entry runs, because setItem ignores a row outside the table.
    // A shorter list also drops the surplus rows here.
    names_table->setRowCount(static_cast<int>(_shown.size()));
    for (int r = 0; r < names_table->rowCount(); ++r) set_entry(names_table, r, _shown[std::size_t(r)]);
}

void MedicineNamesDialog::_add() {
    const int row = names_table->rowCount();
    names_table->insertRow(row);
    // Puts items into the new row first: a freshly inserted row has none, and editItem below would
    // have nothing to open.
    set_entry(names_table, row, {});
    names_table->setCurrentCell(row, BrandCol);
    names_table->editItem(names_table->item(row, BrandCol));
}

void MedicineNamesDialog::_remove() {
    const int row = names_table->currentRow();
    // With no current row the index is -1 and nothing happens. A removed entry stays in _shown,
    // which is how save_changes can tell that it is gone.
    if (row >= 0) names_table->removeRow(row);
}

std::optional<std::vector<medicine_names::Entry>> MedicineNamesDialog::_entered() {
    std::vector<medicine_names::Entry> out;
    for (int r = 0; r < names_table->rowCount(); ++r) {
        const QTableWidgetItem* item = names_table->item(r, BrandCol);
        const medicine_names::Entry e{item ? item->data(ID_ROLE).toLongLong() : 0,
                                      cell(names_table, r, BrandCol),
                                      medicine_names::generics_of(cell(names_table, r, GenericsCol))};
        // A row left wholly blank is passed over without a message. A stored name whose two cells
        // were both emptied therefore ends up like a removed one: missing from the result.
        if (e.brand.isEmpty() && e.generics.isEmpty()) continue;
        if (e.brand.isEmpty() || e.generics.isEmpty()) {
            // Moves to the missing cell before the warning, so the user is at the gap once it
            // closes. The first incomplete row ends the reading, and nothing is saved.
            names_table->setCurrentCell(r, e.brand.isEmpty() ? BrandCol : GenericsCol);
            dialogs::warning(this, QStringLiteral("Medicine Names"),
                             QStringLiteral("Every medicine name needs its brand and its generics."));
            return std::nullopt;
        }
        out.push_back(e);
    }
    return out;
}

void MedicineNamesDialog::_save() {
    const auto entered = _entered();
    if (!entered) return;
    try {
        medicine_names::save_changes(_shown, *entered);
    } catch (const medicine_names::ChangedElsewhere&) {
        // Another desk's change: what is stored now is shown, and the message says so.
        _reload();
        // Passes the conflict on to the guard around the Save click and skips accept(), so the
        // dialog stays open. The edits made here are gone from the table, and the next Save
        // compares with the fresh _shown.
        throw;
    }
    accept();
}
