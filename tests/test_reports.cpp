#include "core/config.h"
#include "core/database.h"
#include "core/dates.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/main_window.h"
#include "ui/screens/report_html.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"
#include "ui/styles.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include <ostream>

// Failures show texts, not code units.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using report_html::_esc;
using report_html::_fmt_short_date;

namespace {

Row make_row(std::initializer_list<std::pair<const char*, QVariant>> values) {
    Row row;
    for (const auto& [key, value] : values) row.append(QString::fromLatin1(key), value);
    return row;
}

Row daily_row(const QVariant& time, const QString& name, const QString& notes, const QVariant& paid) {
    return make_row({{"work_time", time}, {"name", name}, {"notes", notes}, {"fees", 0}, {"paid", paid},
                     {"payment_mode", QString()}});
}

Row monthly_row(const QVariant& date, const QString& name, const QString& notes, const QVariant& fees,
                const QVariant& paid, const QVariant& mode) {
    return make_row({{"work_date", date}, {"name", name}, {"notes", notes}, {"fees", fees}, {"paid", paid},
                     {"payment_mode", mode}});
}

// Line breaks next to tags carry no meaning; any other one is white space.
QString flat(QString html) {
    html.replace(QStringLiteral(">\n"), QStringLiteral(">"));
    html.replace(QStringLiteral("\n<"), QStringLiteral("<"));
    html.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return html;
}

QString doc(const QStringList& fragments) { return flat(report_html::TABLE_CSS + fragments.join(QString())); }

const QString DAILY_HEAD = QStringLiteral(
    "<table><tr><th style=\"width:90px\">Time</th><th>Name</th><th>Work Done</th>"
    "<th style=\"width:80px;text-align:right\">Paid</th></tr>");
const QString MONTHLY_HEAD = QStringLiteral(
    "<table><tr><th style=\"width:80px\">Date</th><th>Name</th><th>Work Done</th>"
    "<th style=\"width:75px;text-align:right\">Fees</th><th style=\"width:75px;text-align:right\">Paid</th>"
    "<th style=\"width:80px\">Mode</th></tr>");

QString daily_visit(const QString& time, const QString& name, const QString& notes, const QString& paid) {
    return QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td style='text-align:right'>%4</td></tr>")
        .arg(time, name, notes, paid);
}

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
    static const QRegularExpression rule(QStringLiteral("([^{}>]+)\\{([^}]*)\\}"));
    for (const auto& m : rule.globalMatch(css)) {
        QStringList declarations;
        for (const QString& d : m.captured(2).split(QLatin1Char(';')))
            if (!d.trimmed().isEmpty()) declarations << d.simplified();
        rules.emplace_back(m.captured(1).simplified(), declarations.join(QStringLiteral("; ")));
    }
    const std::vector<std::pair<QString, QString>> expected = {
        {"body", "font-family: Arial, sans-serif; font-size: 13px"},
        {"h2", "text-align: center; margin: 6px 0 2px 0; font-size: 16px"},
        {"h3", "text-align: center; margin: 2px 0 8px 0; font-size: 14px; color: #333"},
        {"table", "border-collapse: collapse; width: 100%"},
        {"th", "background: #4472c4; color: white; padding: 5px 8px; text-align: left; font-size: 13px"},
        {"td", "padding: 4px 8px; border-bottom: 1px solid #d0d8e8; font-size: 13px"},
        {"tr:nth-child(even)", "background: #eef3fb"},
        {".sum-row td", "font-weight: bold; border-top: 2px solid #4472c4; background: #dce6f1"},
        {".grand-total", "text-align: right; font-weight: bold; font-size: 14px; padding: 6px 8px; "
                         "background: #dce6f1; border-top: 2px solid #4472c4"},
        {".separator", "text-align: center; color: #666; padding: 4px"},
        {".month-summary", "background: #f0f4fb; padding: 5px 10px; border-top: 1px solid #b0c4de"},
        {".no-data", "color: #888; text-align: center; padding: 20px; font-size: 14px"},
    };
    EXPECT_EQ(rules, expected);
}

