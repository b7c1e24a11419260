/*
 * Builds three printable documents as HTML text, each by appending to one string from top to
 * bottom. The render functions first call open_document for the style sheet and headings, then
 * write either a short paragraph for an empty list or a table row by row. The cash-up goes on to
 * the day's corrections in both cases. Names, numbers and other stored text are escaped on their
 * way into a cell, through _esc directly or through bold_cell. The column titles, cell texts and
 * total labels of the balances are separate functions returning plain text, so a table outside
 * HTML can show the same words.
 */
#include "core/money/accounts_html.h"

#include "core/dates.h"
#include "core/reports/report_html.h"
#include "core/staff/change_people.h"
#include "core/store/visit_changes.h"

namespace accounts_html {
namespace {

using report_html::_esc;
using visit_changes::Amounts;

const QString RUPEE = QStringLiteral("\u20B9 ");
// Opens the cell only: whoever appends this adds the content and the closing tag.
const QString CELL_RIGHT = QStringLiteral("<td style='text-align:right'>");

// Both texts go into the markup as they are, so a caller that passes stored or typed text has to
// escape it first, as render_change_log does with the person's name.
void open_document(QString& html, const QString& title, const QString& subtitle) {
    html += report_html::TABLE_CSS;
    html += QStringLiteral("<h2>") + title + QStringLiteral("</h2>\n");
    html += QStringLiteral("<h3>") + subtitle + QStringLiteral("</h3>\n");
}

// "2024-03-05" becomes "05-03-2024". Text that cannot be read as such a date is shown unchanged
// rather than dropped, so an odd stored value stays visible.
QString shown_day(const QString& iso) {
    const auto day = dates::read_ymd(iso);
    return day ? dates::to_dmy(*day) : iso;
}

// Only a count of exactly 1 takes the singular, so zero reads "0 patients".
QString plural(qint64 count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

// A table cell of stored text, in bold when `bold`.
QString bold_cell(const QString& text, bool bold) {
    return bold ? QStringLiteral("<td><b>") + _esc(text) + QStringLiteral("</b></td>")
                : QStringLiteral("<td>") + _esc(text) + QStringLiteral("</td>");
}

}  // namespace

QString render_cash_up(const QString& display_date, const accounts::CashUp& cash_up) {
    QString html;
    // The reserved size is a rough guess that saves repeated reallocation; a longer document still
    // grows as needed.
    html.reserve(4096 + static_cast<qsizetype>(cash_up.changes.size()) * 300);
    open_document(html, QStringLiteral("Day-End Cash-Up"), display_date);
    if (cash_up.modes.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No records found for this date.</p>\n");
    } else {
        html += QStringLiteral(
            "<table>\n<tr><th>Payment Mode</th><th style=\"width:90px;text-align:right\">Visits</th>"
            "<th style=\"width:110px;text-align:right\">Collected</th></tr>\n");
        // Visits with an empty payment mode form a row of their own, labelled "Not recorded", so
        // that the rows still account for them. The amounts need no escaping, since grouped()
        // yields digits, commas and a minus sign.
        for (const accounts::ModeTotal& mode : cash_up.modes) {
            html += QStringLiteral("<tr><td>") +
                    (mode.mode.isEmpty() ? QStringLiteral("Not recorded") : _esc(mode.mode));
            html += QStringLiteral("</td>") + CELL_RIGHT + QString::number(mode.visits);
            html += QStringLiteral("</td>") + CELL_RIGHT + mode.collected.grouped() +
                    QStringLiteral("</td></tr>\n");
        }
        // The totals are taken from the cash-up as handed in, not added up from the rows above.
        html += QStringLiteral("<tr class=\"sum-row\"><td style=\"text-align:right\">Total</td>") +
                CELL_RIGHT + QString::number(cash_up.visits) + QStringLiteral("</td>") + CELL_RIGHT +
                cash_up.collected.grouped() + QStringLiteral("</td></tr>\n</table>\n");
        html += QStringLiteral("<div class=\"grand-total\">Total Collected &nbsp;&nbsp; ") + RUPEE +
                cash_up.collected.grouped() + QStringLiteral("</div>\n");
    }
    // Written even when the day has no payments, because a visit of another day may have been
    // corrected on it.
    html +=
        QStringLiteral("<br>\n<div class=\"month-summary\"><b>Corrections and deletions made on this day: ") +
        QString::number(cash_up.changes.size()) + QStringLiteral(", of them to visits of other days: ") +
        QString::number(cash_up.other_day_changes) + QStringLiteral("</b></div>\n");
    if (cash_up.changes.empty()) return html;
    html += QStringLiteral(
        "<table>\n<tr><th style=\"width:70px\">Time</th><th style=\"width:160px\">Patient</th>"
        "<th style=\"width:90px\">Visit Date</th><th>What Changed</th></tr>\n");
    for (const Row& line : cash_up.changes) {
        // As in the change log, changes to visits of other days stand out in bold.
        const bool other = line.integer(QStringLiteral("other_day")) != 0;
        // The time is cut out of a "YYYY-MM-DD HH:MM:SS" text: from "2024-03-05 14:30:00", five
        // characters from position 11 give "14:30". A shorter text gives an empty or partial cell,
        // not an error.
        const QString cells[] = {line.text(QStringLiteral("changed_at")).mid(11, 5),
                                 line.text(QStringLiteral("name")), visit_changes::shown_visit_date(line),
                                 visit_changes::shown_change(line, Amounts::Grouped)};
        html += QStringLiteral("<tr>");
        for (const QString& cell : cells) html += bold_cell(cell, other);
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n");
    return html;
}

// The order here is shared with the cases of balance_cell and with header_styles in
// render_balances; a column added, removed or moved must change in all three. The extern
// declaration in the header is what makes this constant visible to other sources.
const QStringList BALANCE_COLUMNS = {QStringLiteral("OPD"), QStringLiteral("Name"), QStringLiteral("Mobile"),
                                     QStringLiteral("Last Visit"), QStringLiteral("Balance")};

// Returns plain, unescaped text, so a caller that builds HTML must escape it. A column outside 0
// to 4 gives an empty text.
QString balance_cell(const accounts::Owing& patient, int column) {
    switch (column) {
        case 0:
            return patient.opd_no;
        case 1:
            return patient.name;
        case 2:
            return patient.mobile;
        case 3:
            return shown_day(patient.last_visit);
        case 4:
            return patient.balance.grouped();
        default:
            return {};
    }
}

QString balances_total_label(qint64 patients) {
    return QStringLiteral("Total (") + plural(patients, "patient", "patients") + QLatin1Char(')');
}

// Uses the no-break space character itself where render_balances writes an HTML entity, because
// this text is shown without markup and an entity would appear literally.
QString total_owed_text(const money::Total& total) {
    return QStringLiteral("Total Owed \u00A0\u00A0 ") + RUPEE + total.grouped();
}

QString render_balances(const QString& display_date, const std::vector<accounts::Owing>& owing) {
    QString html;
    html.reserve(2048 + static_cast<qsizetype>(owing.size()) * 200);
    open_document(html, QStringLiteral("Balances Due"), display_date);
    if (owing.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No patient has a balance due.</p>\n");
        return html;
    }
    // One style for each entry of BALANCE_COLUMNS, in the same order. The loop below runs to the
    // size of that list, so a list longer than this array would read past its end.
    const char* const header_styles[] = {" style=\"width:70px\"", "", " style=\"width:120px\"",
                                         " style=\"width:90px\"", " style=\"width:100px;text-align:right\""};
    html += QStringLiteral("<table>\n<tr>");
    for (int column = 0; column < BALANCE_COLUMNS.size(); ++column)
        html += QStringLiteral("<th") + QLatin1String(header_styles[column]) + QLatin1Char('>') +
                BALANCE_COLUMNS[column] + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    // Summed from the very rows being printed, so the total always agrees with the table. The
    // 128-bit total leaves room for balances at the 64-bit limit.
    money::Total total;
    for (const accounts::Owing& patient : owing) {
        total += patient.balance;
        html += QStringLiteral("<tr>");
        // The first four columns are stored text and are escaped. The balance is written after the
        // loop, since it needs the right-aligned cell and holds nothing to escape.
        for (int column = 0; column < 4; ++column)
            html += QStringLiteral("<td>") + _esc(balance_cell(patient, column)) + QStringLiteral("</td>");
        html += CELL_RIGHT + balance_cell(patient, 4) + QStringLiteral("</td></tr>\n");
    }
    html += QStringLiteral("<tr class=\"sum-row\"><td colspan=\"4\" style=\"text-align:right\">") +
            balances_total_label(static_cast<qint64>(owing.size())) + QStringLiteral("</td>") + CELL_RIGHT +
            total.grouped() + QStringLiteral("</td></tr>\n</table>\n");
    html += QStringLiteral("<div class=\"grand-total\">Total Owed &nbsp;&nbsp; ") + RUPEE + total.grouped() +
            QStringLiteral("</div>\n");
    return html;
}

QString render_change_log(const QString& from, const QString& to, const Rows& lines, bool by,
                          const QString& person) {
    QString html;
    html.reserve(2048 + static_cast<qsizetype>(lines.size()) * 400);
    // The person is escaped here because open_document does not do it; with no person given, the
    // subtitle is just the two dates.
    open_document(html, QStringLiteral("Change Log"),
                  from + QStringLiteral(" to ") + to +
                      (person.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + person.toHtmlEscaped()));
    if (lines.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No changes were made in this period.</p>\n");
        return html;
    }
    // The %1 after "When" takes the "By" heading or nothing. The row loop puts its extra cell in
    // the same place, so the two must move together.
    html += QStringLiteral(
                "<table>\n<tr><th style=\"width:80px\">When</th>%1<th>Patient</th><th "
                "style=\"width:50px\">OPD</th>"
                "<th style=\"width:80px\">Visit Date</th><th style=\"width:70px\">Action</th>"
                "<th style=\"width:50px\">Field</th><th>Before</th><th>After</th></tr>\n")
                .arg(by ? QStringLiteral("<th style=\"width:70px\">By</th>") : QString());
    for (const Row& line : lines) {
        // Changes to visits of other days stand out in bold.
        const bool other = line.integer(QStringLiteral("other_day")) != 0;
        // The order must match the headings above, leaving out "By", which is not part of this
        // array.
        const QString cells[] = {visit_changes::shown_when(line),
                                 line.text(QStringLiteral("name")),
                                 line.text(QStringLiteral("opd_no")),
                                 visit_changes::shown_visit_date(line),
                                 line.text(QStringLiteral("action")),
                                 line.text(QStringLiteral("field")),
                                 visit_changes::shown_before(line, Amounts::Grouped),
                                 visit_changes::shown_after(line, Amounts::Grouped)};
        html += QStringLiteral("<tr>");
        // The "By" cell follows the first one, which is recognised by its address. The loop
        // variable therefore has to stay a reference: a copy would have an address of its own and
        // the cell would never be added.
        for (const QString& cell : cells) {
            html += bold_cell(cell, other);
            if (by && &cell == &cells[0]) html += bold_cell(change_people::shown_person(line), other);
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n<p>Changes to visits of other days are in bold.</p>\n");
    return html;
}

}  // namespace accounts_html
