// The treatment plan half of the chart window: the plan table with its
// totals, the lines' statuses, visits from lines done, the price list and
// the printed estimate.
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/chart/price_list.h"
#include "core/documents/document_settings.h"
#include "core/money/indian_money.h"
#include "core/store/database.h"
#include "ui/actions.h"
#include "ui/chart/chart_window.h"
#include "ui/chart/plan_dialog.h"
#include "ui/chart/price_list_dialog.h"
#include "ui/chart/tooth_chart.h"
#include "ui/chart/visit_link_dialog.h"
#include "ui/documents/document_output.h"
#include "ui/staff/access_lines.h"
#include "ui/staff/role_gate.h"
#include "ui/waiting.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace {

// The order must match the header texts in _build_plan_half and the items array in _show_plan,
// both of which are filled by position.
enum PlanColumn { StageCol = 0, PlanToothCol, PlanSurfacesCol, ProcedureCol, EstimateCol, StatusCol };

const QString RUPEE = QStringLiteral("\u20B9 ");

QPushButton* button(const QString& text, QHBoxLayout* row, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    row->addWidget(b);
    return b;
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    return item;
}

}  // namespace

// Builds the lower-level pieces from top to bottom: the table, the totals, the status buttons, the
// paper buttons and the status line. It fills in no plan data; _show_plan does that.
void ChartWindow::_build_plan_half(QSplitter* splitter) {
    auto* half = new QWidget(splitter);
    splitter->addWidget(half);
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(_section(QStringLiteral("Treatment Plan"), half));

    plan_table = _table({QStringLiteral("Stage"), QStringLiteral("Tooth"), QStringLiteral("Surfaces"),
                         QStringLiteral("Procedure"), QStringLiteral("Estimate"), QStringLiteral("Status")},
                        QStringLiteral("Treatment Plan"), half);
    // Several lines can be selected, since accepting, marking done, declining and removing all
    // work on a list of ids.
    plan_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    plan_table->setColumnWidth(StageCol, 56);
    plan_table->setColumnWidth(PlanToothCol, 66);
    plan_table->setColumnWidth(PlanSurfacesCol, 78);
    plan_table->setColumnWidth(EstimateCol, 92);
    plan_table->setColumnWidth(StatusCol, 86);
    // Procedure takes whatever width the fixed columns leave, as its text is the longest.
    plan_table->horizontalHeader()->setSectionResizeMode(ProcedureCol, QHeaderView::Stretch);
    plan_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plan_table, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { actions::run_guarded(this, [&] { _show_plan_menu(pos); }); });
    layout->addWidget(plan_table, 1);

    lbl_stages = new QLabel(half);
    lbl_stages->setWordWrap(true);
    lbl_total = new QLabel(half);
    for (QLabel* label : {lbl_stages, lbl_total}) {
        label->setObjectName(QStringLiteral("summary"));
        layout->addWidget(label);
    }

    auto* status_row = new QHBoxLayout;
    auto* accept = button(QStringLiteral("Accept Selected"), status_row, half);
    auto* done = button(QStringLiteral("Mark Done"), status_row, half);
    auto* decline = button(QStringLiteral("Decline"), status_row, half);
    status_row->addStretch();
    layout->addLayout(status_row);
    auto* paper_row = new QHBoxLayout;
    auto* prices = button(QStringLiteral("Price List\u2026"), paper_row, half);
    auto* print = button(QStringLiteral("Print Estimate\u2026"), paper_row, half);
    auto* pdf = button(QStringLiteral("Save as PDF\u2026"), paper_row, half);
    paper_row->addStretch();
    layout->addLayout(paper_row);
    lbl_status = new QLabel(half);
    lbl_status->setStyleSheet(QStringLiteral("color: #444;"));
    lbl_status->setWordWrap(true);
    layout->addWidget(lbl_status);

    connect(accept, &QPushButton::clicked, this, actions::guarded(this, [this] { _accept_selected(); }));
    // The three buttons that change a line's status are tied to the edit_chart operation.
    role_gate::gate(accept, staff::Operation::edit_chart);
    connect(done, &QPushButton::clicked, this, actions::guarded(this, [this] { _mark_done(); }));
    role_gate::gate(done, staff::Operation::edit_chart);
    connect(decline, &QPushButton::clicked, this, actions::guarded(this, [this] { _decline(); }));
    role_gate::gate(decline, staff::Operation::edit_chart);
    connect(prices, &QPushButton::clicked, this, actions::guarded(this, [this] { _price_list(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print_estimate(); }));
    connect(pdf, &QPushButton::clicked, this, actions::guarded(this, [this] { _save_pdf(); }));
}

