/*
 * Checks the HTML of the daily and monthly reports against expected text assembled by small
 * builders for the heads, visit rows and tails. The rows are made in memory and handed straight to
 * the renderers, so neither a database nor an open dialog is involved. Where a whole report or its
 * end is compared, the output goes through flat first, so line wrapping between tags does not
 * matter; the escaping tests look for single rows or cells in the raw output. Other tests cover
 * the style rules, the short date form and totals beyond 64 bits.
 */
#include "core/reports/report_html.h"
#include "support/report_rows.h"
#include "ui/screens/reports_screen.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

using report_html::_esc;
using report_html::_fmt_short_date;
using report_rows::daily_row;
using report_rows::monthly_row;

namespace {

// Line breaks next to tags carry no meaning; any other one is white space.
QString flat(QString html) {
    // The two tag rules must run before the last one. A break beside a tag then vanishes, while
    // one inside text becomes a space: "<td>\nx" gives "<td>x" but "a\nb" gives "a b".
    html.replace(QStringLiteral(">\n"), QStringLiteral(">"));
    html.replace(QStringLiteral("\n<"), QStringLiteral("<"));
    html.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return html;
}

// Builds a whole expected report: the style block comes first, then the fragments in order,
// flattened in the same way as the rendered side.
QString doc(const QStringList& fragments) {
    return flat(report_html::TABLE_CSS + fragments.join(QString()));
}

const QString DAILY_HEAD = QStringLiteral(
    "<table><tr><th style=\"width:90px\">Time</th><th>Name</th><th>Work Done</th>"
    "<th style=\"width:80px;text-align:right\">Paid</th></tr>");
const QString MONTHLY_HEAD = QStringLiteral(
    "<table><tr><th style=\"width:80px\">Date</th><th>Name</th><th>Work Done</th>"
    "<th style=\"width:75px;text-align:right\">Fees</th><th style=\"width:75px;text-align:right\">Paid</th>"
    "<th style=\"width:80px\">Mode</th></tr>");

// The arg call with several strings fills all places in one pass, so a "%1" inside a name would
// not be replaced again. Visit cells use single quotes around the style and the tails use double
// quotes; the comparison is exact, so the difference has to be kept.
QString daily_visit(const QString& time, const QString& name, const QString& notes, const QString& paid) {
    return QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td style='text-align:right'>%4</td></tr>")
        .arg(time, name, notes, paid);
}

// The one total fills both places marked %1, the sum row and the grand total line. The label spans
// three of the four columns, which leaves the last for the amount.
QString daily_tail(const QString& total) {
    return QStringLiteral(
               "<tr class=\"sum-row\"><td colspan=\"3\" style=\"text-align:right\">Sum</td>"
               "<td style=\"text-align:right\">%1</td></tr></table>"
               "<div class=\"grand-total\">Grand Total &nbsp;&nbsp; \u20B9 %1</div>")
        .arg(total);
}

QString monthly_visit(const QString& date, const QString& name, const QString& notes, const QString& fees,
                      const QString& paid, const QString& mode) {
    return QStringLiteral(
               "<tr><td>%1</td><td>%2</td><td>%3</td><td style='text-align:right'>%4</td>"
               "<td style='text-align:right'>%5</td><td>%6</td></tr>")
        .arg(date, name, notes, fees, paid, mode);
}

// Fees, paid and period each appear twice, so the table's totals and the income summary cannot
// differ. The label spans three columns, two hold sums and the empty one stands under Mode, six in
// all as in the head.
QString monthly_tail(const QString& fees, const QString& paid, const QString& doctor, const QString& period,
                     const QString& balance) {
    return QStringLiteral(
               "<tr class=\"sum-row\"><td colspan=\"3\" style=\"text-align:right\">Total</td>"
               "<td style=\"text-align:right\">%1</td><td style=\"text-align:right\">%2</td><td></td></tr>"
               "</table><br><div class=\"separator\">######</div>"
               "<div class=\"month-summary\"><b>Workdone By %3</b><br>in the month of %4</div>"
               "<div class=\"separator\">######</div>"
               "<div class=\"month-summary\"><b>Total Income For the Month of %4</b><br>"
               "Work Done (Fees): \u20B9 %1 &nbsp;&nbsp;|&nbsp;&nbsp; "
               "Collected (Paid): \u20B9 %2 &nbsp;&nbsp;|&nbsp;&nbsp; Balance: \u20B9 %5</div>")
        .arg(fees, paid, doctor, period, balance);
}

}  // namespace

