/*
 * Writes one row per file access into access_log, reads a period of rows back joined to the
 * patients table, and turns rows into table cells or a whole HTML page. Data goes from record to
 * the table, from lines_between to Rows, and from there through render_html. Clinic events take
 * the same page builder through render_events_html, each page passing its own headings and cell
 * function. Times are stored as "yyyy-MM-dd HH:mm:ss" text, which the period search and shown_when
 * both depend on.
 */
#include "core/staff/access_log.h"

#include "core/dates.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"

#include <QDateTime>

namespace access_log {

// The name is kept beside the id, so a line goes on showing the name it was written with. staff_id
// may be NULL, for a line with nobody signed in. Running this on a database that already has the
// table and index changes nothing.
void create_table(database::Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS access_log ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " at TEXT NOT NULL,"
        " staff_id INTEGER,"
        " staff_name TEXT NOT NULL DEFAULT '',"
        " patient_id INTEGER,"
        " what TEXT NOT NULL DEFAULT '')");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_access_log_at ON access_log(at)");
}

// Takes the signed-in person at the moment of the call, on the calling thread; a caller that
// writes later has to read the person itself and use the other overload.
void record(qint64 patient_id, const QString& what) {
    record(patient_id, what, staff::signed_in());
}

void record(qint64 patient_id, const QString& what, const std::optional<staff::Person>& person) {
    // Tested before a session is asked for, so with sign-in off the database is not touched.
    if (!staff::sign_in_required()) return;
    database::with_session([&](database::Session& s) {
        s.write("INSERT INTO access_log (at, staff_id, staff_name, patient_id, what) VALUES (?, ?, ?, ?, ?)",
                {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 person ? QVariant(person->id) : QVariant(), person ? person->name : QString(), patient_id,
                 what});
    });
}

// The `at` column is compared as text, which works because year, month and day come first with
// fixed widths. Both queries must return the same columns, as the callers read them by key.
Rows lines_between(const QDate& from, const QDate& to, qint64 staff_id) {
    const QString start = dates::to_iso(from);
    // The end is the day after `to` and is excluded, so the last day counts in full: for
    // 2027-01-04 the bound is 2027-01-05, and a line of 2027-01-04 23:59:59 still sorts below it.
    const QString end = dates::to_iso(to.addDays(1));
    return database::with_session([&](database::Session& s) {
        // The LEFT JOIN keeps lines whose patient is no longer in patients; their name and opd_no
        // come back null. Sorting by id instead of `at` keeps lines of the same second in the
        // order they were written.
        if (staff_id != 0)
            return s.query(
                "SELECT a.at, a.staff_id, a.staff_name, a.patient_id, p.name, p.opd_no, a.what FROM "
                "access_log a"
                " LEFT JOIN patients p ON p.id = a.patient_id WHERE a.at >= ? AND a.at < ? AND a.staff_id = ?"
                " ORDER BY a.id DESC",
                {start, end, staff_id});
        return s.query(
            "SELECT a.at, a.staff_id, a.staff_name, a.patient_id, p.name, p.opd_no, a.what FROM access_log a"
            " LEFT JOIN patients p ON p.id = a.patient_id WHERE a.at >= ? AND a.at < ? ORDER BY a.id DESC",
            {start, end});
    });
}

// Drops the seconds: "2027-01-04 10:15:42" becomes "04-01-2027 10:15". A text that does not parse
// is shown as it is stored, so a damaged time does not hide its line.
QString shown_when(const Row& line) {
    const QDateTime at =
        QDateTime::fromString(line.text(QStringLiteral("at")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? at.toString(QStringLiteral("dd-MM-yyyy HH:mm")) : line.text(QStringLiteral("at"));
}

namespace {

// The page: a title, the period and whose lines, then a table of `columns`
// (each line's cells from `cells`) or `none` when there are no lines.
QString render_page(const QString& title, const QString& from, const QString& to, const QString& person,
                    const Rows& lines, const QStringList& columns, const QString& none,
                    QStringList (*cells)(const Row&)) {
    QString html;
    // A rough size to save reallocations, about 200 characters a line; a longer page still grows
    // as needed.
    html.reserve(1024 + static_cast<qsizetype>(lines.size()) * 200);
    // The four values go into one arg() call, which fills the places in a single pass. With
    // chained calls, a "%2" inside a person's name would be taken for a place to fill.
    html += QStringLiteral(
                "<html><head><style>table { border-collapse: collapse; } th, td { border: 1px solid #999; "
                "padding: 3px 6px; }</style></head><body><h2>%1</h2><p>%2 to %3%4</p>\n")
                .arg(title.toHtmlEscaped(), from.toHtmlEscaped(), to.toHtmlEscaped(),
                     person.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + person.toHtmlEscaped());
    // `none` and the column headings go in unescaped, as both callers pass fixed texts. The values
    // from rows are escaped cell by cell below.
    if (lines.empty()) return html + QStringLiteral("<p>") + none + QStringLiteral("</p></body></html>\n");
    html += QStringLiteral("<table><tr>");
    for (const QString& column : columns) html += QStringLiteral("<th>") + column + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const Row& line : lines) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : cells(line))
            html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table></body></html>\n");
}

}  // namespace

// The order has to match the five headings in render_html, since cells and headings are paired by
// position alone.
QStringList file_cells(const Row& line) {
    return {shown_when(line), line.text(QStringLiteral("staff_name")), line.text(QStringLiteral("name")),
            line.text(QStringLiteral("opd_no")), line.text(QStringLiteral("what"))};
}

// Takes rows with the keys of change_people::events_between, and has to match the three headings
// in render_events_html. There is no patient column because events belong to the whole clinic.
QStringList event_cells(const Row& event) {
    const QString by = event.text(QStringLiteral("staff_name"));
    return {shown_when(event), by.isEmpty() ? QStringLiteral("\u2014") : by,
            event.text(QStringLiteral("what"))};
}

QString render_html(const QString& from, const QString& to, const QString& person, const Rows& lines) {
    return render_page(QStringLiteral("Access Log"), from, to, person, lines,
                       {QStringLiteral("When"), QStringLiteral("By"), QStringLiteral("Patient"),
                        QStringLiteral("OPD"), QStringLiteral("What")},
                       QStringLiteral("No files were opened in this period."), file_cells);
}

QString render_events_html(const QString& from, const QString& to, const QString& person,
                           const Rows& events) {
    return render_page(QStringLiteral("Clinic Events"), from, to, person, events,
                       {QStringLiteral("When"), QStringLiteral("By"), QStringLiteral("What")},
                       QStringLiteral("Nothing was recorded in this period."), event_cells);
}

}  // namespace access_log
