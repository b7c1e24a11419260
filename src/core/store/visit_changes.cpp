/*
 * Keeps and shows the log of what was changed in visits after they were entered. A correction
 * becomes one line per field that differs, a deletion one line with the whole visit as JSON;
 * prescriptions and restores have lines of their own. Corrections and deletions are logged by
 * reading the stored visit, so they must be called before the change itself, in the same
 * transaction. These writers pass through write_lines(), which adds the signed-in person, while
 * carry_lines() inserts copied lines directly. Readers get rows from read_lines() and turn them
 * into screen text with the shown_ functions.
 */
#include "core/store/visit_changes.h"

#include "core/dates.h"
#include "core/money/money_text.h"
#include "core/reports/report_html.h"
#include "core/staff/change_people.h"
#include "core/store/connection.h"
#include "core/text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace visit_changes {
namespace {

// These names are stored in the `field` column and compared again when lines are read, here and in
// last_money_correction()'s SQL; renaming one would cut off the lines already written.
const QString DATE_FIELD = QStringLiteral("Date");
const QString FEES_FIELD = QStringLiteral("Fees");
const QString PAID_FIELD = QStringLiteral("Paid");
const QString MODE_FIELD = QStringLiteral("Mode");

// Local time, written so that text order is time order; the range queries and MAX(changed_at)
// depend on that.
QString now_text() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant opt(const std::optional<QString>& v) {
    return v ? QVariant(*v) : QVariant();
}

// The fields a correction can change, in the order their lines are written.
struct Logged {
    // The name stored in the log, which is also the one a NewValue is matched by.
    const char* field;
    const char* column;
    // Picks both the cast, BIGINT or TEXT, and what a NULL counts as in the comparison, 0 or an
    // empty text.
    bool amount;
};
constexpr Logged LOGGED[] = {{"Date", "work_date", false}, {"Time", "work_time", false},
                             {"Notes", "notes", false},    {"Fees", "fees", true},
                             {"Paid", "paid", true},       {"Mode", "payment_mode", false}};

// One SELECT per field given: the stored value against the new one (?3
// onwards, in the order given), and a line only where they differ. The stored
// row is read by the writing statement itself, inside the change's transaction.
QByteArray log_correction_sql(const std::vector<NewValue>& values) {
    // With Fees and Mode given, Fees is compared with ?3 and Mode with ?4, in two SELECTs joined
    // by UNION ALL; ?1 is the time and ?2 the visit in both.
    QString out = QStringLiteral(
        "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
        " value_before, value_after) ");
    int param = 3;
    for (const NewValue& v : values) {
        const auto f = std::find_if(std::begin(LOGGED), std::end(LOGGED),
                                    [&](const Logged& l) { return v.field == QLatin1String(l.field); });
        // The field's name and column go into the SQL as text, so only names found in LOGGED get
        // that far.
        if (f == std::end(LOGGED)) throw std::logic_error("no such logged field");
        const QString column = QLatin1String(f->column);
        // Each value is given its type where it stands, the same in every use
        // (the server types a value from its first use). The logged values are
        // text either way: the columns take text, as the file stores them.
        const QString incoming =
            QString::fromLatin1(f->amount ? "CAST(?%1 AS BIGINT)" : "CAST(?%1 AS TEXT)").arg(param);
        // True from the second field on; the number moves up here, after this field's placeholder
        // has been built.
        if (param++ > 3) out += QStringLiteral(" UNION ALL ");
        out +=
            QStringLiteral(
                "SELECT ?1, id, patient_id, work_date, 'corrected', '%1', CAST(%2 AS TEXT), CAST(%3 AS TEXT)"
                " FROM workdone WHERE id = ?2 AND ")
                .arg(QLatin1String(f->field), column, incoming);
        // Fees going from 500 to 450 give a line with "500" and "450". Fees going from NULL to 0
        // give none, as both count as 0.
        out += f->amount ? QStringLiteral("COALESCE(%1, 0) <> COALESCE(%2, 0)").arg(column, incoming)
                         : QStringLiteral("COALESCE(%1, '') <> COALESCE(%2, '')").arg(column, incoming);
    }
    return out.toUtf8();
}

// Lines written from the first bound day (inclusive) to the second (exclusive).
const char* const SELECT_LINES =
    "SELECT c.id AS id, c.changed_at AS changed_at, c.workdone_id AS workdone_id,"
    " c.patient_id AS patient_id, p.name AS name, p.opd_no AS opd_no, c.visit_date AS visit_date,"
    " c.action AS action, c.field AS field, c.value_before AS value_before, c.value_after AS value_after,"
    " w.staff_id AS staff_id, w.staff_name AS staff_name"
    " FROM visit_changes c LEFT JOIN patients p ON p.id = c.patient_id"
    " LEFT JOIN change_people w ON w.table_name = 'visit_changes' AND w.row_id = c.id"
    " WHERE c.changed_at >= ? AND c.changed_at < ?";

// `order` is joined into the SQL, so it must be a fixed text from the code. One day, 2024-03-05,
// is read as from "2024-03-05" up to but not including "2024-03-06", which takes in "2024-03-05
// 18:30:00".
Rows read_lines(const QDate& from, const QDate& to, const char* order) {
    const QByteArray sql = QByteArray(SELECT_LINES) + " ORDER BY " + order;
    Rows lines = database::with_session([&](database::Session& s) {
        return s.query(sql.constData(), {dates::to_iso(from), dates::to_iso(to.addDays(1))});
    });
    // Worked out here and not in SQL, because stored visit dates come in more than one form.
    for (Row& line : lines) line.append(QStringLiteral("other_day"), other_day(line) ? 1 : 0);
    return lines;
}

// A stored date as the screens show it: DD-MM-YYYY when its first ten
// characters read as a date, else those characters.
QString shown_date(const QVariant& stored) {
    // "2024-03-05 10:20:00" is cut to its first ten characters and shown as "05-03-2024".
    if (stored.isNull()) return {};
    const QString head = text::first_chars(stored.toString().trimmed(), 10);
    if (const auto d = dates::read_ymd(head)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy(head)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy_slash(head)) return dates::to_dmy(*d);
    return head;
}

// A text that does not read as a whole number is shown as it is stored, so nothing in the log is
// hidden.
QString shown_amount(const QVariant& stored, Amounts amounts) {
    if (stored.isNull()) return {};
    const QString text = stored.toString();
    const auto value = money::read_whole_number(text, true);
    if (!value) return text;
    return amounts == Amounts::Grouped ? report_html::amount(*value) : QString::number(*value);
}

QString shown_value(const QString& field, const QVariant& stored, Amounts amounts) {
    // "Date of Birth" comes from lines about a patient's file, which share this log.
    if (field == DATE_FIELD || field == QLatin1String("Date of Birth")) return shown_date(stored);
    if (field == FEES_FIELD || field == PAID_FIELD) return shown_amount(stored, amounts);
    const QString text = stored.isNull() ? QString() : stored.toString();
    // As the cash-up names a visit without a payment mode.
    if (field == MODE_FIELD && text.isEmpty()) return QStringLiteral("Not recorded");
    return text;
}

// What a deletion's line records of the visit, in this order, and under which key.
constexpr std::pair<const char*, const char*> DELETION_KEYS[] = {
    {"date", "work_date"}, {"time", "work_time"}, {"notes", "notes"},
    {"fees", "fees"},      {"paid", "paid"},      {"mode", "payment_mode"}};

// A stored value in JSON as SQLite's json_object() writes it: whole numbers exact.
nlohmann::ordered_json json_of(const QVariant& value) {
    // NULL becomes a JSON null and the key stays, so an empty field can be told from one that was
    // not recorded.
    if (value.isNull()) return nullptr;
    switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            return value.toLongLong();
        case QMetaType::Double:
            return value.toDouble();
        default:
            return value.toString().toStdString();
    }
}

