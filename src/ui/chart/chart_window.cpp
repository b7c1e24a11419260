/*
 * Shows one patient's tooth chart and findings in a window of its own, beside the treatment plan.
 * A full reading runs as a background job, and its results pass to the display methods on return;
 * view changes to the subscribed tables start another. Adding, editing or removing a finding saves
 * first, then reads the findings alone again. The read counters decide which result may still be
 * shown, and `_findings` is the shared list from which the table, the chart marks and the edit and
 * remove actions work.
 */
#include "ui/chart/chart_window.h"

#include "core/alerts/alert_store.h"
#include "core/alerts/history_reader.h"
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/dates.h"
#include "core/store/database.h"
#include "core/text.h"
#include "ui/actions.h"
#include "ui/chart/finding_dialog.h"
#include "ui/chart/tooth_chart.h"
#include "ui/chart/tooth_widget.h"
#include "ui/keys.h"
#include "ui/screen_fit.h"
#include "ui/screens/alert_strip.h"
#include "ui/staff/access_lines.h"
#include "ui/staff/role_gate.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// The order must match the header labels given to `_table` in `_build_chart_half`, since cells are
// filled by these numbers. The date column also carries the finding's id, which `selected_finding`
// reads back.
enum FindingColumn { FoundDateCol = 0, FindingToothCol, FindingSurfacesCol, FindingCol, NoteCol };

// Maps a patient id to the open window. The pointers own nothing and turn null when a window is
// destroyed, so a lookup cannot return a deleted window. An id with no entry gives null too.
QHash<qint64, QPointer<ChartWindow>>& open_windows() {
    static QHash<qint64, QPointer<ChartWindow>> windows;
    return windows;
}

// The finding colours by name, for a reader of the chart.
QLabel* legend(QWidget* parent) {
    QStringList parts;
    // The label is rich text, so each name is escaped before it goes into the markup. Both values
    // go in through one `arg` call, so a percent sign in a name is not taken for a placeholder.
    for (const QString& f : findings::quick())
        parts << QStringLiteral("<span style=\"color: %1;\">\u25A0</span>&nbsp;%2")
                     .arg(ToothWidget::colour_of(f).name(), f.toHtmlEscaped());
    auto* label = new QLabel(QStringLiteral("<span style=\"font-size: 13px;\">%1</span>")
                                 .arg(parts.join(QStringLiteral(" &nbsp; "))),
                             parent);
    label->setWordWrap(true);
    return label;
}

// Whether the primary teeth should show at first: a child, or primary teeth already on record.
bool shows_primary(const Row& patient, const Findings& found, const PlanLines& plan) {
    // A primary tooth on record settles it whatever the age: an adult with a finding on tooth 55
    // still gets the primary teeth. The plan is searched in the same way before the birth date is
    // looked at.
    for (const Finding& f : found)
        if (fdi::primary(f.tooth)) return true;
    for (const PlanLine& l : plan)
        if (fdi::primary(l.tooth)) return true;
    // Just the first ten characters are read, so a time after the date does no harm: "2015-04-09
    // 00:00" is read as "2015-04-09". With a date that cannot be read the answer is false. A
    // patient aged 12 counts as a child here, one aged 13 does not.
    const auto dob = dates::read_ymd(text::first_chars(patient.text(QStringLiteral("dob")), 10));
    return dob && dates::age_years(*dob, calendar::today()) < 13;
}

}  // namespace

QLabel* ChartWindow::_section(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("section_header"));
    return label;
}

QTableWidget* ChartWindow::_table(const QStringList& headers, const QString& name, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    table->setHorizontalHeaderLabels(headers);
    table->setAccessibleName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(28);
    // Without wrapping, long text stays on one line, which suits the fixed row height set above.
    table->setWordWrap(false);
    return table;
}

ChartWindow* ChartWindow::find(qint64 patient_id) {
    return open_windows().value(patient_id);
}