// Returns the store ids of the selected lines from top to bottom. The id is read from the stage
// cell, where _show_plan puts it, so the result does not depend on the rows' positions in _plan.
std::vector<qint64> ChartWindow::_selected_lines() const {
    QModelIndexList rows = plan_table->selectionModel()->selectedRows(StageCol);
    // Qt does not promise any order for selectedRows. After clicking row 4 and then row 1, the ids
    // still come out as those of rows 1 and 4, and _mark_done asks its questions in that order.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<qint64> ids;
    for (const QModelIndex& index : rows) ids.push_back(index.data(Qt::UserRole).toLongLong());
    return ids;
}

// Reads the plan again from the store and shows it. The changing methods call it after saving
// instead of editing _plan, so the table shows what was really stored.
void ChartWindow::_load_plan() {
    ++_plan_read;
    const qint64 id = _patient_id;
    _show_plan(waiting::run(this, waiting::reading(), [id] { return database::get_plan(id); }));
}

// Replaces _plan and rebuilds every row from it. Row r of the table is always line r of _plan, and
// the totals below are worked out from the same lines.
void ChartWindow::_show_plan(PlanLines plan) {
    const std::vector<qint64> kept = _selected_lines();
    _plan = std::move(plan);
    plan_table->setUpdatesEnabled(false);
    {
        // Keeps the table's own signals quiet while its rows are half filled.
        const QSignalBlocker block(plan_table);
        plan_table->clearSelection();
        plan_table->clearContents();
        plan_table->setRowCount(static_cast<int>(_plan.size()));
        for (int r = 0; r < plan_table->rowCount(); ++r) {
            const PlanLine& line = _plan[static_cast<std::size_t>(r)];
            auto* stage = cell(QString::number(line.stage), Qt::AlignCenter);
            // The link from a row back to its stored line, read by _selected_lines. A line without
            // an id gets 0.
            stage->setData(Qt::UserRole, line.id.value_or(0));
            QTableWidgetItem* const items[] = {
                stage,
                cell(plan::tooth_text(line)),
                cell(line.surfaces),
                cell(line.procedure),
                cell(indian_money::grouped(line.estimate), Qt::AlignRight | Qt::AlignVCenter),
                cell(line.status),
            };
            for (int c = 0; c < static_cast<int>(std::size(items)); ++c) {
                // A declined line no longer counts: shown in grey.
                if (line.status == plan::DECLINED) items[c]->setForeground(QColor(0x88, 0x88, 0x88));
                plan_table->setItem(r, c, items[c]);
            }
            // Done and accepted colour the status cell only, unlike declined, which greys the
            // whole row.
            if (line.status == plan::DONE) items[StatusCol]->setForeground(QColor(0x1e, 0x84, 0x49));
            if (line.status == plan::ACCEPTED) items[StatusCol]->setForeground(QColor(0x1f, 0x3f, 0x7a));
            if (std::find(kept.begin(), kept.end(), line.id.value_or(0)) != kept.end())
                plan_table->selectRow(r);
        }
    }
    plan_table->setUpdatesEnabled(true);

    const plan::Totals totals = plan::totals(_plan);
    QStringList stages;
    for (const auto& [stage, total] : totals.stages)
        stages << QStringLiteral("Stage %1: %2%3").arg(stage).arg(RUPEE, indian_money::grouped(total));
    lbl_stages->setText(stages.join(QStringLiteral("      ")));
    // An empty plan has no stages, so that label is hidden, while the total stays in view.
    lbl_stages->setVisible(!stages.isEmpty());
    lbl_total->setText(QStringLiteral("Total Estimate: ") + RUPEE + indian_money::grouped(totals.total));
}

// Adds lines for the teeth selected on the chart. Nothing is stored unless the dialog is accepted.
void ChartWindow::_plan_treatment() {
    if (chart->selection().empty()) {
        dialogs::information(this, QStringLiteral("Plan Treatment"), QStringLiteral("Select teeth first."));
        return;
    }
    int stage = 1;
    // Suggests the highest stage in the plan, whatever the lines' statuses: stages 1, 3 and 2 give
    // 3, and an empty plan gives 1.
    for (const PlanLine& line : _plan) stage = std::max(stage, line.stage);
    PlanDialog dialog(chart->selection(), stage, this);
    if (dialogs::exec(dialog) != QDialog::Accepted) return;
    const auto lines = dialog.lines(_patient_id);
    waiting::run(this, waiting::saving(), [lines] { database::add_plan_lines(lines); });
    // Read back from the store, so the new rows carry the ids that later actions need.
    _load_plan();
}