// Gives text for numbers too, so that shown_amount() and touches_money() can read it as they read
// a stored column.
QVariant json_scalar(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return {};
    if (value.isDouble()) {
        const double d = value.toDouble();
        const auto whole = static_cast<qint64>(d);
        // Whole numbers go through an integer because QString::number() on a double keeps six
        // digits: 1250000 would come out as "1.25e+06".
        if (static_cast<double>(whole) == d) return QString::number(whole);
        return QString::number(d);
    }
    return value.toVariant().toString();
}

// The whole visit a deletion recorded, field by field.
QString shown_deleted_visit(const QVariant& before, Amounts amounts) {
    const QString stored = before.toString();
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
    // A text that is not a JSON object is shown unchanged.
    if (!doc.isObject()) return stored;
    const QJsonObject visit = doc.object();
    // The keys must match those log_deletion() writes from DELETION_KEYS; the labels pick the
    // formatting in shown_value().
    static const std::pair<const char*, const char*> parts[] = {{"date", "Date"},   {"time", "Time"},
                                                                {"notes", "Notes"}, {"fees", "Fees"},
                                                                {"paid", "Paid"},   {"mode", "Mode"}};
    QStringList out;
    for (const auto& [key, label] : parts) {
        const QString name = QString::fromLatin1(label);
        out << name + QStringLiteral(": ") +
                   shown_value(name, json_scalar(visit.value(QString::fromLatin1(key))), amounts);
    }
    // The prescription's lines, each with its parts in their columns' order.
    QStringList lines;
    // A visit deleted without a prescription has no such key, and the empty array it reads as adds
    // nothing.
    for (const QJsonValue& line : visit.value(QStringLiteral("prescription")).toArray()) {
        QStringList line_parts;
        for (const char* key : {"medicine", "dosage", "frequency", "days"}) {
            const QString part = json_scalar(line.toObject().value(QLatin1String(key))).toString().trimmed();
            // Empty parts are left out, so no separator stands alone: a medicine with only its
            // days filled in gives two parts and one dash.
            if (!part.isEmpty()) line_parts << part;
        }
        lines << line_parts.join(QStringLiteral(" \u2014 "));
    }
    if (!lines.isEmpty()) out << QStringLiteral("Prescription: ") + lines.join(QStringLiteral(" | "));
    return out.join(QStringLiteral("; "));
}