TEST(ReportHtml, StyleBlockHoldsTheRulesInOrder) {
    const QString css = report_html::TABLE_CSS.trimmed();
    ASSERT_TRUE(css.startsWith(QStringLiteral("<style>")) && css.endsWith(QStringLiteral("</style>")));
    EXPECT_EQ(css.count(QStringLiteral("<style")), 1);
    std::vector<std::pair<QString, QString>> rules;
    // The selector part excludes ">", so the opening style tag does not become part of the first
    // selector. The second group takes everything up to the closing brace.
    static const QRegularExpression rule(QStringLiteral("([^{}>]+)\\{([^}]*)\\}"));
    for (const auto& m : rule.globalMatch(css)) {
        QStringList declarations;
        // The semicolon after the last declaration leaves an empty piece, which is dropped.
        // Together with simplified this makes indentation and line breaks in the style block
        // irrelevant.
        for (const QString& d : m.captured(2).split(QLatin1Char(';')))
            if (!d.trimmed().isEmpty()) declarations << d.simplified();
        rules.emplace_back(m.captured(1).simplified(), declarations.join(QStringLiteral("; ")));
    }
    // A list of pairs keeps the order, so a moved, missing or added rule fails just as a changed
    // value does.
    const std::vector<std::pair<QString, QString>> expected = {
        {"body", "font-family: Arial, sans-serif; font-size: 13px"},
        {"h2", "text-align: center; margin: 6px 0 2px 0; font-size: 16px"},
        {"h3", "text-align: center; margin: 2px 0 8px 0; font-size: 14px; color: #333"},
        {"table", "border-collapse: collapse; width: 100%"},
        {"th", "background: #4472c4; color: white; padding: 5px 8px; text-align: left; font-size: 13px"},
        {"td", "padding: 4px 8px; border-bottom: 1px solid #d0d8e8; font-size: 13px"},
        {"tr:nth-child(even)", "background: #eef3fb"},
        {".sum-row td", "font-weight: bold; border-top: 2px solid #4472c4; background: #dce6f1"},
        {".grand-total",
         "text-align: right; font-weight: bold; font-size: 14px; padding: 6px 8px; "
         "background: #dce6f1; border-top: 2px solid #4472c4"},
        {".separator", "text-align: center; color: #666; padding: 4px"},
        {".month-summary", "background: #f0f4fb; padding: 5px 10px; border-top: 1px solid #b0c4de"},
        {".no-data", "color: #888; text-align: center; padding: 20px; font-size: 14px"},
    };
    EXPECT_EQ(rules, expected);
}