ChartWindow* ChartWindow::open_for(qint64 patient_id, QWidget* parent) {
    // A window already open is brought forward and returned as it is. No second access line is
    // noted for it, and no new reading is started here.
    if (ChartWindow* open = find(patient_id)) {
        if (open->isMinimized()) open->showNormal();
        open->raise();
        open->activateWindow();
        return open;
    }
    // The top-level window of `parent` becomes the owner, not the widget that asked, so the chart
    // outlives a panel that is closed sooner. Closing the chart deletes it, so callers should not
    // keep the returned pointer without a guard.
    auto* window = new ChartWindow(patient_id, parent ? parent->window() : nullptr);
    window->show();
    access_lines::note(window, patient_id, QStringLiteral("Opened the dental chart"));
    return window;
}

// The order of the steps matters. The size is set before `_build_ui`, which divides `width()`
// between the two halves, and the widgets exist before `_load`, whose results are written into
// them.
ChartWindow::ChartWindow(qint64 patient_id, QWidget* parent)
    : QWidget(parent, Qt::Window), _patient_id(patient_id) {
    setAttribute(Qt::WA_DeleteOnClose);
    open_windows().insert(patient_id, this);
    // The dentist's main view, read from a distance: all the screen it may have.
    resize(screen_fit::room(this));
    _build_ui();
    keys::bind(this, keys::CLOSE_WINDOW, [this] { close(); });
    _load();
    view_changes::subscribe(
        this,
        {QStringLiteral("patients"), QStringLiteral("chart_findings"), QStringLiteral("treatment_plan"),
         QStringLiteral("alert_records"), QStringLiteral("workdone")},
        [this] { _load(); });
}

ChartWindow::~ChartWindow() {
    // The entry is removed only if it still points to this window. The constructor is public and
    // its insert replaces an earlier entry, so a second window for the same patient must not lose
    // its place when the first one goes.
    if (open_windows().value(_patient_id) == this) open_windows().remove(_patient_id);
}

void ChartWindow::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    // Every widget is made inside its parent: moving a finished part into the
    // window would style all of it again under the application's style sheet.
    auto* bar = new QFrame(this);
    bar->setStyleSheet(QStringLiteral("background-color: #4472c4;"));
    bar->setFixedHeight(38);
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(8, 2, 8, 2);
    lbl_patient = new QLabel(bar);
    lbl_patient->setTextFormat(Qt::PlainText);  // a name, never markup
    lbl_patient->setStyleSheet(
        QStringLiteral("color: white; background: transparent; font-size: 15px; font-weight: bold;"));
    bar_row->addWidget(lbl_patient);
    bar_row->addStretch();
    root->addWidget(bar);

    header_strip = new QVBoxLayout;
    header_strip->setContentsMargins(0, 0, 0, 0);
    header_strip->setSpacing(0);
    root->addLayout(header_strip);
    alert_strip = new AlertStrip(this);
    header_strip->addWidget(alert_strip);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(4);
    root->addWidget(splitter, 1);
    // The chart half is built first: it becomes index 0 for the stretch factors, and it sets
    // `chart`, whose size hint is needed below.
    _build_chart_half(splitter);
    _build_plan_half(splitter);
    // These factors share out later changes of width: 100 pixels more give about 60 to the chart
    // and 40 to the plan.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    // The chart at least at its width, and three fifths of a wide screen; the plan takes the rest.
    const int chart_width = std::max(chart->sizeHint().width() + 16, width() * 3 / 5);
    splitter->setSizes({chart_width, width() - chart_width});
}