bool is_deletion(const Row& line) {
    return line.text(QStringLiteral("action")) == QStringLiteral("deleted");
}

}  // namespace

// Can be run on a database that already has the table. The log has no foreign key to the visit, so
// the lines outlive a visit that is deleted.
void create_table(database::Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS visit_changes ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " changed_at TEXT NOT NULL,"
        " workdone_id INTEGER NOT NULL,"
        " patient_id INTEGER NOT NULL,"
        " visit_date TEXT,"
        " action TEXT NOT NULL,"
        " field TEXT NOT NULL DEFAULT '',"
        " value_before TEXT,"
        " value_after TEXT)");
    // The first index serves the reads by day, the second the search for one visit's lines in
    // last_money_correction().
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_visit_changes_when ON visit_changes(changed_at)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_visit_changes_visit ON visit_changes(workdone_id)");
}

namespace {

// Writes change-log lines, stamped with the signed-in person.
void write_lines(database::Session& s, const char* sql, const database::Params& params) {
    // Taken before the write, since stamp_since() works from it. One statement may write several
    // lines, or none when a correction changes nothing.
    const qint64 mark = change_people::mark(s, "visit_changes");
    s.write(sql, params);
    change_people::stamp_since(s, "visit_changes", mark);
}

}  // namespace

void log_correction(database::Session& s, qint64 workdone_id, const std::vector<NewValue>& values) {
    // Without a value the statement would be an INSERT with no SELECT behind it, which is not
    // valid SQL.
    if (values.empty()) return;
    database::Params params{now_text(), workdone_id};
    // The values follow the time and the visit's id in the order given, matching the numbering
    // from ?3 in log_correction_sql().
    for (const NewValue& v : values) params.push_back(v.value);
    write_lines(s, log_correction_sql(values).constData(), params);
}