namespace {

// Returns whether there is anything to work on, and tells the user when there is not. Callers that
// filter the selection first pass their own text, because rows may be selected and still none be
// suitable.
bool has_selection(ChartWindow* window, const std::vector<qint64>& ids, const QString& title,
                   const QString& what = QStringLiteral("Select plan lines first.")) {
    if (!ids.empty()) return true;
    dialogs::information(window, title, what);
    return false;
}

}  // namespace

// Passes on every selected id without looking at its status; _mark_done and _remove_plan_line, by
// contrast, filter here first.
void ChartWindow::_accept_selected() {
    const std::vector<qint64> ids = _selected_lines();
    if (!has_selection(this, ids, QStringLiteral("Accept Selected"))) return;
    waiting::run(this, waiting::saving(), [ids] { database::accept_plan_lines(ids); });
    _load_plan();
}

void ChartWindow::_decline() {
    const std::vector<qint64> ids = _selected_lines();
    if (!has_selection(this, ids, QStringLiteral("Decline"))) return;
    waiting::run(this, waiting::saving(), [ids] { database::decline_plan_lines(ids); });
    _load_plan();
}

// Works in two phases. First it asks for each accepted line whether to add a visit or link an
// existing one, collecting the answers in memory; then it stores them in a single call. Leaving at
// any question therefore changes nothing.
void ChartWindow::_mark_done() {
    // Copies: a reading may replace the plan while a question is open.
    PlanLines lines;
    std::vector<qint64> ids;
    // Selected lines that are not accepted are passed over without a word. With one accepted, one
    // done and one declined line selected, a single question is asked; with none accepted, the box
    // below appears.
    for (const qint64 id : _selected_lines())
        for (const PlanLine& line : _plan)
            if (line.id == id && line.status == plan::ACCEPTED) {
                lines.push_back(line);
                ids.push_back(id);
            }
    if (!has_selection(this, ids, QStringLiteral("Mark Done"),
                       QStringLiteral("Select accepted plan lines first.")))
        return;
    // Every line is answered first; then all of them are stored together, or none.
    std::vector<database::PlanDone> answers;
    for (const PlanLine& line : lines) {
        const QString named = line.procedure + QLatin1Char(' ') + plan::tooth_text(line);
        const int answer = dialogs::choice(
            this, QMessageBox::Question, QStringLiteral("Mark Done"),
            QStringLiteral("Add a visit of %1%2 today for %3?")
                .arg(RUPEE, indian_money::grouped(line.estimate), named),
            {QStringLiteral("Add Visit"), QStringLiteral("Link to a Visit\u2026"), QStringLiteral("Cancel")});
        // The answer is the button's position in the list above. No visit in the pair stands for a
        // new one to be added.
        if (answer == 0) {
            answers.push_back({*line.id, std::nullopt});
            continue;
        }
        // Cancel drops the answers already given for earlier lines as well, so part of a selection
        // is never stored alone.
        if (answer != 1) return;
        // Copied so that the lambda for the reading does not reach into the window.
        const qint64 patient_id = _patient_id;
        VisitLinkDialog pick(named,
                             waiting::run(this, waiting::reading(),
                                          [patient_id] { return database::get_workdone(patient_id); }),
                             this);
        // Accepting the dialog without picking a visit also ends the whole action.
        if (dialogs::exec(pick) != QDialog::Accepted || !pick.chosen()) return;
        answers.push_back({*line.id, pick.chosen()});
    }
    std::vector<qint64> added;
    try {
        added =
            waiting::run(this, waiting::saving(), [answers] { return database::finish_plan_lines(answers); });
    } catch (...) {
        // The plan is shown afresh before the exception goes on to the guard around the click,
        // which reports it.
        _load_plan();  // what the store holds, unchanged
        throw;
    }
    _load_plan();
    // The store returns only the visits it added, so the rest were links: 5 answers with 3 visits
    // added leave 2 linked, and the status reads "3 visits added; 2 lines linked to their visits,
    // nothing charged".
    const auto linked = static_cast<qsizetype>(answers.size() - added.size());
    QStringList said;
    if (!added.empty())
        said << (added.size() == 1 ? QStringLiteral("1 visit added")
                                   : QStringLiteral("%1 visits added").arg(added.size()));
    if (linked > 0)
        said << (linked == 1
                     ? QStringLiteral("1 line linked to its visit, nothing charged")
                     : QStringLiteral("%1 lines linked to their visits, nothing charged").arg(linked));
    lbl_status->setText(QStringLiteral("Marked done: ") + said.join(QStringLiteral("; ")) + QLatin1Char('.'));
    // Links add no visit, so listeners are told only when at least one was added, and by then the
    // plan has been reloaded.
    if (!added.empty()) Q_EMIT visits_added(_patient_id);
}

