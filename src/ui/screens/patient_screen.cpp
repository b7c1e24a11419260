/*
 * Shows one patient's record, visits and totals, and stores what the user changes in them.
 * load_patient fills the view from a single reading made on a worker when the server is active,
 * and from separate reads otherwise. The stored values behind the widgets stay in _patient,
 * _recall_shown and _shown_visits; edits are found by comparing the widgets with these copies, and
 * the copies go along with the save as its base. Widgets and copies must therefore change
 * together. When a save is refused because the data changed elsewhere, the view is read again
 * before the user carries on.
 */
#include "ui/screens/patient_screen.h"

#include "core/appointments/after_visit.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "core/money/money_text.h"
#include "core/patients/merge.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/navigator.h"
#include "ui/screens/alert_strip.h"
#include "ui/screens/patient_images.h"
#include "ui/screens/patient_keys.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <limits>

namespace patient_screen {

// Cutting to ten characters drops a time after the date, so "2024-03-05 10:20" shows as
// 05-03-2024. Null and blank values give an empty string.
QString _fmt_date(const QVariant& value) {
    if (value.isNull()) return {};
    const QString text = value.toString().trimmed().left(10);
    if (text.isEmpty()) return {};
    if (const auto d = dates::read_ymd(text)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy(text)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy_slash(text)) return dates::to_dmy(*d);
    return text;
}

// Only the first ten characters are tried as a date, but when none of the formats reads, the whole
// text is returned, untrimmed and uncut. "05-03-2024" becomes "2024-03-05", while "last spring" is
// stored as it stands.
QString _parse_date_for_storage(const QString& text) {
    const QString head = text.trimmed().left(10);
    if (const auto d = dates::read_dmy(head)) return dates::to_iso(*d);
    if (const auto d = dates::read_ymd(head)) return dates::to_iso(*d);
    if (const auto d = dates::read_dmy_slash(head)) return dates::to_iso(*d);
    return text;
}

}  // namespace patient_screen

using patient_screen::_fmt_date;
using patient_screen::_parse_date_for_storage;
using namespace patient_screen::columns;

namespace {

const QString money_error = QStringLiteral("Fees and Paid must be numbers.");
const QString age_error = QStringLiteral("Age must be a number.");

// A stored date of birth has an age only when its first ten characters read as YYYY-MM-DD.
std::optional<QDate> birth_date(const Row& patient) {
    if (patient.is_null(QStringLiteral("dob"))) return std::nullopt;
    return dates::read_ymd(patient.text(QStringLiteral("dob")).left(10));
}

// A fee or payment as its cell shows it: plain decimal, empty for null or 0.
QString money_text(const QVariant& value) {
    // The edit check in _on_cell_changed calls this again and compares the result with the cell,
    // so the same value must give the same text here as when the table was filled.
    if (value.isNull()) return {};
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        return d == 0 ? QString() : QString::number(d);
    }
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        const qint64 n = value.toLongLong();
        return n == 0 ? QString() : QString::number(n);
    }
    // Other types show their own text, so a "0" stored as text stays visible, unlike a numeric 0.
    return value.toString();
}

// A cell's fee or payment: empty counts as 0, anything else must be a whole number.
std::optional<qint64> read_money_cell(const QString& text) {
    // No value means that the text does not read; a blank cell gives a real 0. Callers must test
    // for the missing value and not for zero.
    if (text.trimmed().isEmpty()) return 0;
    return money::read_whole_number(text, true);
}

// Copies the row in its order with one value replaced. A key the row does not have is not added.
Row with_value(const Row& row, const QString& key, const QVariant& value) {
    Row out;
    for (const auto& [k, v] : row.items()) out.append(k, k == key ? value : v);
    return out;
}

QTableWidgetItem* text_item(const QString& text) {
    return new QTableWidgetItem(text);
}

}  // namespace

// The widgets have to exist before the subscription and the keys are set up, because both work on
// them.
PatientScreen::PatientScreen(QWidget* parent) : QWidget(parent) {
    _build_ui();
    view_changes::subscribe(this,
                            {QStringLiteral("patients"), QStringLiteral("workdone"),
                             QStringLiteral("prescriptions"), QStringLiteral("recalls")},
                            [this] { _reread_in_view(); });
    patient_keys::install(this);
}

PatientScreen::~PatientScreen() = default;

void PatientScreen::_follow_today() {
    // The date moves only while the field still holds exactly what the screen put there. If
    // 04-03-2025 was put yesterday and is still shown, both the field and _date_put become
    // 05-03-2025; any other text is left alone.
    if (_date_put.isEmpty() || new_date->text() != _date_put) return;
    const QString today = dates::to_dmy(calendar::today());
    if (today == _date_put) return;
    new_date->setText(today);
    _date_put = today;
}

