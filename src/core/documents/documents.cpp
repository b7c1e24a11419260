/*
 * Builds the prescription, the two kinds of receipt and the treatment estimate as HTML, and the
 * names of their PDF files. The builders work only on what they are passed: rows, lines, balances
 * and dates come from the caller. Each one puts the style block and letterhead first, then its own
 * tables, and returns the signature part separately as the footer, which Document::whole() joins
 * on again. Text from rows, settings and lines is escaped by _esc or esc_lines before it joins the
 * markup, so helpers with an html parameter expect text that is already escaped.
 */
#include "core/documents/documents.h"

#include "core/dates.h"
#include "core/money/indian_money.h"
#include "core/money/total.h"
#include "core/reports/report_html.h"
#include "core/text.h"

#include <QStringList>
#include <algorithm>

namespace documents {
namespace {

using report_html::_esc;

const QString RUPEE = QStringLiteral("\u20B9 ");
const QString DASH = QStringLiteral(" \u2014 ");

// Every body starts with this block. The footer does not repeat it, so signature markup has to
// rely on inline styles and attributes.
const QString DOC_CSS = QStringLiteral(
    "<style>\n"
    "body { font-family: Arial, sans-serif; font-size: 11pt; color: #000; }\n"
    ".clinic { font-size: 20pt; font-weight: bold; color: #1f3f7a; }\n"
    ".doctor { font-size: 12pt; font-weight: bold; }\n"
    ".small { font-size: 10pt; color: #333; }\n"
    ".title { font-size: 15pt; font-weight: bold; }\n"
    ".rx { font-size: 22pt; font-weight: bold; }\n"
    ".grid th { background: #dce6f1; text-align: left; padding: 4px 6px; border-bottom: 1px solid #7f9db9; "
    "}\n"
    ".grid td { padding: 4px 6px; border-bottom: 1px solid #d0d8e8; }\n"
    "</style>\n");

// Stored free text for HTML: escaped, its line breaks kept.
QString esc_lines(const QString& text) {
    // Escaping comes first; done after the replacements it would turn the <br> tags themselves
    // into visible text.
    QString out = _esc(text.trimmed());
    // The pair goes before the lone carriage return, otherwise one "\r\n" would end up as two line
    // breaks.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

// Both values go into a single arg() call, so a clinic name that contains "%2" is printed as it is
// and not taken for a placeholder.
QString centred(const QString& cls, const QString& html) {
    return QStringLiteral("<p align=\"center\" class=\"%1\" style=\"margin: 0;\">%2</p>\n").arg(cls, html);
}

// A blank field leaves out its whole paragraph, so no gap appears, while the rule below is drawn
// even when every field is blank.
QString letterhead(const Letterhead& head) {
    QString html;
    if (!head.clinic_name.trimmed().isEmpty())
        html += centred(QStringLiteral("clinic"), esc_lines(head.clinic_name));
    if (!head.doctor_name.trimmed().isEmpty())
        html += centred(QStringLiteral("doctor"), esc_lines(head.doctor_name));
    if (!head.qualification.trimmed().isEmpty())
        html += centred(QStringLiteral("small"), esc_lines(head.qualification));
    if (!head.reg_no.trimmed().isEmpty())
        html += centred(QStringLiteral("small"), QStringLiteral("Reg. No. ") + _esc(head.reg_no.trimmed()));
    if (!head.address.trimmed().isEmpty()) html += centred(QStringLiteral("small"), esc_lines(head.address));
    if (!head.contact.trimmed().isEmpty())
        html += centred(QStringLiteral("small"), QStringLiteral("Ph: ") + _esc(head.contact.trimmed()));
    html += QStringLiteral("<hr>\n");
    return html;
}

// A line to sign on with a caption centred under it, the block at the left or right.
QString signature_line(const char* align, const QString& caption_html) {
    // The caption is appended after arg() has run, so percent signs in a doctor's name are left
    // alone.
    return QStringLiteral(
               "<table align=\"%1\" cellspacing=\"0\" cellpadding=\"0\"><tr><td align=\"center\" "
               "style=\"padding: 0 8px;\">______________________________<br>")
               .arg(QLatin1String(align)) +
           caption_html + QStringLiteral("</td></tr></table>\n");
}

// With no doctor's name the line to sign on is still printed, with nothing under it.
QString signature(const Letterhead& head) {
    return signature_line("right", esc_lines(head.doctor_name));
}

QString label(const QString& name, const QString& value_html) {
    return QStringLiteral("<b>") + name + QStringLiteral("</b> ") + value_html;
}

QString opd_of(const Row& patient) {
    return patient.text(QStringLiteral("opd_no")).trimmed();
}

// Accepts ASCII digits only. "5" passes; "5-7", "1.5" and digits of other scripts do not, and
// line_parts then prints them as typed without adding "days".
bool is_days_number(const QString& days) {
    const QString t = days.trimmed();
    if (t.isEmpty()) return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Name and date, then age and sex and the OPD number, as the prescription and the estimate head them.
QString patient_block(const Row& patient, const QString& date, const QDate& today) {
    // The date arrives ready for display, while today serves only to work out the age. A
    // prescription for an earlier visit therefore shows that visit's date beside the patient's
    // present age.
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">\n<tr><td>");
    html += label(QStringLiteral("Name:"), _esc(patient.text(QStringLiteral("name"))));
    html += QStringLiteral("</td><td align=\"right\">");
    html += label(QStringLiteral("Date:"), _esc(date));
    html += QStringLiteral("</td></tr>\n<tr><td>");
    html += label(QStringLiteral("Age/Sex:"), _esc(age_sex(patient, today)));
    html += QStringLiteral("</td><td align=\"right\">");
    html += label(QStringLiteral("OPD:"), _esc(opd_of(patient)));
    html += QStringLiteral("</td></tr>\n</table>\n");
    return html;
}

// Empty parts are skipped so that no double space is left. Kind "Receipt" with OPD number "A/12"
// and no date gives "Receipt A-12.pdf".
QString file_name_of(const QString& kind, const Row& patient, const QString& date) {
    QStringList parts{kind};
    const QString opd = opd_of(patient);
    if (!opd.isEmpty()) parts << opd;
    if (!date.isEmpty()) parts << date;
    QString name = parts.join(QLatin1Char(' '));
    // An imported OPD number or date may hold characters no file name can.
    for (QChar& c : name) {
        // Replaces control characters and the nine characters Windows forbids in file names. The
        // slash matters on other platforms too, where it would be read as a folder.
        if (c < QLatin1Char(' ') || QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('-');
    }
    return name + QStringLiteral(".pdf");
}

// The parts of a prescription line as printed, empty ones left out.
QStringList line_parts(const PrescriptionLine& line) {
    // Both the plain and the HTML form of a line are built from these parts, so they keep the same
    // wording. Dosage "500 mg", no frequency and days "5" give "500 mg" and "5 days" after the
    // medicine; days "1" gives "1 day". A digit string too long for 64 bits converts to 0 and so
    // takes the plural.
    const PrescriptionLine t = line.trimmed();
    QStringList parts;
    for (const QString& part : {t.medicine, t.dosage, t.frequency})
        if (!part.isEmpty()) parts << part;
    if (is_days_number(t.days))
        parts << t.days + (t.days.toLongLong() == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
    else if (!t.days.isEmpty())
        parts << t.days;
    return parts;
}

// A prescription line for HTML, its parts in their columns' order whatever
// script they are written in: the line runs left to right, and left-to-right
// marks around each dash keep a part written right to left (Arabic, Urdu)
// from carrying its neighbours across.
QString line_html(const PrescriptionLine& line) {
    const QString mark = QStringLiteral("\u200E");
    QStringList parts;
    for (const QString& part : line_parts(line)) parts << _esc(part);
    // The mark at the very start is the line's first strongly directional character, so the line
    // keeps its left-to-right direction even when the medicine's name is in Arabic.
    return mark + parts.join(mark + DASH + mark) + mark;
}

// A receipt's opening: the letterhead, the title, its number (HTML, with
// what follows it) and date, and whom it was received from.
QString receipt_opening(const Letterhead& head, const QString& number_html, const QString& date_html,
                        const Row& patient) {
    // The number comes as HTML because a corrected receipt adds a second line to it; the date and
    // the patient's name are the other values that vary here.
    QString html = DOC_CSS + letterhead(head);
    html +=
        QStringLiteral("<p align=\"center\" class=\"title\" style=\"margin: 4px 0 8px 0;\">Receipt</p>\n");
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">\n<tr><td>");
    html += label(QStringLiteral("Receipt No:"), number_html);
    // Aligned to the top so that the date stays level with the number when a correction line makes
    // the cell taller.
    html += QStringLiteral("</td><td align=\"right\" valign=\"top\">");
    html += label(QStringLiteral("Date:"), date_html);
    html += QStringLiteral("</td></tr>\n</table>\n");
    html += QStringLiteral("<p>") +
            label(QStringLiteral("Received from:"), _esc(patient.text(QStringLiteral("name"))));
    const QString opd = opd_of(patient);
    if (!opd.isEmpty()) html += QStringLiteral(" (OPD ") + _esc(opd) + QLatin1Char(')');
    html += QStringLiteral("</p>\n");
    return html;
}

// A receipt's close: the amount received in figures and words, then the
// balance due or the advance.
QString receipt_amounts(const money::Total& paid, qint64 balance) {
    // The balance is the caller's figure and is not worked out from the payment shown. With 500
    // the receipt adds "Balance due: ₹ 500", with -500 it adds "Advance: ₹ 500", and with 0 it
    // adds neither. The advance relies on grouped() putting a one-character minus sign first.
    QString html = QStringLiteral("<p style=\"margin-top: 12px;\"><b>Amount received: ") + RUPEE +
                   indian_money::grouped(paid) + QStringLiteral("</b><br><i>") +
                   indian_money::in_words(paid) + QStringLiteral("</i></p>\n");
    if (balance > 0)
        html += QStringLiteral("<p>Balance due: ") + RUPEE + indian_money::grouped(balance) +
                QStringLiteral("</p>\n");
    // The sign dropped from the text, so that the smallest amount has an advance too.
    if (balance < 0)
        html += QStringLiteral("<p>Advance: ") + RUPEE + indian_money::grouped(balance).mid(1) +
                QStringLiteral("</p>\n");
    return html;
}

}  // namespace

// The body must come first because it carries the style block.
QString Document::whole() const {
    return body + QStringLiteral("<br>\n") + footer;
}

QString line_text(const PrescriptionLine& line) {
    return line_parts(line).join(DASH);
}

QString display_date(const QString& stored) {
    // Ten characters are enough for a full date and cut off a time of day: "2000-01-31 10:30"
    // becomes "31-01-2000". Text in none of the three forms is shown as its first ten characters.
    // The result is not escaped; callers that put it into HTML do that.
    const QString head = text::first_chars(stored.trimmed(), 10);
    if (head.isEmpty()) return {};
    if (const auto d = dates::read_ymd(head)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy(head)) return dates::to_dmy(*d);
    if (const auto d = dates::read_dmy_slash(head)) return dates::to_dmy(*d);
    return head;
}

QString age_sex(const Row& patient, const QDate& today) {
    QStringList parts;
    // Gives "34 / F", or just one of the two when the other is missing. A birth date that cannot
    // be read drops the age, and one that lies after today gives a negative age.
    if (const auto dob = dates::read_ymd(text::first_chars(patient.text(QStringLiteral("dob")), 10)))
        parts << QString::number(dates::age_years(*dob, today));
    const QString sex = patient.text(QStringLiteral("sex")).trimmed();
    if (!sex.isEmpty()) parts << sex;
    return parts.join(QStringLiteral(" / "));
}

Document prescription(const Letterhead& head, const Row& patient, const Row& visit,
                      const PrescriptionLines& lines, const QDate& today, const QString& allergies,
                      const QString& conditions) {
    QString html;
    // The reserved size is a guess that saves regrowing the string; longer text still fits.
    html.reserve(4096 + static_cast<qsizetype>(lines.size()) * 160);
    html += DOC_CSS;
    html += letterhead(head);
    html += patient_block(patient, display_date(visit.text(QStringLiteral("work_date"))), today);
    // Blank allergies or conditions print no row at all, so a caller leaves the conditions off by
    // passing blank text.
    if (!allergies.trimmed().isEmpty())
        html += QStringLiteral("<p style=\"margin: 2px 0 0 0;\">") +
                label(QStringLiteral("Allergies:"), _esc(allergies.trimmed())) + QStringLiteral("</p>\n");
    if (!conditions.trimmed().isEmpty())
        html += QStringLiteral("<p style=\"margin: 2px 0 0 0;\">") +
                label(QStringLiteral("Conditions:"), _esc(conditions.trimmed())) + QStringLiteral("</p>\n");

    const QString notes = visit.text(QStringLiteral("notes"));
    // Tested after trimming, so notes made of spaces alone do not leave a heading with nothing
    // below it.
    if (!notes.trimmed().isEmpty())
        html += QStringLiteral("<p style=\"margin-top: 10px;\"><b>Diagnosis / Treatment:</b><br>") +
                esc_lines(notes) + QStringLiteral("</p>\n");

    html += QStringLiteral("<p class=\"rx\" style=\"margin-top: 10px; margin-bottom: 4px;\">\u211E</p>\n");
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" style=\"margin-left: 12px;\">\n");
    int number = 0;
    // The number goes up only for printed lines: a blank one between two medicines still gives 1
    // and 2.
    for (const PrescriptionLine& line : lines) {
        if (line.blank()) continue;
        html += QStringLiteral("<tr><td align=\"right\">%1.</td><td>").arg(++number);
        html += line_html(line) + QStringLiteral("</td></tr>\n");
    }
    html += QStringLiteral("</table>\n");
    return {html, signature(head)};
}

Document receipt(const Letterhead& head, const Row& patient, const Row& visit, qint64 balance,
                 const std::optional<QDate>& corrected_on) {
    const qint64 fees = visit.integer(QStringLiteral("fees"));
    const qint64 paid = visit.integer(QStringLiteral("paid"));
    QString html;
    html.reserve(4096);
    // A one-visit receipt is numbered by the visit's id. It is made from an integer, so it needs
    // no escaping before the correction line is added as markup.
    QString number = QString::number(visit.integer(QStringLiteral("id")));
    if (corrected_on) number += QStringLiteral("<br>Corrected on ") + dates::to_dmy(*corrected_on);
    html +=
        receipt_opening(head, number, _esc(display_date(visit.text(QStringLiteral("work_date")))), patient);

    html += QStringLiteral(
        "<table class=\"grid\" width=\"100%\" cellspacing=\"0\">\n<tr><th>Treatment</th>"
        "<th align=\"right\" width=\"18%\">Fees</th><th align=\"right\" width=\"18%\">Paid</th>"
        "<th width=\"16%\">Mode</th></tr>\n<tr><td>");
    html += esc_lines(visit.text(QStringLiteral("notes")));
    html += QStringLiteral("</td><td align=\"right\">") + indian_money::grouped(fees);
    html += QStringLiteral("</td><td align=\"right\">") + indian_money::grouped(paid);
    html += QStringLiteral("</td><td>") + _esc(visit.text(QStringLiteral("payment_mode")));
    html += QStringLiteral("</td></tr>\n</table>\n");

    html += receipt_amounts(money::Total(paid), balance);
    return {html, signature(head)};
}

Document receipt_of_visits(const Letterhead& head, const Row& patient, const std::vector<Row>& visits,
                           const QString& number, const QDate& today, qint64 balance) {
    QString html;
    html.reserve(4096 + static_cast<qsizetype>(visits.size()) * 240);
    // The number is passed in as text and so is escaped here. The heading carries today's date,
    // since each visit has its own date in the table.
    html += receipt_opening(head, _esc(number), dates::to_dmy(today), patient);

    html += QStringLiteral(
        "<table class=\"grid\" width=\"100%\" cellspacing=\"0\">\n<tr><th width=\"16%\">Date</th>"
        "<th>Treatment</th><th align=\"right\" width=\"15%\">Fees</th><th align=\"right\" width=\"15%\">Paid"
        "</th><th width=\"12%\">Mode</th></tr>\n");
    money::Total fees;
    money::Total paid;
    // Visits are printed in the order given. Fees of 500 and 300 with payments of 500 and 100 give
    // a total row of 800 and 600, and 600 as the amount received.
    for (const Row& visit : visits) {
        const qint64 f = visit.integer(QStringLiteral("fees"));
        const qint64 p = visit.integer(QStringLiteral("paid"));
        fees += f;
        paid += p;
        html += QStringLiteral("<tr><td>") + _esc(display_date(visit.text(QStringLiteral("work_date")))) +
                QStringLiteral("</td><td>") + esc_lines(visit.text(QStringLiteral("notes"))) +
                QStringLiteral("</td><td align=\"right\">") + indian_money::grouped(f) +
                QStringLiteral("</td><td align=\"right\">") + indian_money::grouped(p) +
                QStringLiteral("</td><td>") + _esc(visit.text(QStringLiteral("payment_mode"))) +
                QStringLiteral("</td></tr>\n");
    }
    // The row needs five cells to match the headings; the ones under Date and Mode stay empty or
    // hold the label.
    html += QStringLiteral("<tr><td></td><td align=\"right\"><b>Total</b></td><td align=\"right\"><b>") +
            indian_money::grouped(fees) + QStringLiteral("</b></td><td align=\"right\"><b>") +
            indian_money::grouped(paid) + QStringLiteral("</b></td><td></td></tr>\n</table>\n");

    html += receipt_amounts(paid, balance);
    return {html, signature(head)};
}

Document estimate(const Letterhead& head, const Row& patient, const std::vector<EstimateLine>& lines,
                  int valid_days, const QDate& today) {
    // The caller's list is const, so a copy is sorted. The sort is stable to keep the plan's order
    // within a stage: a stage 2 line, a stage 1 line and another stage 2 line come out as 1, 2, 2,
    // with the two stage 2 lines in their old order.
    std::vector<EstimateLine> by_stage = lines;
    std::stable_sort(by_stage.begin(), by_stage.end(),
                     [](const EstimateLine& a, const EstimateLine& b) { return a.stage < b.stage; });
    // Once sorted, the first and last stage differ exactly when there is more than one. The empty
    // test must come first because front() needs an element.
    const bool stages = !by_stage.empty() && by_stage.front().stage != by_stage.back().stage;

    QString html;
    html.reserve(4096 + static_cast<qsizetype>(by_stage.size()) * 200);
    html += DOC_CSS;
    html += letterhead(head);
    html += QStringLiteral(
        "<p align=\"center\" class=\"title\" style=\"margin: 4px 0 8px 0;\">Treatment Estimate</p>\n");
    html += patient_block(patient, dates::to_dmy(today), today);
    html += QStringLiteral(
        "<table class=\"grid\" width=\"100%\" cellspacing=\"0\" style=\"margin-top: 10px;\">\n"
        "<tr><th width=\"20%\">Tooth</th><th>Procedure</th><th align=\"right\" width=\"22%\">Estimate "
        "(\u20B9)</th></tr>\n");
    money::Total total;
    money::Total subtotal;
    for (std::size_t i = 0; i < by_stage.size(); ++i) {
        const EstimateLine& line = by_stage[i];
        // A new stage shows as a difference from the line before, which works only on the sorted
        // list. The heading appears even when there is a single stage; the subtotal does not.
        if (i == 0 || by_stage[i - 1].stage != line.stage)
            html += QStringLiteral("<tr><td colspan=\"3\"><b>Stage %1</b></td></tr>\n").arg(line.stage);
        QString tooth = _esc(line.tooth);
        if (!line.surfaces.isEmpty()) tooth += QStringLiteral(" (") + _esc(line.surfaces) + QLatin1Char(')');
        html += QStringLiteral("<tr><td>") + tooth + QStringLiteral("</td><td>") + esc_lines(line.procedure) +
                QStringLiteral("</td><td align=\"right\">") + indian_money::grouped(line.estimate) +
                QStringLiteral("</td></tr>\n");
        total += line.estimate;
        subtotal += line.estimate;
        // Closes a stage at its last line. The end test comes first so that the next element is
        // not read past the end. Lines of 1000 and 500 in stage 1 and 2000 in stage 2 give
        // subtotals of 1500 and 2000 and a total of 3500.
        if (stages && (i + 1 == by_stage.size() || by_stage[i + 1].stage != line.stage)) {
            html += QStringLiteral(
                        "<tr><td></td><td align=\"right\"><i>Stage %1 subtotal</i></td>"
                        "<td align=\"right\"><i>%2</i></td></tr>\n")
                        .arg(line.stage)
                        .arg(indian_money::grouped(subtotal));
            // Without this reset the next stage's subtotal would include the amounts of the stages
            // before it.
            subtotal = money::Total();
        }
    }
    html += QStringLiteral("</table>\n");
    // An estimate without lines still prints the table headings and this total, which is then
    // zero.
    html += QStringLiteral("<p style=\"margin-top: 12px;\"><b>Total Estimate: ") + RUPEE +
            indian_money::grouped(total) + QStringLiteral("</b><br><i>") + indian_money::in_words(total) +
            QStringLiteral("</i></p>\n");
    html += QStringLiteral("<p>This estimate is valid for %1 %2.</p>\n")
                .arg(valid_days)
                .arg(valid_days == 1 ? QStringLiteral("day") : QStringLiteral("days"));

    // The estimate is signed by both sides, so its footer has two fixed captions instead of the
    // doctor's name that signature() prints.
    const QString footer =
        QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>") +
        signature_line("left", QStringLiteral("Patient's signature")) + QStringLiteral("</td><td>") +
        signature_line("right", QStringLiteral("Doctor's signature")) +
        QStringLiteral("</td></tr></table>\n");
    return {html, footer};
}

// Uses the visit's date, not the day of printing. If that date could not be read, file_name_of
// replaces the characters in it that a file name cannot hold.
QString file_name(const QString& kind, const Row& patient, const Row& visit) {
    return file_name_of(kind, patient, display_date(visit.text(QStringLiteral("work_date"))));
}

// For a document that belongs to a day and not to a single visit.
QString file_name(const QString& kind, const Row& patient, const QDate& day) {
    return file_name_of(kind, patient, dates::to_dmy(day));
}

}  // namespace documents