void ChartWindow::_build_chart_half(QSplitter* splitter) {
    auto* half = new QWidget(splitter);
    splitter->addWidget(half);
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(_section(QStringLiteral("Chart"), half));

    chart = new ToothChart(half);
    layout->addWidget(chart, 2);
    // The menu position arrives as an argument, so the guard is applied inside the lambda. The
    // handlers that take no argument are wrapped whole with `guarded` instead.
    connect(chart, &ToothChart::menu_requested, this,
            [this](const QPoint& at) { actions::run_guarded(this, [&] { _show_tooth_menu(at); }); });

    primary_teeth = new QCheckBox(QStringLiteral("Primary Teeth"), half);
    // The box drives the chart directly, so ticking it from code, as the first reading in `_load`
    // may do, shows the primary teeth just as a click would.
    connect(primary_teeth, &QCheckBox::toggled, chart, &ToothChart::set_primary_shown);
    layout->addWidget(primary_teeth);
    layout->addWidget(legend(half));

    layout->addWidget(_section(QStringLiteral("Findings"), half));
    findings_table = _table({QStringLiteral("Date"), QStringLiteral("Tooth"), QStringLiteral("Surfaces"),
                             QStringLiteral("Finding"), QStringLiteral("Note")},
                            QStringLiteral("Findings"), half);
    findings_table->setSelectionMode(QAbstractItemView::SingleSelection);
    findings_table->setColumnWidth(FoundDateCol, 110);
    findings_table->setColumnWidth(FindingToothCol, 60);
    findings_table->setColumnWidth(FindingSurfacesCol, 80);
    findings_table->setColumnWidth(FindingCol, 170);
    findings_table->horizontalHeader()->setStretchLastSection(true);
    connect(findings_table, &QTableWidget::cellDoubleClicked, this,
            actions::guarded(this, [this] { _edit_finding(); }));
    layout->addWidget(findings_table, 1);

    // The tooth menu's first two entries, for the teeth picked (keys in ui/keys.cpp).
    auto* picked = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add Finding\u2026"), half);
    auto* plan = new QPushButton(QStringLiteral("Plan Treatment\u2026"), half);
    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_finding(); }));
    connect(plan, &QPushButton::clicked, this, actions::guarded(this, [this] { _plan_treatment(); }));
    picked->addWidget(add);
    picked->addWidget(plan);
    picked->addStretch();
    layout->addLayout(picked);

    auto* buttons = new QHBoxLayout;
    auto* edit = new QPushButton(QStringLiteral("Edit Finding\u2026"), half);
    auto* remove = new QPushButton(QStringLiteral("Remove Finding"), half);
    connect(edit, &QPushButton::clicked, this, actions::guarded(this, [this] { _edit_finding(); }));
    role_gate::gate(edit, staff::Operation::edit_chart);
    connect(remove, &QPushButton::clicked, this, actions::guarded(this, [this] { _remove_finding(); }));
    role_gate::gate(remove, staff::Operation::edit_chart);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);
}

namespace {

// What the window shows of the patient, read together on a worker.
struct ChartReading {
    Row patient;
    QString alerts;  // the alert strip's words
    Findings found;
    PlanLines plan;
};

// Runs away from the window, so it takes only the id and returns everything by value. A patient
// who is not found ends the reading with an exception, which reaches the failure handler in
// `_load`.
ChartReading read_chart(qint64 patient_id) {
    auto patient = database::get_patient(patient_id);
    if (!patient) throw std::runtime_error("The patient is no longer in the register.");
    // What the medical history mentions shows as the patient file's strip shows it.
    QString strip = history_reader::strip_text(alert_store::current(patient_id),
                                               patient->text(QStringLiteral("medical_history")));
    return {std::move(*patient), std::move(strip), database::get_findings(patient_id),
            database::get_plan(patient_id)};
}

}  // namespace

void ChartWindow::_load() {
    const qint64 id = _patient_id;
    // Each reading remembers the counts it started with. If it starts as 1 and a finding is then
    // added here, `_load_findings` raises the findings count to 2: the late findings are dropped,
    // while the plan, still at 1, is shown.
    const quint64 findings_read = ++_findings_read;
    const quint64 plan_read = ++_plan_read;
    // The job captures the id alone, so the worker touches no member of the window. The window is
    // used in the two handlers that follow.
    _jobs.run(
        this, [id] { return read_chart(id); },
        [this, findings_read, plan_read](ChartReading read) {
            _failure_reported = false;
            _show_patient(read.patient);
            alert_strip->show_text(read.alerts);
            // A part read again since (after a change made here, or a later reading) is newer.
            if (findings_read == _findings_read) _show_findings(std::move(read.found));
            if (plan_read == _plan_read) _show_plan(std::move(read.plan));
            // The window is first shown whole: by the reading of both parts that came last.
            if (_loaded || findings_read != _findings_read || plan_read != _plan_read) return;
            // Set once, so later readings leave the Primary Teeth box as the user last put it. The
            // box is set before `loaded` is emitted, so listeners find the window complete.
            _loaded = true;
            primary_teeth->setChecked(shows_primary(_patient, _findings, _plan));
            Q_EMIT loaded();
        },
        // Reported once: the readings that follow (a table it shows changed) fail in silence
        // until one succeeds; it reads on no activation, so closing the report brings none.
        [this](const std::exception_ptr& failure) {
            // `exchange` returns the old value while setting the flag: the first failure finds
            // false and is rethrown, the next finds true and returns. A reading that succeeds
            // clears the flag, so a later failure is reported again.
            if (std::exchange(_failure_reported, true)) return;
            std::rethrow_exception(failure);  // to the guard, which shows it
        });
}