void PatientScreen::load_patient(qint64 patient_id) {
    _follow_today();
    ++_reading_ticket;  // a reading on its way is of the file shown before
    _reading_pending = false;
    // On the server the file is read on a worker while the window waits.
    std::optional<Reading> read;
    // Everything is read in one job here, alerts included. Without the server, read stays empty
    // and the choices further down fetch each part separately.
    if (server::active())
        read = waiting::run(this, patient_screen::opening(),
                            [patient_id] { return _read_file(patient_id, true); });
    // Set after the waiting read, so a read that throws leaves the id of the file shown before.
    _patient_id = patient_id;
    _patient = read ? read->patient : database::get_patient(patient_id);
    // An id that names no patient is recorded; the widgets keep what they show.
    if (!_patient) return;
    const Row p = *_patient;

    h_id->setText(QString::number(patient_id));
    h_name->setText(p.text(QStringLiteral("name")));
    h_sex->setText(p.text(QStringLiteral("sex")));
    h_dob->setText(_fmt_date(p.value(QStringLiteral("dob"))));
    h_mobile->setText(p.text(QStringLiteral("mobile")));
    h_history->setText(p.text(QStringLiteral("medical_history")));
    const auto dob = birth_date(p);
    // The age is worked out from the date of birth at each load; without a readable date the field
    // is empty.
    h_age->setText(dob ? QString::number(dates::age_years(*dob, QDate::currentDate())) : QString());
    // A text wider than its field shows from its start, and whole in its tooltip.
    for (QLineEdit* field : {h_id, h_name, h_sex, h_dob, h_mobile, h_history, h_age}) {
        field->setCursorPosition(0);
        field->setToolTip(field->text());
    }

    QString status = p.text(QStringLiteral("status"));
    if (status.isEmpty()) status = QStringLiteral("Open");
    {
        // Selecting the stored status must not store it again.
        const QSignalBlocker block(h_status);
        // A stored status that the list does not offer shows the first entry, and the blocker
        // keeps that substitute from being stored.
        const int index = h_status->findText(status, Qt::MatchExactly | Qt::MatchCaseSensitive);
        h_status->setCurrentIndex(index >= 0 ? index : 0);
    }
    // read->alerts holds a value here: it was asked for above, and _read_file leaves it out only
    // when the patient is not found, which has already returned.
    if (read)
        alert_strip->show_file(patient_id, *read->alerts, AlertStrip::Review::Shown);
    else
        alert_strip->show_patient(patient_id, AlertStrip::Review::Shown);

    // The recall fields must be filled before _remember_header, which records them with the other
    // editable fields. In the other order a newly opened file would count as changed.
    read ? _show_recall(read->recall) : _load_recall();
    _remember_header();
    _twin_bar->hide();
    _twin_id.reset();
    _load_xray_gallery();
    read ? _show_visits(read->visits) : _load_work_records();
    read ? _show_summary(read->summary) : _update_summary();
}

// The table or its viewport merely having the focus does not count as editing, since isAncestorOf
// is false for the widget itself.
bool PatientScreen::_editing_visit() const {
    // A cell's editor is a child of the table's viewport while it is open.
    const QWidget* focus = QApplication::focusWidget();
    return focus && work_table->viewport()->isAncestorOf(focus);
}

void PatientScreen::refresh_visits() {
    if (!_patient_id) return;
    // Refilling the table would replace the cell under the open editor. The check repeats every
    // half second until the editor has closed.
    if (_editing_visit()) {
        // What the user is typing stays; the table reads again after the edit.
        QTimer::singleShot(500, this, [this] { actions::run_guarded(this, [this] { refresh_visits(); }); });
        return;
    }
    // _reread_in_view calls back into this method only when the server is inactive or a cell is
    // being edited, so the two do not chase each other.
    if (server::active()) return _reread_in_view();
    _load_work_records();
    _update_summary();
}

void PatientScreen::_load_work_records() {
    const qint64 id = _patient_id.value_or(0);
    _show_visits(waiting::run(this, patient_screen::opening(), [id] { return database::get_workdone(id); }));
}