// A visit without an id, or with 0, is not stored yet and has nothing to compare with. All six
// fields are handed over; the SQL leaves out those that did not change.
void log_correction(database::Session& s, const WorkDone& w) {
    if (!w.id || *w.id == 0) return;
    log_correction(s, *w.id,
                   {{DATE_FIELD, opt(w.work_date)},
                    {QStringLiteral("Time"), opt(w.work_time)},
                    {QStringLiteral("Notes"), w.notes},
                    {FEES_FIELD, w.fees},
                    {PAID_FIELD, w.paid},
                    {MODE_FIELD, w.payment_mode}});
}

void log_deletion(database::Session& s, qint64 workdone_id) {
    // Read inside the deletion's transaction, so the line records what is deleted.
    s.begin_write();
    const auto visit = s.query_one(
        "SELECT patient_id, work_date, work_time, notes, fees, paid, payment_mode FROM workdone WHERE id = ?",
        {workdone_id});
    // Nothing is logged for a visit that does not exist.
    if (!visit) return;
    nlohmann::ordered_json before = nlohmann::ordered_json::object();
    for (const auto& [key, column] : DELETION_KEYS)
        before[key] = json_of(visit->value(QLatin1String(column)));
    // Ordered by id, so the lines are recorded in the order they were added.
    const Rows lines = s.query(
        "SELECT medicine, dosage, frequency, days FROM prescriptions WHERE workdone_id = ? ORDER BY id",
        {workdone_id});
    if (!lines.empty()) {
        nlohmann::ordered_json& prescription = before["prescription"] = nlohmann::ordered_json::array();
        for (const Row& line : lines) {
            nlohmann::ordered_json part = nlohmann::ordered_json::object();
            for (const auto& [key, value] : line.items()) part[key.toStdString()] = json_of(value);
            prescription.push_back(std::move(part));
        }
    }
    // The field is empty because the line stands for the whole visit. Bytes that are not valid
    // UTF-8 are replaced in the JSON; the library's default would throw and stop the deletion.
    write_lines(s,
                "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
                " value_before, value_after) VALUES (?, ?, ?, ?, 'deleted', '', ?, NULL)",
                {now_text(), workdone_id, visit->value(QStringLiteral("patient_id")),
                 visit->value(QStringLiteral("work_date")),
                 QString::fromStdString(
                     before.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))});
}

// Patient and date are taken from the visit's own row, so an unknown id writes no line. The casts
// give the server a type for values that stand alone in a SELECT.
void log_allowance(database::Session& s, qint64 workdone_id, const QString& text) {
    write_lines(
        s,
        "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
        " value_before, value_after) SELECT CAST(? AS TEXT), id, patient_id, work_date, 'prescribed', "
        "'Prescription', NULL,"
        " CAST(? AS TEXT) FROM workdone WHERE id = ?",
        {now_text(), text, workdone_id});
}