void ChartWindow::_show_patient(const Row& patient) {
    _patient = patient;
    const QString name = _patient.text(QStringLiteral("name"));
    setWindowTitle(QStringLiteral("Dental Chart \u2014 %1").arg(name));
    QStringList about{name};
    // Trimmed so that a number made up of spaces counts as missing. Missing parts are left out of
    // the list altogether, so the joined line has no empty gaps.
    const QString opd = _patient.text(QStringLiteral("opd_no")).trimmed();
    if (!opd.isEmpty()) about << QStringLiteral("OPD %1").arg(opd);
    const QString age_sex = documents::age_sex(_patient, calendar::today());
    if (!age_sex.isEmpty()) about << age_sex;
    lbl_patient->setText(about.join(QStringLiteral("    ")));
}

void ChartWindow::_load_findings() {
    // Raised before the read, so that a full reading already on its way can no longer put its
    // older findings over the ones fetched here.
    ++_findings_read;
    const qint64 id = _patient_id;
    _show_findings(waiting::run(this, waiting::reading(), [id] { return database::get_findings(id); }));
}

// Replaces the list, the table rows and the chart marks together, so that all three agree.
// Pointers into the old `_findings` are invalid afterwards.
void ChartWindow::_show_findings(Findings found) {
    _findings = std::move(found);
    findings_table->setUpdatesEnabled(false);
    {
        // Keeps the table from signalling every cell while it is half filled. The inner scope ends
        // the block before updates are switched on again.
        const QSignalBlocker block(findings_table);
        findings_table->clearContents();
        findings_table->setRowCount(static_cast<int>(_findings.size()));
        for (int r = 0; r < findings_table->rowCount(); ++r) {
            const Finding& f = _findings[static_cast<std::size_t>(r)];
            const auto day = dates::read_ymd(f.found_date);
            // A date that cannot be read is shown as it is stored, rather than left blank.
            auto* date = new QTableWidgetItem(day ? dates::to_dmy(*day) : f.found_date);
            // The id travels with the row, so an action can find its record without relying on the
            // row number. A finding without an id stores 0.
            date->setData(Qt::UserRole, f.id.value_or(0));
            findings_table->setItem(r, FoundDateCol, date);
            findings_table->setItem(r, FindingToothCol, new QTableWidgetItem(QString::number(f.tooth)));
            findings_table->setItem(r, FindingSurfacesCol, new QTableWidgetItem(f.surfaces));
            findings_table->setItem(r, FindingCol, new QTableWidgetItem(f.finding));
            findings_table->setItem(r, NoteCol, new QTableWidgetItem(f.note));
        }
    }
    findings_table->setUpdatesEnabled(true);
    chart->set_marks(findings::marks(_findings));
}

void ChartWindow::_show_tooth_menu(const QPoint& global_pos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tooth_menu"));
    // `popup` returns at once and the menu stays open after this method ends, so it must live on
    // the heap; this attribute deletes it when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Add Finding\u2026"), this,
                    actions::guarded(this, [this] { _add_finding(); }));
    menu->addAction(QStringLiteral("Plan Treatment\u2026"), this,
                    actions::guarded(this, [this] { _plan_treatment(); }));
    menu->addSeparator();
    // Each action keeps its own copy of the name, because the click comes after the loop has
    // finished.
    for (const QString& finding : findings::quick())
        menu->addAction(finding, this, actions::guarded(this, [this, finding] { _quick_finding(finding); }));
    menu->popup(global_pos);
}