void PatientScreen::_show_visits(const Rows& visits) {
    {
        // Filling cells makes the table emit cellChanged; unblocked, that could be handled as if
        // the user had edited them.
        const QSignalBlocker block(work_table);
        // The copies are replaced together with the cells, so that later edits are compared with
        // what the table really shows.
        _shown_visits.clear();
        for (const Row& v : visits) _shown_visits.emplace(v.integer(QStringLiteral("id")), v);
        work_table->setRowCount(static_cast<int>(visits.size()));
        for (int r = 0; r < static_cast<int>(visits.size()); ++r) {
            const Row& v = visits[static_cast<std::size_t>(r)];
            auto* date = text_item(_fmt_date(v.value(QStringLiteral("work_date"))));
            // The visit's id travels in the date cell. _delete_record and _on_cell_changed
            // identify the visit by it, not by its row number.
            date->setData(Qt::UserRole, v.value(QStringLiteral("id")));
            work_table->setItem(r, DateCol, date);
            work_table->setItem(r, TimeCol, text_item(v.text(QStringLiteral("work_time"))));
            auto* notes = text_item(v.text(QStringLiteral("notes")));
            // Notes cannot be edited in the table, which is why _on_cell_changed does not compare
            // them.
            notes->setFlags(notes->flags() & ~Qt::ItemIsEditable);
            notes->setBackground(Qt::lightGray);
            work_table->setItem(r, NotesCol, notes);
            work_table->setItem(r, FeesCol, text_item(money_text(v.value(QStringLiteral("fees")))));
            work_table->setItem(r, PaidCol, text_item(money_text(v.value(QStringLiteral("paid")))));
        }
    }
    work_table->resizeRowsToContents();
}

void PatientScreen::_update_summary() {
    const qint64 id = _patient_id.value_or(0);
    _show_summary(
        waiting::run(this, patient_screen::opening(), [id] { return database::get_patient_summary(id); }));
}

void PatientScreen::_show_summary(const Row& s) {
    lbl_fees->setText(QStringLiteral("Fees: %1").arg(s.integer(QStringLiteral("total_fees"))));
    lbl_paid->setText(QStringLiteral("Paid: %1").arg(s.integer(QStringLiteral("total_paid"))));
    lbl_balance->setText(QStringLiteral("Balance: %1").arg(s.integer(QStringLiteral("balance"))));
    lbl_visits->setText(QStringLiteral("%1 Appointments").arg(s.integer(QStringLiteral("total_visits"))));
}

void PatientScreen::_add_record() {
    // An add-row left open past midnight would otherwise date the new visit to the day before.
    _follow_today();
    const QString date_text = new_date->text().trimmed();
    const QString notes = new_notes->text().trimmed();
    const auto fees = read_money_cell(new_fees->text());
    const auto paid = read_money_cell(new_paid->text());
    // This tests for text that does not read, not for zero: blank fees pass as 0, while "abc"
    // stops here before anything is stored.
    if (!fees || !paid) {
        dialogs::warning(this, QStringLiteral("Error"), money_error);
        return;
    }
    const QString date =
        date_text.isEmpty() ? dates::to_iso(calendar::today()) : _parse_date_for_storage(date_text);
    // The day's booking of the patient is done with the visit, and the next recall set, in its transaction.
    const WorkDone visit{
        .patient_id = _patient_id.value_or(0),
        .work_date = date,
        .work_time = QTime::currentTime().toString(QStringLiteral("HH:mm")),
        .notes = notes,
        .fees = *fees,
        .paid = *paid,
        .payment_mode = new_mode->currentText(),
        .print_flag = 0,
    };
    try {
        waiting::run(this, waiting::saving(), [visit] { after_visit::add(visit); });
    } catch (const patient_merge::MergedAway&) {
        // Merged at another desk: the file as it stands now (closed, its visits gone), the typed visit kept.
        refresh_header();
        refresh_visits();
        // Thrown on, so that the clearing below is skipped and the caller still learns of the
        // failure.
        throw;
    }
    // Reached only once the visit is stored. The date is not cleared, so the next visit can be
    // entered for the same day.
    new_notes->clear();
    new_fees->clear();
    new_paid->clear();
    new_mode->setCurrentIndex(0);
    _load_work_records();
    _update_summary();
    _show_recall_after_visit();
}

void PatientScreen::_delete_record() {
    const int row = work_table->currentRow();
    if (row < 0) return;
    const QTableWidgetItem* date = work_table->item(row, DateCol);
    if (!date || !date->data(Qt::UserRole).isValid()) return;
    // Taken before the question is asked: if the table is refilled while it is open, the row
    // number might mean another visit, but the id does not.
    const qint64 visit_id = date->data(Qt::UserRole).toLongLong();
    const auto answer =
        dialogs::destructive_question(this, QStringLiteral("Delete Record"),
                                      QStringLiteral("Delete this visit record? This cannot be undone."));
    if (answer != QMessageBox::Yes) return;
    waiting::run(this, waiting::saving(), [visit_id] { database::delete_workdone(visit_id); });
    _load_work_records();
    _update_summary();
}