TEST(ReportHtml, EscapeReplacesAmpersandFirstAndLeavesQuotes) {
    EXPECT_EQ(_esc(QStringLiteral("Tom & Jerry <b>\"x\" 'y'</b>")),
              QStringLiteral("Tom &amp; Jerry &lt;b&gt;\"x\" 'y'&lt;/b&gt;"));
    EXPECT_EQ(_esc(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
    EXPECT_EQ(_esc(QString()), QString());
}

TEST(ReportHtml, ShortDateReadsThreeFormsAndKeepsTheRest) {
    const std::vector<std::pair<QVariant, QString>> cases = {
        {QStringLiteral("2000-03-07"), QStringLiteral("07-03-00")},
        {QStringLiteral("2000-03-07 10:30"), QStringLiteral("07-03-00")},
        {QStringLiteral("7/3/2000"), QStringLiteral("07-03-00")},
        {QStringLiteral("07-03-2000"), QStringLiteral("07-03-00")},
        {QStringLiteral("  2024-3-5 "), QStringLiteral("05-03-24")},
        {QStringLiteral("2023-02-29"), QStringLiteral("2023-02-29")},  // no such day
        {QStringLiteral("unreadable text"), QStringLiteral("unreadable")},
        {QStringLiteral("07.03.2000"), QStringLiteral("07.03.2000")},
        {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(11), QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10)},
        {QString(), QString()},
        {QVariant(), QString()},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(_fmt_short_date(stored), shown) << stored.toString().toStdString();
}

TEST(ReportHtml, DailyWithoutVisitsHasNoTable) {
    EXPECT_EQ(flat(ReportDialog::_render_daily(QStringLiteral("07-03-2000"), {})),
              doc({"<h2>Daily WorkDone</h2>", "<h3>07-03-2000</h3>",
                   "<p class=\"no-data\">No records found for this date.</p>"}));
}

TEST(ReportHtml, DailyOneVisit) {
    const Rows rows = {daily_row(QStringLiteral("09:30"), QStringLiteral("Asha"), QStringLiteral("Scaling"), 500)};
    EXPECT_EQ(flat(ReportDialog::_render_daily(QStringLiteral("07-03-2000"), rows)),
              doc({"<h2>Daily WorkDone</h2>", "<h3>07-03-2000</h3>", DAILY_HEAD,
                   daily_visit("09:30", "Asha", "Scaling", "500"), daily_tail("500")}));
}

TEST(ReportHtml, DailyAmountsGroupInThreesAndZeroIsAnEmptyCell) {
    const std::vector<std::pair<QVariant, QString>> amounts = {
        {0, ""}, {QVariant(), ""}, {500, "500"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1500, "-1,500"}};
    Rows rows;
    QStringList expected = {"<h2>Daily WorkDone</h2>", "<h3>01-01-2024</h3>", DAILY_HEAD};
    for (const auto& [paid, shown] : amounts) {
        rows.push_back(daily_row(QVariant(), QStringLiteral("P"), QStringLiteral("N"), paid));
        expected << daily_visit("", "P", "N", shown);
    }
    expected << daily_tail("1,235,566");
    EXPECT_EQ(flat(ReportDialog::_render_daily(QStringLiteral("01-01-2024"), rows)), doc(expected));

    const Rows unpaid = {daily_row(QStringLiteral("10:00"), QStringLiteral("A"), QStringLiteral("Check-up"), 0)};
    EXPECT_TRUE(flat(ReportDialog::_render_daily(QStringLiteral("01-01-2024"), unpaid)).endsWith(daily_tail("0")));
}

TEST(ReportHtml, MonthlyWithoutVisitsHasNoSummary) {
    EXPECT_EQ(flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), {}, QStringLiteral("Dr. K"))),
              doc({"<h2>Monthly Workdone</h2>", "<h3>March 2024</h3>",
                   "<p class=\"no-data\">No records found for this month.</p>"}));
}