void ChartWindow::_show_plan_menu(const QPoint& pos) {
    const int row = plan_table->rowAt(pos.y());
    // rowAt gives -1 for the empty space below the last row, where no menu is shown.
    if (row < 0) return;
    // A right-click on a row outside the selection selects that row, so the action hits what was
    // clicked. On a row already selected, the whole selection is kept.
    if (!plan_table->selectionModel()->isRowSelected(row, QModelIndex())) plan_table->selectRow(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("plan_menu"));
    // popup() returns at once, so the menu must outlive this method; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Accept Selected"), this,
                    actions::guarded(this, [this] { _accept_selected(); }));
    menu->addAction(QStringLiteral("Mark Done"), this, actions::guarded(this, [this] { _mark_done(); }));
    menu->addAction(QStringLiteral("Decline"), this, actions::guarded(this, [this] { _decline(); }));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove Line"), this,
                    actions::guarded(this, [this] { _remove_plan_line(); }));
    // The position arrives in the viewport's coordinates, not the table's, whose header would
    // shift the menu.
    menu->popup(plan_table->viewport()->mapToGlobal(pos));
}

// Removes the selected lines except those already done, after a question.
void ChartWindow::_remove_plan_line() {
    std::vector<qint64> ids;
    for (const qint64 id : _selected_lines())
        for (const PlanLine& line : _plan)
            if (line.id == id && line.status != plan::DONE) ids.push_back(id);
    if (!has_selection(this, ids, QStringLiteral("Remove Line"),
                       QStringLiteral("Select plan lines that are not done first.")))
        return;
    // Counts only the lines that will go: with three selected and one of them done, it asks about
    // 2.
    const QString question = ids.size() == 1
                                 ? QStringLiteral("Remove the selected plan line?")
                                 : QStringLiteral("Remove the %1 selected plan lines?").arg(ids.size());
    if (dialogs::destructive_question(this, QStringLiteral("Remove Line"), question) != QMessageBox::Yes)
        return;
    waiting::run(this, waiting::saving(), [ids] { database::delete_plan_lines(ids); });
    _load_plan();
}

void ChartWindow::_price_list() {
    PriceListDialog dialog(this);
    dialogs::exec(dialog);
}

// Builds the estimate shared by printing and saving. When no line qualifies it tells the user
// under the caller's title and returns no value, so callers just stop.
std::optional<documents::Document> ChartWindow::_estimate(const QString& title) {
    const auto lines = plan::estimate_lines(_plan);
    if (lines.empty()) {
        dialogs::information(this, title, QStringLiteral("The plan has no lines to estimate."));
        return std::nullopt;
    }
    // Validity and date are taken at this moment, so a reprint on another day carries that day's
    // date.
    return documents::estimate(document_settings::letterhead(), _patient, lines, price_list::valid_days(),
                               calendar::today());
}

void ChartWindow::_print_estimate() {
    const auto doc = _estimate(QStringLiteral("Print Estimate"));
    if (!doc) return;
    access_lines::note(this, _patient_id, QStringLiteral("Printed an estimate"));
    document_output::print_with_preview(*doc, document_output::last_paper(), this);
}

// Starts the saving and returns; the outcome arrives through the callback, which notes the access
// and names the file only if it was written, and otherwise clears the status line.
void ChartWindow::_save_pdf() {
    const auto doc = _estimate(QStringLiteral("Save as PDF"));
    if (!doc) return;
    const QString path = document_output::save_pdf_as(
        *doc, document_output::last_paper(),
        documents::file_name(QStringLiteral("Estimate"), _patient, calendar::today()), this,
        [this](const QString& pdf, bool written) {
            if (written) access_lines::note(this, _patient_id, QStringLiteral("Saved an estimate as PDF"));
            lbl_status->setText(written ? QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(pdf))
                                        : QString());
        });
    // An empty path means that no file is being written, so the status is left alone. This line
    // relies on the callback coming later; run earlier, its message would be overwritten here.
    if (!path.isEmpty()) lbl_status->setText(QStringLiteral("Writing the PDF\u2026"));
}