TEST(ReportHtml, EscapeReplacesAmpersandFirstAndLeavesQuotes) {
    // Quotes stay as they are, since the reports put this text between tags and not inside
    // attributes.
    EXPECT_EQ(_esc(QStringLiteral("Tom & Jerry <b>\"x\" 'y'</b>")),
              QStringLiteral("Tom &amp; Jerry &lt;b&gt;\"x\" 'y'&lt;/b&gt;"));
    // Text that already looks escaped is escaped again, so it is displayed as typed. The order
    // matters: with "<" replaced before "&", a plain "<" would also end up as "&amp;lt;".
    EXPECT_EQ(_esc(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
    EXPECT_EQ(_esc(QString()), QString());
}

TEST(ReportHtml, ShortDateReadsThreeFormsAndKeepsTheRest) {
    // A readable date becomes DD-MM-YY, with single digits padded and a time after it dropped.
    // Anything else is cut to its first ten characters: "unreadable text" becomes "unreadable".
    // The emoji case shows that characters are counted, not UTF-16 units: each emoji takes two
    // units, so a cut at ten units would keep five of them instead of ten.
    const std::vector<std::pair<QVariant, QString>> cases = {
        {QStringLiteral("2000-03-07"), QStringLiteral("07-03-00")},
        {QStringLiteral("2000-03-07 10:30"), QStringLiteral("07-03-00")},
        {QStringLiteral("7/3/2000"), QStringLiteral("07-03-00")},
        {QStringLiteral("07-03-2000"), QStringLiteral("07-03-00")},
        {QStringLiteral("  2024-3-5 "), QStringLiteral("05-03-24")},
        {QStringLiteral("2023-02-29"), QStringLiteral("2023-02-29")},  // no such day
        {QStringLiteral("unreadable text"), QStringLiteral("unreadable")},
        {QStringLiteral("07.03.2000"), QStringLiteral("07.03.2000")},
        {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(11),
         QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10)},
        {QString(), QString()},
        {QVariant(), QString()},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(_fmt_short_date(stored), shown) << stored.toString().toStdString();
}

TEST(ReportHtml, DailyWithoutVisitsHasNoTable) {
    // With no rows the two headings stay, and a notice takes the place of the head, the visits and
    // the totals.
    EXPECT_EQ(flat(ReportDialog::_render_daily(QStringLiteral("07-03-2000"), {})),
              doc({"<h2>Daily WorkDone</h2>", "<h3>07-03-2000</h3>",
                   "<p class=\"no-data\">No records found for this date.</p>"}));
}

TEST(ReportHtml, DailyOneVisit) {
    const Rows rows = {
        daily_row(QStringLiteral("09:30"), QStringLiteral("Asha"), QStringLiteral("Scaling"), 500)};
    EXPECT_EQ(flat(ReportDialog::_render_daily(QStringLiteral("07-03-2000"), rows)),
              doc({"<h2>Daily WorkDone</h2>", "<h3>07-03-2000</h3>", DAILY_HEAD,
                   daily_visit("09:30", "Asha", "Scaling", "500"), daily_tail("500")}));
}

TEST(ReportHtml, DailyAmountsGroupInThreesAndZeroIsAnEmptyCell) {
    // Zero and null both give an empty cell, while a negative amount keeps its sign and its
    // grouping. The total is 500 + 999 + 1,000 + 1,234,567 - 1,500 = 1,235,566.
    const std::vector<std::pair<QVariant, QString>> amounts = {
        {0, ""},         {QVariant(), ""},       {500, "500"},     {999, "999"},
        {1000, "1,000"}, {1234567, "1,234,567"}, {-1500, "-1,500"}};
    Rows rows;
    QStringList expected = {"<h2>Daily WorkDone</h2>", "<h3>01-01-2024</h3>", DAILY_HEAD};
    for (const auto& [paid, shown] : amounts) {
        // The time is null here, which must also give an empty cell.
        rows.push_back(daily_row(QVariant(), QStringLiteral("P"), QStringLiteral("N"), paid));
        expected << daily_visit("", "P", "N", shown);
    }
    expected << daily_tail("1,235,566");
    EXPECT_EQ(flat(ReportDialog::_render_daily(QStringLiteral("01-01-2024"), rows)), doc(expected));

    // The blank for zero applies to visit cells only: a day with nothing paid still ends in a
    // total of "0".
    const Rows unpaid = {
        daily_row(QStringLiteral("10:00"), QStringLiteral("A"), QStringLiteral("Check-up"), 0)};
    EXPECT_TRUE(
        flat(ReportDialog::_render_daily(QStringLiteral("01-01-2024"), unpaid)).endsWith(daily_tail("0")));
}

TEST(ReportHtml, MonthlyWithoutVisitsHasNoSummary) {
    EXPECT_EQ(flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), {}, QStringLiteral("Dr. K"))),
              doc({"<h2>Monthly Workdone</h2>", "<h3>March 2024</h3>",
                   "<p class=\"no-data\">No records found for this month.</p>"}));
}

TEST(ReportHtml, MonthlyVisitsTotalsDoctorAndIncome) {
    // Covers a visit with a fee and no payment, then a payment with no fee, a time after the date
    // and a null mode. The balance is fees less paid, 1,000 - 1,500 = -500, so it may be negative.
    const Rows rows = {
        monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("Asha"), QStringLiteral("RCT"), 1000, 0,
                    QStringLiteral("Cash")),
        monthly_row(QStringLiteral("2024-03-06 10:30"), QStringLiteral("Ravi"), QStringLiteral("Payment"), 0,
                    1500, QVariant()),
    };
    EXPECT_EQ(
        flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, QStringLiteral("Dr. K"))),
        doc({"<h2>Monthly Workdone</h2>", "<h3>March 2024</h3>", MONTHLY_HEAD,
             monthly_visit("05-03-24", "Asha", "RCT", "1,000", "", "Cash"),
             monthly_visit("06-03-24", "Ravi", "Payment", "", "1,500", ""),
             monthly_tail("1,000", "1,500", "Dr. K", "March 2024", "-500")}));

    // Without a configured doctor the bold text stops after "Workdone By ".
    EXPECT_TRUE(flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, QString()))
                    .contains(QStringLiteral("<b>Workdone By </b><br>in the month of March 2024</div>")));
}