TEST(ReportHtml, MonthlyVisitsTotalsDoctorAndIncome) {
    const Rows rows = {
        monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("Asha"), QStringLiteral("RCT"), 1000, 0,
                    QStringLiteral("Cash")),
        monthly_row(QStringLiteral("2024-03-06 10:30"), QStringLiteral("Ravi"), QStringLiteral("Payment"), 0, 1500,
                    QVariant()),
    };
    EXPECT_EQ(flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, QStringLiteral("Dr. K"))),
              doc({"<h2>Monthly Workdone</h2>", "<h3>March 2024</h3>", MONTHLY_HEAD,
                   monthly_visit("05-03-24", "Asha", "RCT", "1,000", "", "Cash"),
                   monthly_visit("06-03-24", "Ravi", "Payment", "", "1,500", ""),
                   monthly_tail("1,000", "1,500", "Dr. K", "March 2024", "-500")}));

    // Without a configured doctor the bold text stops after "Workdone By ".
    EXPECT_TRUE(flat(ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, QString()))
                    .contains(QStringLiteral("<b>Workdone By </b><br>in the month of March 2024</div>")));
}

TEST(ReportHtml, StoredTextIsEscapedEverywhere) {
    const QString name = QStringLiteral("Tom & <Jerry>");
    const QString notes = QStringLiteral("a<b & c>d");
    const QString daily = ReportDialog::_render_daily(
        QStringLiteral("01-01-2024"), {daily_row(QStringLiteral("09:00"), name, notes, 100)});
    EXPECT_TRUE(daily.contains(daily_visit("09:00", "Tom &amp; &lt;Jerry&gt;", "a&lt;b &amp; c&gt;d", "100")));
    const QString monthly = ReportDialog::_render_monthly(
        2024, QStringLiteral("January"),
        {monthly_row(QStringLiteral("2024-01-02"), name, notes, 100, 100, QStringLiteral("<UPI>"))},
        QStringLiteral("Dr. <A&B>"));
    EXPECT_TRUE(monthly.contains(
        monthly_visit("02-01-24", "Tom &amp; &lt;Jerry&gt;", "a&lt;b &amp; c&gt;d", "100", "100", "&lt;UPI&gt;")));
    EXPECT_TRUE(monthly.contains(QStringLiteral("<b>Workdone By Dr. &lt;A&amp;B&gt;</b>")));

    // Shown by the rich-text engine, the texts read exactly as typed.
    QTextDocument shown;
    shown.setHtml(monthly);
    EXPECT_TRUE(shown.toPlainText().contains(name));
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("Dr. <A&B>")));
}

TEST(ReportHtml, StoredTimeAndDateCannotInjectMarkup) {
    const QString time = QStringLiteral("<img src=\"file:///etc/passwd\">");
    const QString date = QStringLiteral("<img src=x>");
    const QString daily =
        ReportDialog::_render_daily(QStringLiteral("01-01-2024"), {daily_row(time, QStringLiteral("A"), {}, 1)});
    EXPECT_TRUE(daily.contains(QStringLiteral("<td>&lt;img src=\"file:///etc/passwd\"&gt;</td>")));
    const QString monthly = ReportDialog::_render_monthly(
        2024, QStringLiteral("January"), {monthly_row(date, QStringLiteral("A"), {}, 1, 1, {})}, {});
    EXPECT_TRUE(monthly.contains(QStringLiteral("<tr><td>&lt;img src=x</td>")));

    for (const QString& html : {daily, monthly}) {
        QTextDocument shown;
        shown.setHtml(html);
        for (QTextBlock b = shown.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
    // Well-formed values read as before.
    EXPECT_TRUE(ReportDialog::_render_daily(QStringLiteral("01-01-2024"),
                                            {daily_row(QStringLiteral("09:05"), QStringLiteral("A"), {}, 1)})
                    .contains(QStringLiteral("<tr><td>09:05</td>")));
}

namespace {

qint64 add_patient(const QString& name) { return database::save_patient(Patient{.name = name}); }

void add_visit(qint64 patient, const QString& date, const QString& time, const QString& notes, qint64 fees,
               qint64 paid, const QString& mode = QStringLiteral("Cash")) {
    database::save_workdone(WorkDone{.patient_id = patient,
                                     .work_date = date,
                                     .work_time = time,
                                     .notes = notes,
                                     .fees = fees,
                                     .paid = paid,
                                     .payment_mode = mode});
}

int pdf_pages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF")) return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(bytes).count(page));
}

QList<QPushButton*> buttons_named(QWidget* root, const QString& text) {
    QList<QPushButton*> out;
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) out << b;
    return out;
}

// The database file becomes a folder, so every connection fails.
void break_database(const TempEnv& env) {
    const QString db = env.path(QStringLiteral("tuskvale.db"));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(db + suffix);
    ASSERT_TRUE(QDir().mkpath(db));
}

class ReportDialogTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        config::set_value("doctor_name", "Dr. Niran Kodali");
        today = QDate::currentDate();
        const qint64 asha = add_patient(QStringLiteral("Asha & Co"));
        add_visit(asha, dates::to_iso(today), QStringLiteral("09:30"), QStringLiteral("Scaling"), 800, 500);
        add_visit(asha, dates::to_iso(today.addDays(-40)), QStringLiteral("10:00"), QStringLiteral("Old visit"),
                  300, 300);
    }
    QDate today;
};

}  // namespace