QString PatientScreen::_cell_text(int row, int col) const {
    const QTableWidgetItem* item = work_table->item(row, col);
    return item ? item->text() : QString();
}

// Text that does not read becomes 0 without notice, so _on_cell_changed first refuses such text
// through read_money_cell.
qint64 PatientScreen::_safe_int(const QString& text) {
    return money::read_whole_number(text, true).value_or(0);
}

std::optional<Row> PatientScreen::_stored_visit(qint64 visit_id) const {
    // Looked up among the rows the table was filled from, not in the database, because an edit is
    // judged against what its user saw.
    const auto shown = _shown_visits.find(visit_id);
    if (shown == _shown_visits.end()) return std::nullopt;
    return shown->second;
}

void PatientScreen::_show_stored_money(int row, const Row& visit) {
    // Without the blocker, setText would start _on_cell_changed again in the middle of refusing
    // the edit.
    const QSignalBlocker block(work_table);
    for (const auto& [col, key] :
         {std::pair{FeesCol, QStringLiteral("fees")}, std::pair{PaidCol, QStringLiteral("paid")}}) {
        // A cell that reads is left as typed; with fees "200" and paid "abc", only paid goes back
        // to its stored amount.
        if (read_money_cell(_cell_text(row, col))) continue;
        if (QTableWidgetItem* item = work_table->item(row, col)) item->setText(money_text(visit.value(key)));
    }
}

void PatientScreen::_on_cell_changed(int row, int col) {
    // The whole row is compared with its stored values, so the column that raised the signal does
    // not matter.
    Q_UNUSED(col);
    const QTableWidgetItem* date_item = work_table->item(row, DateCol);
    if (!date_item || !date_item->data(Qt::UserRole).isValid()) return;
    const qint64 visit_id = date_item->data(Qt::UserRole).toLongLong();
    const auto stored = _stored_visit(visit_id);
    if (!stored) return;

    // A cell that still shows what is stored was not changed: its stored value
    // stays exactly as it is (an imported date or amount the cell cannot hold).
    const auto edited = [&](int column, const QString& shown) { return _cell_text(row, column) != shown; };
    // A stored fee of 150.5 shows as "150.5". Left untouched it equals its own text, so it is
    // neither refused for not being a whole number nor written when another cell of the row is
    // edited.
    const bool fees_edited = edited(FeesCol, money_text(stored->value(QStringLiteral("fees"))));
    const bool paid_edited = edited(PaidCol, money_text(stored->value(QStringLiteral("paid"))));
    const QString fees_text = _cell_text(row, FeesCol);
    const QString paid_text = _cell_text(row, PaidCol);
    if ((fees_edited && !read_money_cell(fees_text)) || (paid_edited && !read_money_cell(paid_text))) {
        _show_stored_money(row, *stored);
        dialogs::warning(this, QStringLiteral("Error"), money_error);
        return;
    }

    // Only edited cells are set in the correction; the others stay unset.
    database::VisitCorrection correction;
    if (edited(DateCol, _fmt_date(stored->value(QStringLiteral("work_date"))))) {
        const QString date_text = _cell_text(row, DateCol);
        correction.work_date = date_text.isEmpty() ? QString() : _parse_date_for_storage(date_text);
    }
    if (edited(TimeCol, stored->text(QStringLiteral("work_time"))))
        correction.work_time = _cell_text(row, TimeCol);
    if (fees_edited) correction.fees = _safe_int(fees_text);
    if (paid_edited) correction.paid = _safe_int(paid_text);
    // The values the edit was made over go along with it, and VisitChanged reports a refused
    // correction.
    correction.shown = *stored;
    const qint64 patient_id = _patient_id.value_or(0);
    Rows after;
    try {
        // The rows are read back in the same job, after the correction, to renew this visit's
        // copy. With the old copy, the next edit of the row would be compared with outdated
        // values.
        after = waiting::run(this, waiting::saving(), [visit_id, correction, patient_id] {
            database::correct_workdone(visit_id, correction);
            return database::get_workdone(patient_id);
        });
    } catch (const database::VisitChanged& refused) {
        // The table is reloaded before the warning, so the refused text is gone and the current
        // visits stand behind the message.
        _load_work_records();
        _update_summary();
        dialogs::warning(this, QStringLiteral("Error"), QString::fromUtf8(refused.what()));
        return;
    }
    // The row now shows what was stored; the other rows keep what they showed.
    for (const Row& v : after)
        if (v.integer(QStringLiteral("id")) == visit_id) _shown_visits[visit_id] = v;
    _update_summary();
}