void ChartWindow::_add_finding() {
    const std::vector<int> teeth = chart->selection().teeth();
    if (teeth.empty()) {
        dialogs::information(this, QStringLiteral("Add Finding"), QStringLiteral("Select teeth first."));
        return;
    }
    // The dialog starts with the surfaces of the first tooth alone: with 16 and 17 picked, it is
    // given those of 16.
    FindingDialog dialog(teeth, chart->selection().surfaces(teeth.front()), this);
    if (dialogs::exec(dialog) != QDialog::Accepted) return;
    // The findings are copied out of the dialog and then into the saving job, so the job depends
    // on neither the dialog nor the selection.
    const Findings found = dialog.findings(_patient_id);
    waiting::run(this, waiting::saving(), [found] { database::add_findings(found); });
    _load_findings();
}

// Adds the finding without a dialog, dated today, as one record per selected tooth: three teeth
// give three records, saved in one call. Unlike `_add_finding`, it does nothing and says nothing
// when no tooth is selected.
void ChartWindow::_quick_finding(const QString& finding) {
    const bool on_surfaces = findings::on_surfaces(finding);
    Findings found;
    for (const int tooth : chart->selection().teeth())
        found.push_back(Finding{.patient_id = _patient_id,
                                .found_date = dates::to_iso(calendar::today()),
                                .tooth = tooth,
                                .surfaces = on_surfaces ? chart->selection().surfaces(tooth) : QString(),
                                .finding = finding});
    if (found.empty()) return;
    waiting::run(this, waiting::saving(), [found] { database::add_findings(found); });
    _load_findings();
}

namespace {

// The finding of the table's selected row; none (after saying so) when no row is selected.
const Finding* selected_finding(ChartWindow* window, const QString& title) {
    const QModelIndexList rows = window->findings_table->selectionModel()->selectedRows(FoundDateCol);
    if (!rows.isEmpty()) {
        const qint64 id = rows.first().data(Qt::UserRole).toLongLong();
        // Looked up by id in the current list. The pointer returned points into `_findings`, so it
        // holds only until the next `_show_findings`. If no entry has the id, the user gets the
        // same message as for no selection.
        for (const Finding& f : window->_findings)
            if (f.id == id) return &f;
    }
    dialogs::information(window, title, QStringLiteral("Select a finding first."));
    return nullptr;
}

}  // namespace

void ChartWindow::_edit_finding() {
    const Finding* finding = selected_finding(this, QStringLiteral("Edit Finding"));
    if (!finding) return;
    FindingDialog dialog(*finding, this);
    if (dialogs::exec(dialog) != QDialog::Accepted) return;
    // The dialog was opened on a single finding, so the first entry is the edited one. The values
    // come from the dialog, not from `finding`, which a reading may have made invalid while the
    // dialog was open.
    const Finding changed = dialog.findings(_patient_id).front();
    waiting::run(this, waiting::saving(), [changed] { database::update_finding(changed); });
    _load_findings();
}

void ChartWindow::_remove_finding() {
    const Finding* selected = selected_finding(this, QStringLiteral("Remove Finding"));
    if (!selected) return;
    // A reading may replace the findings while the question is open: keep a copy, not a pointer.
    const Finding finding = *selected;
    const auto answer =
        dialogs::destructive_question(this, QStringLiteral("Remove Finding"),
                                      QStringLiteral("Remove the finding \u201C%1\u201D on tooth %2?")
                                          .arg(finding.finding)
                                          .arg(finding.tooth));
    if (answer != QMessageBox::Yes) return;
    // The id comes from the copy, so the record deleted is the one named in the question, even if
    // the table has been refilled or the selection has moved since.
    const qint64 id = finding.id.value_or(0);
    waiting::run(this, waiting::saving(), [id] { database::delete_finding(id); });
    _load_findings();
}