TEST_F(ReportDialogTest, ControlsStartOnTodayAndThisMonth) {
    ReportDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Reports"));
    EXPECT_EQ(d.minimumSize(), QSize(820, 620));
    auto* tabs = d.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Daily WorkDone"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Monthly Workdone"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(tabs->widget(0)->isAncestorOf(d.daily_browser));
    EXPECT_TRUE(tabs->widget(1)->isAncestorOf(d.monthly_browser));

    EXPECT_EQ(d.daily_date->date(), today);
    EXPECT_EQ(d.daily_date->displayFormat(), QStringLiteral("dd-MM-yyyy"));
    EXPECT_TRUE(d.daily_date->calendarPopup());
    QStringList months;
    for (int i = 0; i < d.month_combo->count(); ++i) months << d.month_combo->itemText(i);
    EXPECT_EQ(months, ReportDialog::MONTHS);
    EXPECT_EQ(ReportDialog::MONTHS.size(), 12);
    EXPECT_EQ(ReportDialog::MONTHS.first(), QStringLiteral("January"));
    EXPECT_EQ(d.month_combo->currentIndex(), today.month() - 1);
    EXPECT_EQ(d.year_spin->minimum(), 2000);
    EXPECT_EQ(d.year_spin->maximum(), 2100);
    EXPECT_EQ(d.year_spin->value(), today.year());
    d.year_spin->setValue(2100);
    EXPECT_EQ(d.year_spin->text(), QStringLiteral("2100"));
    d.year_spin->setValue(1999);
    EXPECT_EQ(d.year_spin->value(), 2000);

    const auto generate = buttons_named(&d, QStringLiteral("Generate Report"));
    ASSERT_EQ(generate.size(), 2);
    for (QPushButton* b : generate) EXPECT_EQ(b->objectName(), QStringLiteral("btn_primary"));
    EXPECT_EQ(buttons_named(&d, QStringLiteral("Print")).size(), 2);
    const auto close = buttons_named(&d, QStringLiteral("Close"));
    ASSERT_EQ(close.size(), 1);
    EXPECT_EQ(close.first()->maximumWidth(), 100);
    close.first()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(ReportDialogTest, BothReportsAreGeneratedWhenTheDialogIsBuilt) {
    ReportDialog d;
    EXPECT_EQ(report_view::html_of(d.daily_browser),
              ReportDialog::_render_daily(dates::to_dmy(today), database::get_daily_workdone(dates::to_iso(today))));
    EXPECT_EQ(report_view::html_of(d.monthly_browser),
              ReportDialog::_render_monthly(today.year(), ReportDialog::MONTHS.at(today.month() - 1),
                                            database::get_monthly_workdone(today.year(), today.month()),
                                            QStringLiteral("Dr. Niran Kodali")));
    ASSERT_TRUE(report_view::wait_until_current(d.daily_browser));
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    EXPECT_TRUE(d.daily_browser->toPlainText().contains(QStringLiteral("Asha & Co")));
    EXPECT_TRUE(d.monthly_browser->toPlainText().contains(QStringLiteral("Workdone By Dr. Niran Kodali")));
}

TEST_F(ReportDialogTest, OnlyGenerateChangesAReport) {
    ReportDialog d;
    const QString daily = report_view::html_of(d.daily_browser);
    const QString monthly = report_view::html_of(d.monthly_browser);
    const QDate old = today.addDays(-40);
    d.daily_date->setDate(old);
    d.month_combo->setCurrentIndex(old.month() - 1);
    d.year_spin->setValue(old.year());
    config::set_value("doctor_name", "Dr. New");
    EXPECT_EQ(report_view::html_of(d.daily_browser), daily);
    EXPECT_EQ(report_view::html_of(d.monthly_browser), monthly);

    const auto generate = buttons_named(&d, QStringLiteral("Generate Report"));
    generate[0]->click();
    generate[1]->click();
    EXPECT_TRUE(report_view::html_of(d.daily_browser).contains(QStringLiteral("Old visit")));
    EXPECT_TRUE(report_view::html_of(d.daily_browser).contains(QStringLiteral("<h3>") + dates::to_dmy(old)));
    const QString regenerated = report_view::html_of(d.monthly_browser);
    EXPECT_TRUE(regenerated.contains(QStringLiteral("Old visit")));
    EXPECT_TRUE(regenerated.contains(QStringLiteral("<b>Workdone By Dr. New</b>")));
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    EXPECT_TRUE(d.monthly_browser->toPlainText().contains(QStringLiteral("Old visit")));
}

TEST_F(ReportDialogTest, DatabaseFailureEndsTheOpeningOrTheGeneration) {
    {
        ReportDialog d;
        const QString shown = report_view::html_of(d.monthly_browser);
        break_database(env);
        buttons_named(&d, QStringLiteral("Generate Report"))[1]->click();
        ASSERT_EQ(dialogs::testing::shown().size(), 1u);
        EXPECT_EQ(dialogs::testing::shown()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(report_view::html_of(d.monthly_browser), shown);
    }
    EXPECT_ANY_THROW(ReportDialog{});
}

TEST_F(ReportDialogTest, PrintsTheGeneratedReportToPdfAndCancelPrintsNothing) {
    ReportDialog d;
    const QString cancelled = env.path(QStringLiteral("cancelled.pdf"));
    dialogs::testing::queue_print_to_file(cancelled, false);
    d._print_report(d.monthly_browser);
    report_view::wait_for_printing(d.monthly_browser);
    EXPECT_FALSE(QFile::exists(cancelled));

    const QString pdf = env.path(QStringLiteral("monthly.pdf"));
    dialogs::testing::queue_print_to_file(pdf);
    d._print_report(d.monthly_browser);
    report_view::wait_for_printing(d.monthly_browser);
    EXPECT_EQ(pdf_pages(pdf), 1);
}

TEST(ReportView, TheLastReportGivenWinsEvenIfTheBrowserGoesAway) {
    Rows rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back(monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("Early %1").arg(i), {}, 1, 1, {}));
    const QString long_report = ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, {});
    const QString short_report = ReportDialog::_render_daily(
        QStringLiteral("01-01-2024"), {daily_row(QStringLiteral("09:00"), QStringLiteral("Later"), {}, 5)});
    auto browser = std::make_unique<QTextBrowser>();
    browser->resize(500, 300);
    browser->show();
    report_view::show_html(browser.get(), long_report);
    report_view::show_html(browser.get(), short_report);
    ASSERT_TRUE(report_view::wait_until_current(browser.get()));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Later")));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("Early")));
    EXPECT_FALSE(browser->verticalScrollBar()->isVisible());

    // Closed while its report is still being built and laid out.
    report_view::show_html(browser.get(), long_report);
    QApplication::processEvents();
    browser.reset();
    report_view::wait_for_jobs();
    QApplication::processEvents();
}