// Tells whether a line was written on another day than the visit's. A visit of 4 March corrected
// on 5 March gives true, one corrected on 4 March false. Restore lines carry a visit id of 0 too,
// but their date is the backup's day and is compared like a visit's.
bool other_day(const Row& line) {
    // A line about a patient's file, not a visit, has no visit day to stand out by.
    if (line.integer(QStringLiteral("workdone_id")) == 0 &&
        line.text(QStringLiteral("action")) != QLatin1String("restored"))
        return false;
    const auto changed = dates::read_ymd(line.text(QStringLiteral("changed_at")).left(10));
    // A day that cannot be read counts as another day, so the line stands out instead of passing
    // unnoticed.
    if (!changed) return true;
    const auto visit = dates::read_stored_day(line.text(QStringLiteral("visit_date")));
    if (visit != changed) return true;
    // A correction of the date made on the visit's old day still counts when it moves the visit
    // elsewhere: from 5 March to 3 March, on 5 March, gives true.
    if (is_deletion(line) || line.text(QStringLiteral("field")) != DATE_FIELD) return false;
    return dates::read_stored_day(line.text(QStringLiteral("value_after"))) != changed;
}

// A deletion counts only if the visit had fees or a payment other than 0; a missing amount is
// passed over.
bool touches_money(const Row& line) {
    if (is_deletion(line)) {
        const QJsonObject visit =
            QJsonDocument::fromJson(line.text(QStringLiteral("value_before")).toUtf8()).object();
        for (const char* key : {"fees", "paid"}) {
            const QVariant amount = json_scalar(visit.value(QLatin1String(key)));
            // An amount that does not read as a number may be anything: it counts.
            if (!amount.isNull() && money::read_whole_number(amount.toString(), true) != 0) return true;
        }
        return false;
    }
    const QString field = line.text(QStringLiteral("field"));
    // The date is among them because a visit moved to another day takes its fees and payment
    // along.
    return field == FEES_FIELD || field == PAID_FIELD || field == MODE_FIELD || field == DATE_FIELD;
}

namespace {

// Both the SELECT in all_lines() and the INSERT in carry_lines() use this list, and the INSERT has
// eight placeholders for it; a new column has to be added to both.
const char* const LINE_COLUMNS =
    "changed_at, workdone_id, patient_id, visit_date, action, field, value_before, value_after";

// A line's stored values as one text, to tell whether two copies hold the same line.
QString line_key(const Row& line) {
    // The id is left out because it differs between copies. A NULL gets a mark of its own to keep
    // it apart from an empty text, and the separator keeps "ab", "c" apart from "a", "bc".
    QString key;
    for (const QString& column : line.keys()) {
        if (column == QLatin1String("id")) continue;
        const QVariant v = line.value(column);
        key += v.isNull() ? QStringLiteral("\x01") : v.toString();
        key += QChar(0x1f);
    }
    return key;
}

}  // namespace

Rows all_lines(database::Session& s) {
    static const QByteArray sql =
        QByteArray("SELECT id, ") + LINE_COLUMNS + " FROM visit_changes ORDER BY id";
    return s.query(sql.constData());
}

// Adds only the lines not yet held and returns how many, so a second run adds none. `ids`, when
// given, maps each incoming id to the one here: a line with id 7 already held as 12 gives 7 to 12,
// and a new line maps to the id its insert returns.
int carry_lines(database::Session& s, const Rows& lines, std::map<qint64, qint64>* ids) {
    std::map<QString, qint64> held;
    // Where two held lines are equal, emplace() keeps the first, the one with the lowest id.
    for (const Row& line : all_lines(s)) held.emplace(line_key(line), line.integer(QStringLiteral("id")));
    static const QByteArray insert = QByteArray("INSERT INTO visit_changes (") + LINE_COLUMNS +
                                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";
    int added = 0;
    for (const Row& line : lines) {
        const QString key = line_key(line);
        auto it = held.find(key);
        if (it == held.end()) {
            database::Params values;
            // The values are bound in the row's own column order, so the rows must have the
            // columns as all_lines() selects them.
            for (const QString& column : line.keys())
                if (column != QLatin1String("id")) values.push_back(line.value(column));
            const qint64 id = s.query_one(insert.constData(), values)->integer(QStringLiteral("id"));
            // The new line counts as held from now on, so an equal line later in the list is not
            // added again.
            it = held.emplace(key, id).first;
            ++added;
        }
        if (ids) (*ids)[line.integer(QStringLiteral("id"))] = it->second;
    }
    return added;
}

