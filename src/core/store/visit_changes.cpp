#include "core/store/visit_changes.h"

#include "core/dates.h"
#include "core/money/money_text.h"
#include "core/reports/report_html.h"
#include "core/store/connection.h"
#include "core/text.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <set>

namespace visit_changes {
namespace {

const QString DATE_FIELD = QStringLiteral("Date");
const QString FEES_FIELD = QStringLiteral("Fees");
const QString PAID_FIELD = QStringLiteral("Paid");
const QString MODE_FIELD = QStringLiteral("Mode");

QString now_text() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant opt(const std::optional<QString>& v) {
    return v ? QVariant(*v) : QVariant();
}

// The fields a correction can change, in the order their lines are written.
struct Logged {
    const char* field;
    const char* column;
    bool amount;
};
constexpr Logged LOGGED[] = {{"Date", "work_date", false}, {"Time", "work_time", false},
                             {"Notes", "notes", false},    {"Fees", "fees", true},
                             {"Paid", "paid", true},       {"Mode", "payment_mode", false}};

// One SELECT per field: the stored value against the new one (?3 onwards, in
// the order of LOGGED), and a line only where they differ. The stored row is
// read by the writing statement itself, inside the change's transaction.
const QByteArray& log_correction_sql() {
    static const QByteArray sql = [] {
        QString out = QStringLiteral(
            "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
            " value_before, value_after) ");
        int param = 3;
        for (const Logged& f : LOGGED) {
            const QString column = QLatin1String(f.column);
            const QString incoming = QStringLiteral("?%1").arg(param);
            if (param++ > 3) out += QStringLiteral(" UNION ALL ");
            out += QStringLiteral(
                       "SELECT ?1, id, patient_id, work_date, 'corrected', '%1', %2, %3"
                       " FROM workdone WHERE id = ?2 AND ")
                       .arg(QLatin1String(f.field), column, incoming);
            out += f.amount
                       ? QStringLiteral("COALESCE(%1, 0) IS NOT %2").arg(column, incoming)
                       : QStringLiteral("COALESCE(%1, '') IS NOT COALESCE(%2, '')").arg(column, incoming);
        }
        return out.toUtf8();
    }();
    return sql;
}

// Lines written from the first bound day (inclusive) to the second (exclusive).
// A change touches an earlier day unless the visit's date, and for a date
// correction its new date too, read as the day of the change or later; a date
// that reads as no day is in no day's report, so it counts as earlier.
const char* const SELECT_LINES =
    "SELECT c.id AS id, c.changed_at AS changed_at, c.workdone_id AS workdone_id,"
    " c.patient_id AS patient_id, p.name AS name, p.opd_no AS opd_no, c.visit_date AS visit_date,"
    " c.action AS action, c.field AS field, c.value_before AS value_before, c.value_after AS value_after,"
    " CASE WHEN DATE(c.visit_date) >= DATE(c.changed_at)"
    " AND (c.field <> 'Date' OR DATE(c.value_after) >= DATE(c.changed_at)) THEN 0 ELSE 1 END AS earlier_day"
    " FROM visit_changes c LEFT JOIN patients p ON p.id = c.patient_id"
    " WHERE c.changed_at >= ? AND c.changed_at < ?";

// A stored date as the screens show it: DD-MM-YYYY when its first ten
// characters read as a date, else those characters.
QString shown_date(const QVariant& stored) {
    if (stored.isNull()) return {};
    const QString head = text::first_chars(stored.toString().trimmed(), 10);
    if (const auto d = dates::read_ymd(head)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy(head)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy_slash(head)) return dates::to_dmy(*d);
    return head;
}

QString shown_amount(const QVariant& stored, Amounts amounts) {
    if (stored.isNull()) return {};
    const QString text = stored.toString();
    const auto value = money::read_whole_number(text, true);
    if (!value) return text;
    return amounts == Amounts::Grouped ? report_html::amount(*value) : QString::number(*value);
}

QString shown_value(const QString& field, const QVariant& stored, Amounts amounts) {
    if (field == DATE_FIELD) return shown_date(stored);
    if (field == FEES_FIELD || field == PAID_FIELD) return shown_amount(stored, amounts);
    const QString text = stored.isNull() ? QString() : stored.toString();
    // As the cash-up names a visit without a payment mode.
    if (field == MODE_FIELD && text.isEmpty()) return QStringLiteral("Not recorded");
    return text;
}

QVariant json_scalar(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return {};
    if (value.isDouble()) {
        const double d = value.toDouble();
        const auto whole = static_cast<qint64>(d);
        if (static_cast<double>(whole) == d) return QString::number(whole);
        return QString::number(d);
    }
    return value.toVariant().toString();
}

// The whole visit a deletion recorded, field by field.
QString shown_deleted_visit(const QVariant& before, Amounts amounts) {
    const QString stored = before.toString();
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
    if (!doc.isObject()) return stored;
    const QJsonObject visit = doc.object();
    static const std::pair<const char*, const char*> parts[] = {{"date", "Date"},   {"time", "Time"},
                                                                {"notes", "Notes"}, {"fees", "Fees"},
                                                                {"paid", "Paid"},   {"mode", "Mode"}};
    QStringList out;
    for (const auto& [key, label] : parts) {
        const QString name = QString::fromLatin1(label);
        out << name + QStringLiteral(": ") +
                   shown_value(name, json_scalar(visit.value(QString::fromLatin1(key))), amounts);
    }
    return out.join(QStringLiteral("; "));
}

bool is_deletion(const Row& line) {
    return line.text(QStringLiteral("action")) == QStringLiteral("deleted");
}

}  // namespace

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
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_visit_changes_when ON visit_changes(changed_at)");
}