// Pixel sizes are screen pixels: printed at the printer's resolution the
// report keeps its proportions, so a long month runs over several pages.
TEST(ReportView, PrintsAtTheSizeItShows) {
    Rows rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back(monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("Patient %1").arg(i),
                                   QStringLiteral("Scaling"), 500, 500, QStringLiteral("Cash")));
    QTemporaryDir dir;
    QTextBrowser browser;
    const auto pages_of = [&](const QString& html, const QString& name) {
        report_view::show_html(&browser, html);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(name));
        report_view::print(&browser, std::move(printer));
        report_view::wait_for_printing(&browser);
        return pdf_pages(dir.filePath(name));
    };
    EXPECT_EQ(pages_of(ReportDialog::_render_monthly(2024, QStringLiteral("March"), {}, {}), "empty.pdf"), 1);
    EXPECT_GE(pages_of(ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, {}), "long.pdf"), 2);
}

TEST_F(ReportDialogTest, ReportsMenuOpensTheDialogOrShowsWhyItCannot) {
    MainWindow w;
    QAction* open = nullptr;
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == QStringLiteral("Daily / Monthly Workdone\u2026")) open = a;
    ASSERT_NE(open, nullptr);
    int opened = 0;
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        ++opened;
        EXPECT_NE(dynamic_cast<ReportDialog*>(&d), nullptr);
        EXPECT_EQ(d.parentWidget(), &w);
        return int(QDialog::Accepted);
    });
    open->trigger();
    EXPECT_EQ(opened, 1);

    break_database(env);
    open->trigger();
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(dialogs::testing::shown().size(), 1u);
    EXPECT_EQ(dialogs::testing::shown()[0].title, QStringLiteral("Error"));
}