// The importer takes any fee up to the 64-bit limit; totals past it are shown exactly.
TEST(ReportHtml, TotalsPast64BitsAreExactNeverWrapped) {
    // One such amount fits in a qint64, whose limit is about 9.22 * 10^18, but two add up to 10^19
    // and do not.
    const qint64 huge = 5'000'000'000'000'000'000;
    const Rows day = {daily_row(QStringLiteral("09:00"), QStringLiteral("A"), QString(), huge),
                      daily_row(QStringLiteral("10:00"), QStringLiteral("B"), QString(), huge)};
    EXPECT_TRUE(flat(ReportDialog::_render_daily(QStringLiteral("01-01-2024"), day))
                    .endsWith(daily_tail("10,000,000,000,000,000,000")));

    // The lowest value has no positive counterpart in 64 bits, so it also tests how the sign is
    // handled. Two of them make -2^64, and the balance, 10^19 + 2^64, is too large even for an
    // unsigned 64-bit number. The sums and the subtraction therefore both need a wider type.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const Rows month = {
        monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("A"), QString(), huge, lowest, QString()),
        monthly_row(QStringLiteral("2024-03-06"), QStringLiteral("B"), QString(), huge, lowest, QString())};
    EXPECT_TRUE(flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), month, QString()))
                    .endsWith(monthly_tail("10,000,000,000,000,000,000", "-18,446,744,073,709,551,616",
                                           QString(), "March 2024", "28,446,744,073,709,551,616")));
}

TEST(ReportHtml, StoredTextIsEscapedEverywhere) {
    const QString name = QStringLiteral("Tom & <Jerry>");
    const QString notes = QStringLiteral("a<b & c>d");
    const QString daily = ReportDialog::_render_daily(QStringLiteral("01-01-2024"),
                                                      {daily_row(QStringLiteral("09:00"), name, notes, 100)});
    // The output is not flattened here, so the row must be written on a single line to be found.
    EXPECT_TRUE(
        daily.contains(daily_visit("09:00", "Tom &amp; &lt;Jerry&gt;", "a&lt;b &amp; c&gt;d", "100")));
    const QString monthly = ReportDialog::_render_monthly(
        2024, QStringLiteral("January"),
        {monthly_row(QStringLiteral("2024-01-02"), name, notes, 100, 100, QStringLiteral("<UPI>"))},
        QStringLiteral("Dr. <A&B>"));
    EXPECT_TRUE(monthly.contains(monthly_visit("02-01-24", "Tom &amp; &lt;Jerry&gt;", "a&lt;b &amp; c&gt;d",
                                               "100", "100", "&lt;UPI&gt;")));
    EXPECT_TRUE(monthly.contains(QStringLiteral("<b>Workdone By Dr. &lt;A&amp;B&gt;</b>")));

    // Shown by the rich-text engine, the texts read exactly as typed.
    QTextDocument shown;
    // The text engine turns entities back into characters. Text escaped twice would show a visible
    // "&amp;" here, although the HTML might look plausible.
    shown.setHtml(monthly);
    EXPECT_TRUE(shown.toPlainText().contains(name));
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("Dr. <A&B>")));
}

TEST(ReportHtml, StoredTimeAndDateCannotInjectMarkup) {
    const QString time = QStringLiteral("<img src=\"file:///etc/passwd\">");
    const QString date = QStringLiteral("<img src=x>");
    const QString daily = ReportDialog::_render_daily(QStringLiteral("01-01-2024"),
                                                      {daily_row(time, QStringLiteral("A"), {}, 1)});
    // The time is not a readable one, yet it is shown at full length, with only its angle brackets
    // changed.
    EXPECT_TRUE(daily.contains(QStringLiteral("<td>&lt;img src=\"file:///etc/passwd\"&gt;</td>")));
    const QString monthly = ReportDialog::_render_monthly(
        2024, QStringLiteral("January"), {monthly_row(date, QStringLiteral("A"), {}, 1, 1, {})}, {});
    // An unreadable date is first cut to ten characters and then escaped. The stored text has
    // eleven, so its final ">" is lost; escaping first would count the entity's letters and cut
    // elsewhere.
    EXPECT_TRUE(monthly.contains(QStringLiteral("<tr><td>&lt;img src=x</td>")));

    // Looks at the result as well as at the text: an image would appear in the document as a
    // fragment with an image format. Walking the blocks from first to last reaches those inside
    // table cells too.
    for (const QString& html : {daily, monthly}) {
        QTextDocument shown;
        shown.setHtml(html);
        for (QTextBlock b = shown.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
    // Well-formed values read as before.
    EXPECT_TRUE(ReportDialog::_render_daily(QStringLiteral("01-01-2024"),
                                            {daily_row(QStringLiteral("09:05"), QStringLiteral("A"), {}, 1)})
                    .contains(QStringLiteral("<tr><td>09:05</td>")));
}