void log_correction(database::Session& s, const WorkDone& w) {
    if (!w.id || *w.id == 0) return;
    s.write(log_correction_sql().constData(),
            {now_text(), *w.id, opt(w.work_date), opt(w.work_time), w.notes, w.fees, w.paid, w.payment_mode});
}

void log_deletion(database::Session& s, qint64 workdone_id) {
    s.write(
        "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
        " value_before, value_after)"
        " SELECT ?, id, patient_id, work_date, 'deleted', '', json_object('date', work_date, 'time', "
        "work_time,"
        " 'notes', notes, 'fees', fees, 'paid', paid, 'mode', payment_mode), NULL FROM workdone WHERE id = ?",
        {now_text(), workdone_id});
}

namespace {

const char* const LINE_COLUMNS =
    "changed_at, workdone_id, patient_id, visit_date, action, field, value_before, value_after";

// A line's stored values as one text, to tell whether two copies hold the same line.
QString line_key(const Row& line) {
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

int carry_lines(database::Session& s, const Rows& lines) {
    std::set<QString> held;
    for (const Row& line : all_lines(s)) held.insert(line_key(line));
    static const QByteArray insert =
        QByteArray("INSERT INTO visit_changes (") + LINE_COLUMNS + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    int added = 0;
    for (const Row& line : lines) {
        if (!held.insert(line_key(line)).second) continue;
        database::Params values;
        for (const QString& column : line.keys())
            if (column != QLatin1String("id")) values.push_back(line.value(column));
        s.write(insert.constData(), values);
        ++added;
    }
    return added;
}

void log_restore(database::Session& s, const QString& changed_at, const QDate& backup_day,
                 const QString& before, const QString& after) {
    if (has_restore(s, changed_at)) return;
    s.write(
        "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
        " value_before, value_after) VALUES (?, 0, 0, ?, 'restored', 'Records', ?, ?)",
        {changed_at, dates::to_iso(backup_day), before, after});
}

bool has_restore(database::Session& s, const QString& changed_at) {
    return s
        .query_one("SELECT 1 FROM visit_changes WHERE action = 'restored' AND changed_at = ?", {changed_at})
        .has_value();
}

Rows lines_between(const QDate& from, const QDate& to) {
    return database::with_session([&](database::Session& s) {
        static const QByteArray sql = QByteArray(SELECT_LINES) + " ORDER BY c.changed_at DESC, c.id DESC";
        return s.query(sql.constData(), {dates::to_iso(from), dates::to_iso(to.addDays(1))});
    });
}

Rows earlier_day_changes_on(const QDate& day) {
    return database::with_session([&](database::Session& s) {
        static const QByteArray sql =
            "SELECT * FROM (" + QByteArray(SELECT_LINES) + ") WHERE earlier_day = 1 ORDER BY changed_at, id";
        return s.query(sql.constData(), {dates::to_iso(day), dates::to_iso(day.addDays(1))});
    });
}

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
    if (is_deletion(line)) return {};
    return shown_value(line.text(QStringLiteral("field")), line.value(QStringLiteral("value_after")),
                       amounts);
}

QString shown_change(const Row& line, Amounts amounts) {
    if (is_deletion(line)) return QStringLiteral("Deleted: ") + shown_before(line, amounts);
    const auto or_empty = [](const QString& v) { return v.isEmpty() ? QStringLiteral("(empty)") : v; };
    return line.text(QStringLiteral("field")) + QStringLiteral(": ") + or_empty(shown_before(line, amounts)) +
           QStringLiteral(" \u2192 ") + or_empty(shown_after(line, amounts));
}

}  // namespace visit_changes