void PatientScreen::_update_status(const QString& status) {
    if (!_patient_id || *_patient_id == 0 || !_patient) return;
    try {
        // Only the status, over the one shown: the other desk's changes to the rest stay.
        edits::Edit patient("patients", *_patient_id, *_patient);
        patient.set(QStringLiteral("status"), status);
        // The same recall is passed as both shown and entered, so a change of status carries no
        // change of the recall, even if the user has typed one and not saved it.
        const recalls::Recall recall = _recall_shown;
        waiting::run(this, waiting::saving(),
                     [patient, recall] { recalls::save_header(patient, recall, recall); });
    } catch (const edits::ChangedElsewhere&) {
        // The refresh drops typed text as well, because it was entered over values that no longer
        // hold.
        refresh_header(false);
        throw;
    }
    // Only the status of the copy moves on; the other values remain those the header showed, as
    // the base for the next save.
    _patient = with_value(*_patient, QStringLiteral("status"), status);
}

// may_leave returns this result, so false keeps the user on the file. Every field is checked
// before the one store call, and a field that does not read leaves all of them unsaved.
bool PatientScreen::_save_header_changes() {
    if (!_patient_id || *_patient_id == 0 || !_patient) return false;
    // Only the fields changed from what the header showed are written, over those values.
    edits::Edit patient("patients", *_patient_id, *_patient);
    // The comparison uses the untrimmed text: a stored value with blanks around it equals its
    // field and is not rewritten, while an edited one is trimmed.
    if (h_mobile->text() != _patient->text(QStringLiteral("mobile")))
        patient.set(QStringLiteral("mobile"), h_mobile->text().trimmed());
    if (h_history->text() != _patient->text(QStringLiteral("medical_history")))
        patient.set(QStringLiteral("medical_history"), h_history->text().trimmed());

    const QString age_text = h_age->text().trimmed();
    // An emptied age field writes nothing, so a stored date of birth survives it.
    if (!age_text.isEmpty()) {
        const auto age = money::read_whole_number(age_text);
        if (!age) {
            dialogs::warning(this, QStringLiteral("Error"), age_error);
            return false;
        }
        const QDate today = QDate::currentDate();
        const auto held = birth_date(*_patient);
        // Saving an untouched age never moves a stored date of birth.
        if (!held || dates::age_years(*held, today) != *age) {
            // Birth years run from 1 to 9999; compared before subtracting so no age can overflow.
            if (*age > today.year() - 1 || *age < today.year() - 9999) {
                dialogs::warning(this, QStringLiteral("Error"), age_error);
                return false;
            }
            // The range check keeps the year between 1 and 9999, so the cast loses nothing. In
            // 2025 the highest accepted age is 2024, which gives year 1.
            const int year = today.year() - static_cast<int>(*age);
            // The held day and month are kept and only the year moves: on 10 September 2025, a
            // date of 15 June 1990 means 35, and typing 40 gives 15 June 1985. With no date held,
            // the same 40 gives 1 January 1985.
            QDate dob = held ? QDate(year, held->month(), held->day()) : QDate();
            if (!dob.isValid()) dob = QDate(year, 1, 1);  // no date held, or 29 February in a common year
            patient.set(QStringLiteral("dob"), dates::to_iso(dob));
        }
    }

    const auto recall = _read_recall();
    if (!recall) return false;
    try {
        const recalls::Recall shown = _recall_shown;
        const recalls::Recall entered = *recall;
        waiting::run(this, waiting::saving(),
                     [patient, shown, entered] { recalls::save_header(patient, shown, entered); });
    } catch (const edits::ChangedElsewhere&) {
        refresh_header(false);
        throw;
    }
    // Everything the header holds is stored: it shows the record as it stands, the age as typed.
    const QString typed_age = h_age->text();
    refresh_header(false);
    h_age->setText(typed_age);
    alert_strip->show_patient(*_patient_id, AlertStrip::Review::Shown);  // the medical history is read for it
    // Must follow the restored age: the typed text then counts as shown, and _header_changed does
    // not report it as unsaved.
    _remember_header();
    _say_saved();
    return true;
}

void PatientScreen::_go_back() {
    // Does nothing when the screen has no navigator. Unsaved changes are not asked about in this
    // method; may_leave does that.
    if (Navigator* nav = navigator_of(this)) nav->go_back();
}

bool PatientScreen::_gallery_busy() const {
    return _gallery->busy();
}