void log_restore(database::Session& s, const QString& changed_at, const QDate& backup_day,
                 const QString& before, const QString& after) {
    // The time identifies a restore, so logging the same one twice leaves a single line.
    if (has_restore(s, changed_at)) return;
    write_lines(s,
                "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
                " value_before, value_after) VALUES (?, 0, 0, ?, 'restored', 'Records', ?, ?)",
                {changed_at, dates::to_iso(backup_day), before, after});
}

bool has_restore(database::Session& s, const QString& changed_at) {
    return s
        .query_one("SELECT 1 FROM visit_changes WHERE action = 'restored' AND changed_at = ?", {changed_at})
        .has_value();
}

// Newest first; the id decides between lines written within the same second.
Rows lines_between(const QDate& from, const QDate& to) {
    return read_lines(from, to, "c.changed_at DESC, c.id DESC");
}

// Oldest first. The filter runs here and not in the SQL because a deletion's amounts are inside
// its JSON text.
Rows money_changes_on(const QDate& day) {
    Rows out;
    for (Row& line : read_lines(day, day, "c.changed_at, c.id"))
        if (touches_money(line)) out.push_back(std::move(line));
    return out;
}

// Deletions and corrections of the date are not counted, unlike in touches_money().
std::optional<QDate> last_money_correction(qint64 workdone_id) {
    const auto last = database::with_session([&](database::Session& s) {
        return s.query_one(
            "SELECT MAX(changed_at) AS changed_at FROM visit_changes"
            " WHERE workdone_id = ? AND action = 'corrected' AND field IN ('Fees', 'Paid', 'Mode')",
            {workdone_id});
    });
    if (!last) return std::nullopt;
    // MAX over no lines still returns a row, with NULL; its text does not read as a date, so the
    // result is empty.
    return dates::read_ymd(last->text(QStringLiteral("changed_at")).left(10));
}

// "2024-03-05 18:30:00" becomes "05-03-2024 18:30:00"; a time that does not start with a date is
// shown as stored.
QString shown_when(const Row& line) {
    const QString stored = line.text(QStringLiteral("changed_at"));
    const auto day = dates::read_ymd(stored.left(10));
    return day ? dates::to_dmy(*day) + stored.mid(10) : stored;
}

QString shown_visit_date(const Row& line) {
    return shown_date(line.value(QStringLiteral("visit_date")));
}

QString shown_before(const Row& line, Amounts amounts) {
    if (is_deletion(line)) return shown_deleted_visit(line.value(QStringLiteral("value_before")), amounts);
    return shown_value(line.text(QStringLiteral("field")), line.value(QStringLiteral("value_before")),
                       amounts);
}

QString shown_after(const Row& line, Amounts amounts) {
    // A deletion has no value after it; shown_before() already gives the whole visit.
    if (is_deletion(line)) return {};
    return shown_value(line.text(QStringLiteral("field")), line.value(QStringLiteral("value_after")),
                       amounts);
}

// A correction reads "Fees: 500 → 450", with "(empty)" for a side without a value. An empty
// payment mode does not get that far, as shown_value() has already named it "Not recorded".
QString shown_change(const Row& line, Amounts amounts) {
    if (is_deletion(line)) return QStringLiteral("Deleted: ") + shown_before(line, amounts);
    if (line.text(QStringLiteral("action")) == QLatin1String("prescribed"))
        return line.text(QStringLiteral("value_after"));
    const auto or_empty = [](const QString& v) { return v.isEmpty() ? QStringLiteral("(empty)") : v; };
    return line.text(QStringLiteral("field")) + QStringLiteral(": ") + or_empty(shown_before(line, amounts)) +
           QStringLiteral(" \u2192 ") + or_empty(shown_after(line, amounts));
}

}  // namespace visit_changes
