/*
 * Builds the printable HTML of a day's appointments and of the recall list from rows the caller
 * has already loaded. Each sheet starts with open_document, then header_row opens a table, row
 * fills it, and the sheet itself adds the closing tag. Cell text is escaped in row(), so the
 * sheets pass plain text. When there is nothing to list, a short notice takes the place of the
 * table.
 */
#include "core/appointments/appointments_html.h"

#include "core/appointments/slots.h"
#include "core/dates.h"
#include "core/reports/report_html.h"

#include <algorithm>

namespace appointments_html {
namespace {

using report_html::_esc;

// Title and subtitle go in without escaping. Here they are fixed words and dates; text typed by a
// user would have to be escaped first.
void open_document(QString& html, const QString& title, const QString& subtitle) {
    html += report_html::TABLE_CSS;
    html += QStringLiteral("<h2>") + title + QStringLiteral("</h2>\n");
    html += QStringLiteral("<h3>") + subtitle + QStringLiteral("</h3>\n");
}

// Leaves the table open: the caller must append the closing tag after its last row. Column names
// are not escaped either.
void header_row(QString& html, const QStringList& columns) {
    html += QStringLiteral("<table>\n<tr>");
    for (const QString& c : columns) html += QStringLiteral("<th>") + c + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
}

// Escapes each cell, so a name such as "A & B" prints as typed. A cell escaped beforehand would be
// escaped twice, and markup passed in shows as text.
void row(QString& html, const QStringList& cells) {
    html += QStringLiteral("<tr>");
    for (const QString& c : cells) html += QStringLiteral("<td>") + _esc(c) + QStringLiteral("</td>");
    html += QStringLiteral("</tr>\n");
}

QString token_text(const Appointment& a) {
    return a.token ? QString::number(*a.token) : QString();
}

}  // namespace

QString shown_day(const QString& stored) {
    // The first ten characters are the date and the rest is carried over: "2024-03-05 14:30"
    // becomes "05-03-2024 14:30". If they do not read as a date, the whole text comes back
    // unchanged.
    const auto day = dates::read_ymd(stored.left(10));
    return day ? dates::to_dmy(*day) + stored.mid(10) : stored;
}

QString day_sheet(const QDate& date, const std::vector<Appointment>& entries) {
    QString html;
    // An estimate that spares repeated growth of the string; a longer sheet still fits.
    html.reserve(4096 + static_cast<qsizetype>(entries.size()) * 200);
    open_document(html, QStringLiteral("Appointment Book"),
                  dates::to_dmy(date) + QStringLiteral(" (") + date.toString(QStringLiteral("dddd")) +
                      QLatin1Char(')'));
    // Pointers into `entries`, which avoid copying the entries and hold only while that vector is
    // left unchanged.
    std::vector<const Appointment*> booked, walk_ins;
    for (const Appointment& a : entries) (a.walk_in ? walk_ins : booked).push_back(&a);
    // appointments::day() orders bookings by chair first, but the sheet runs by time across
    // chairs: 09:00 and 11:00 on chair 1 with 10:00 on chair 2 print as 09:00, 10:00, 11:00.
    // Walk-ins are not sorted here and keep the order they came in, which from day() is by token.
    std::stable_sort(booked.begin(), booked.end(), [](const Appointment* x, const Appointment* y) {
        return x->start != y->start ? x->start < y->start : x->chair < y->chair;
    });
    if (booked.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No appointments on this day.</p>\n");
    } else {
        header_row(html, {QStringLiteral("Time"), QStringLiteral("Chair"), QStringLiteral("Patient"),
                          QStringLiteral("Mobile"), QStringLiteral("Reason"), QStringLiteral("Status"),
                          QStringLiteral("Token")});
        // The time cell spans the booking: a start of 540 with 15 minutes prints as 09:00 to
        // 09:15.
        for (const Appointment* a : booked)
            row(html, {slots::time_text(a->start) + QStringLiteral("\u2013") + slots::time_text(a->end()),
                       QString::number(a->chair), a->name, a->mobile, a->reason, a->status, token_text(*a)});
        html += QStringLiteral("</table>\n");
    }
    // Unlike the bookings, an empty walk-in list gets no notice; its heading is left out
    // altogether.
    if (walk_ins.empty()) return html;
    html += QStringLiteral("<br>\n<div class=\"month-summary\"><b>Walk-ins</b></div>\n");
    header_row(html, {QStringLiteral("Token"), QStringLiteral("Patient"), QStringLiteral("Mobile"),
                      QStringLiteral("Arrived"), QStringLiteral("Status")});
    for (const Appointment* a : walk_ins)
        row(html, {token_text(*a), a->name, a->mobile, a->arrived_at, a->status});
    html += QStringLiteral("</table>\n");
    return html;
}

QString recall_sheet(const QDate& from, const QDate& to, const std::vector<recalls::Due>& rows) {
    QString html;
    html.reserve(2048 + static_cast<qsizetype>(rows.size()) * 250);
    open_document(html, QStringLiteral("Recall List"),
                  dates::to_dmy(from) + QStringLiteral(" to ") + dates::to_dmy(to));
    if (rows.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No patients are due in these days.</p>\n");
        return html;
    }
    header_row(html, {QStringLiteral("OPD"), QStringLiteral("Name"), QStringLiteral("Mobile"),
                      QStringLiteral("Due"), QStringLiteral("Reason"), QStringLiteral("Last Visit"),
                      QStringLiteral("Last Contact"), QStringLiteral("Attempts")});
    // A due date that could not be read arrives as an invalid QDate and prints as an empty cell.
    for (const recalls::Due& r : rows)
        row(html, {r.opd_no, r.name, r.mobile, r.due.isValid() ? dates::to_dmy(r.due) : QString(), r.reason,
                   shown_day(r.last_visit), shown_day(r.last_contact), QString::number(r.attempts)});
    html += QStringLiteral("</table>\n");
    return html;
}

}  // namespace appointments_html
