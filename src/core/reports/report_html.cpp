/*
 * Builds both reports by appending to a single string from top to bottom. Each renderer reserves
 * room, writes the style block and headings through open_document, and returns early with a notice
 * when there are no rows. Otherwise one pass over the rows writes the table and adds up the money,
 * and the totals become text after the loop. Text fields of a row pass through _esc on their way
 * into the markup, and amounts through cell_amount. No state is kept between calls.
 */
#include "core/reports/report_html.h"

#include "core/dates.h"
#include "core/money/money_text.h"
#include "core/money/total.h"
#include "core/text.h"

#include <QDate>
#include <optional>

namespace report_html {

// The header row counts as the first child of the table, so the even rule shades the first visit
// row and every second one after it. The sum row sets its background on the cells, which covers
// whatever stripe the row itself would have.
const QString TABLE_CSS = QStringLiteral(
    "<style>\n"
    "body { font-family: Arial, sans-serif; font-size: 13px; }\n"
    "h2 { text-align: center; margin: 6px 0 2px 0; font-size: 16px; }\n"
    "h3 { text-align: center; margin: 2px 0 8px 0; font-size: 14px; color: #333; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th { background: #4472c4; color: white; padding: 5px 8px; text-align: left; font-size: 13px; }\n"
    "td { padding: 4px 8px; border-bottom: 1px solid #d0d8e8; font-size: 13px; }\n"
    "tr:nth-child(even) { background: #eef3fb; }\n"
    ".sum-row td { font-weight: bold; border-top: 2px solid #4472c4; background: #dce6f1; }\n"
    ".grand-total { text-align: right; font-weight: bold; font-size: 14px; padding: 6px 8px;"
    " background: #dce6f1; border-top: 2px solid #4472c4; }\n"
    ".separator { text-align: center; color: #666; padding: 4px; }\n"
    ".month-summary { background: #f0f4fb; padding: 5px 10px; border-top: 1px solid #b0c4de; }\n"
    ".no-data { color: #888; text-align: center; padding: 20px; font-size: 14px; }\n"
    "</style>\n");

namespace {

const QString RUPEE = QStringLiteral("\u20B9 ");
// Leaves the cell open: whoever appends the content must append the closing tag as well.
const QString CELL_RIGHT = QStringLiteral("<td style='text-align:right'>");

// A visit row's amount: an empty cell for 0 (or a missing amount).
QString cell_amount(qint64 value) {
    return value == 0 ? QString() : amount(value);
}

void open_document(QString& html, const QString& title, const QString& subtitle) {
    html += TABLE_CSS;
    html += QStringLiteral("<h2>") + title + QStringLiteral("</h2>\n");
    html += QStringLiteral("<h3>") + subtitle + QStringLiteral("</h3>\n");
}

}  // namespace

QString _esc(const QString& text) {
    QString out = text;
    // The ampersand must go first. Replaced last, it would hit the entities made for the angle
    // brackets and turn &lt; into &amp;lt;. In this order "a<b & c" becomes "a&lt;b &amp; c".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QString _fmt_short_date(const QVariant& value) {
    if (value.isNull()) return QString();
    const QString stored = value.toString();
    if (stored.isEmpty()) return QString();
    // Trimming comes before the cut, so leading spaces do not use up the 10 characters. A time
    // stored after a 10-character date is dropped here.
    const QString head = text::first_chars(stored.trimmed(), 10);
    // The readers are tried in turn and the first that succeeds decides, so their order matters
    // for text that more than one would accept.
    std::optional<QDate> date = dates::read_ymd(head);
    if (!date) date = dates::read_dmy(head);
    if (!date) date = dates::read_dmy_slash(head);
    if (!date) return head;
    // Each part is padded to two digits with zeros: 5 March 2024 gives 05-03-24, and the year 2005
    // gives 5 from the remainder, shown as 05.
    return QStringLiteral("%1-%2-%3")
        .arg(date->day(), 2, 10, QLatin1Char('0'))
        .arg(date->month(), 2, 10, QLatin1Char('0'))
        .arg(date->year() % 100, 2, 10, QLatin1Char('0'));
}

QString amount(qint64 value) {
    return money::group_thousands(value);
}

QString render_daily(const QString& display_date, const Rows& rows) {
    QString html;
    // Only capacity is set aside, the string stays empty: 10 rows reserve 2048 + 2000 = 4048
    // characters. Longer notes merely make it grow, so the figures affect speed and not the
    // result.
    html.reserve(2048 + static_cast<qsizetype>(rows.size()) * 200);
    open_document(html, QStringLiteral("Daily WorkDone"), display_date);
    if (rows.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No records found for this date.</p>\n");
        return html;
    }
    html += QStringLiteral(
        "<table>\n<tr><th style=\"width:90px\">Time</th><th>Name</th><th>Work Done</th>"
        "<th style=\"width:80px;text-align:right\">Paid</th></tr>\n");
    money::Total total_paid;
    for (const Row& row : rows) {
        // The number is read once and serves both the sum and the cell, so the column and its
        // total cannot disagree. A row with 0 paid is still listed, with its cell blank.
        const qint64 paid = row.integer(QStringLiteral("paid"));
        total_paid += paid;
        // The time is stored text like the rest; an imported value may hold anything.
        html += QStringLiteral("<tr><td>") + _esc(row.text(QStringLiteral("work_time")));
        html += QStringLiteral("</td><td>") + _esc(row.text(QStringLiteral("name")));
        html += QStringLiteral("</td><td>") + _esc(row.text(QStringLiteral("notes")));
        html += QStringLiteral("</td>") + CELL_RIGHT + cell_amount(paid);
        html += QStringLiteral("</td></tr>\n");
    }
    // Made once and used for both the sum row and the grand total line.
    const QString total = total_paid.grouped();
    // The label spans Time, Name and Work Done, which puts the sum under Paid. A column added to
    // the table needs the span changed too.
    html += QStringLiteral(
                "<tr class=\"sum-row\"><td colspan=\"3\" style=\"text-align:right\">Sum</td>"
                "<td style=\"text-align:right\">") +
            total + QStringLiteral("</td></tr>\n</table>\n");
    html += QStringLiteral("<div class=\"grand-total\">Grand Total &nbsp;&nbsp; ") + RUPEE + total +
            QStringLiteral("</div>\n");
    return html;
}

QString render_monthly(int year, const QString& month_name, const Rows& rows, const QString& doctor) {
    // Used in the heading and again in both summary blocks, for example "March 2024".
    const QString period = month_name + QLatin1Char(' ') + QString::number(year);
    QString html;
    // More room per row than in the daily report, as each row has six cells instead of four: 100
    // rows reserve 4096 + 26000 = 30096 characters.
    html.reserve(4096 + static_cast<qsizetype>(rows.size()) * 260);
    open_document(html, QStringLiteral("Monthly Workdone"), period);
    if (rows.empty()) {
        html += QStringLiteral("<p class=\"no-data\">No records found for this month.</p>\n");
        return html;
    }
    html += QStringLiteral(
        "<table>\n<tr><th style=\"width:80px\">Date</th><th>Name</th><th>Work Done</th>"
        "<th style=\"width:75px;text-align:right\">Fees</th>"
        "<th style=\"width:75px;text-align:right\">Paid</th><th style=\"width:80px\">Mode</th></tr>\n");
    // Totals are exact whatever the amounts: a sum past 64 bits is never shown wrapped.
    money::Total total_fees;
    money::Total total_paid;
    for (const Row& row : rows) {
        const qint64 fees = row.integer(QStringLiteral("fees"));
        const qint64 paid = row.integer(QStringLiteral("paid"));
        total_fees += fees;
        total_paid += paid;
        // A date that does not read is shown as stored text, so it is escaped too.
        html += QStringLiteral("<tr><td>") + _esc(_fmt_short_date(row.value(QStringLiteral("work_date"))));
        html += QStringLiteral("</td><td>") + _esc(row.text(QStringLiteral("name")));
        html += QStringLiteral("</td><td>") + _esc(row.text(QStringLiteral("notes")));
        html += QStringLiteral("</td>") + CELL_RIGHT + cell_amount(fees);
        html += QStringLiteral("</td>") + CELL_RIGHT + cell_amount(paid);
        html += QStringLiteral("</td><td>") + _esc(row.text(QStringLiteral("payment_mode")));
        html += QStringLiteral("</td></tr>\n");
    }
    // These texts serve both the total row and the income summary, while the balance below is
    // worked out from the totals themselves and not from the text.
    const QString fees_text = total_fees.grouped();
    const QString paid_text = total_paid.grouped();
    // Three spanned columns, Fees, Paid and an empty cell under Mode make up the six columns of
    // the header.
    html += QStringLiteral(
                "<tr class=\"sum-row\"><td colspan=\"3\" style=\"text-align:right\">Total</td>"
                "<td style=\"text-align:right\">") +
            fees_text + QStringLiteral("</td><td style=\"text-align:right\">") + paid_text +
            QStringLiteral("</td><td></td></tr>\n</table>\n");
    html += QStringLiteral("<br>\n<div class=\"separator\">######</div>\n");
    html += QStringLiteral("<div class=\"month-summary\"><b>Workdone By ") + _esc(doctor) +
            QStringLiteral("</b><br>in the month of ") + period + QStringLiteral("</div>\n");
    html += QStringLiteral("<div class=\"separator\">######</div>\n");
    // The balance is fees less payments over the listed rows: fees of 5000 and payments of 4200
    // leave 800. It goes below zero when more was collected than charged.
    html += QStringLiteral("<div class=\"month-summary\"><b>Total Income For the Month of ") + period +
            QStringLiteral("</b><br>\nWork Done (Fees): ") + RUPEE + fees_text +
            QStringLiteral(" &nbsp;&nbsp;|&nbsp;&nbsp;\nCollected (Paid): ") + RUPEE + paid_text +
            QStringLiteral(" &nbsp;&nbsp;|&nbsp;&nbsp;\nBalance: ") + RUPEE +
            (total_fees - total_paid).grouped() + QStringLiteral("\n</div>\n");
    return html;
}

}  // namespace report_html