// The browser draws a report laid out on a worker thread; it must look exactly
// as the same HTML given to a browser the ordinary way.
TEST(ReportView, ShowsWhatAPlainBrowserShows) {
    const QString previous_sheet = qApp->styleSheet();
    qApp->setStyleSheet(STYLESHEET);
    Rows rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back(monthly_row(QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("Patient & %1").arg(i),
                                   QStringLiteral("Scaling, polishing and a longer note %1").arg(i), 500 * i,
                                   250 * i, i % 2 ? QStringLiteral("UPI") : QStringLiteral("Cash")));
    const QString html = ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, QStringLiteral("Dr. K"));

    QTextBrowser plain;
    QTextBrowser ours;
    for (QTextBrowser* b : {&plain, &ours}) {
        b->resize(700, 420);
        b->show();
    }
    plain.setHtml(html);
    report_view::show_html(&ours, html);
    const auto same = [&](const char* when) {
        ASSERT_TRUE(report_view::wait_until_current(&ours)) << when;
        QApplication::processEvents();
        EXPECT_EQ(plain.verticalScrollBar()->maximum(), ours.verticalScrollBar()->maximum()) << when;
        EXPECT_EQ(plain.viewport()->size(), ours.viewport()->size()) << when;
        EXPECT_TRUE(plain.viewport()->grab().toImage() == ours.viewport()->grab().toImage()) << when;
    };
    same("top");
    EXPECT_EQ(plain.toHtml(), ours.toHtml());
    for (QTextBrowser* b : {&plain, &ours}) b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum() / 2);
    same("scrolled");
    for (QTextBrowser* b : {&plain, &ours}) b->selectAll();
    same("selected");
    for (QTextBrowser* b : {&plain, &ours}) b->resize(480, 300);
    same("narrower");

    const QString few = ReportDialog::_render_daily(QStringLiteral("01-01-2024"), {});
    plain.setHtml(few);
    report_view::show_html(&ours, few);
    same("short");
    qApp->setStyleSheet(previous_sheet);
}
