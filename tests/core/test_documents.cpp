// The prescription and receipt: amounts, line texts, letterhead, escaping,
// the stored lines of a visit and the settings the documents read.
#include "core/config.h"
#include "core/documents/document_settings.h"
#include "core/documents/documents.h"
#include "core/documents/prescriptions.h"
#include "core/money/indian_money.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside PrescriptionLine. With it, a failed comparison of lines shows the four texts
// instead of raw bytes.
static void PrintTo(const PrescriptionLine& l, std::ostream* os) {
    *os << "{" << l.medicine.toStdString() << "|" << l.dosage.toStdString() << "|"
        << l.frequency.toStdString() << "|" << l.days.toStdString() << "}";
}

namespace {

// The text a reader sees: tags dropped, line breaks and cells as spaces, entities read.
QString seen(const QString& html) {
    QString t = html;
    // The style block has to go before the tags do. The tag pattern below would strip only the
    // style tags and leave the CSS rules standing as visible text. The dot must match line breaks
    // too, because a style block may span several lines.
    t.remove(QRegularExpression(QStringLiteral("<style>.*</style>"),
                                QRegularExpression::DotMatchesEverythingOption));
    // Each tag becomes a space rather than nothing, so that neighbouring cells do not run together
    // as in "1,500Cash". This must happen before the entities are read: a stored "&lt;hives&gt;"
    // turned into "<hives>" first would be taken for a tag and vanish.
    t.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The ampersand is read last. Done first, it would turn "&amp;lt;" into "&lt;" and then into
    // "<", hiding a text that was escaped twice.
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    t.remove(QChar(0x200E));  // a mark of direction shows nothing
    // Runs of white space shrink to one space and the ends are trimmed. The expected texts below
    // rely on this, as do the startsWith and endsWith checks.
    return t.simplified();
}

Row make_row(std::initializer_list<std::pair<const char*, QVariant>> items) {
    // The row is built by hand with the column names the documents look up, so these tests need no
    // database. Columns stay in the order given.
    Row r;
    for (const auto& [k, v] : items) r.append(QString::fromLatin1(k), v);
    return r;
}

// A fixed day keeps the printed ages independent of the clock. From the default birth date
// 1990-03-05 it is 12507 days, and 12507 / 365 rounds down to 34.
const QDate today(2024, 6, 1);

// The date of birth and the OPD number are variants so that a test can pass a null one, as a
// patient without these details would have.
Row patient(const QString& name = QStringLiteral("Asha Rao"),
            const QVariant& dob = QStringLiteral("1990-03-05"), const QString& sex = QStringLiteral("Female"),
            const QVariant& opd = QStringLiteral("0007")) {
    return make_row({{"id", qint64(7)}, {"opd_no", opd}, {"name", name}, {"dob", dob}, {"sex", sex}});
}

// The visit's id 42 comes back as the receipt number. Its date, 20 May 2024, differs on purpose
// from the day passed as today, so a document that printed the wrong one of the two would fail.
Row visit(const QString& notes = QStringLiteral("Extraction 36"), qint64 fees = 1500, qint64 paid = 1000,
          const QString& mode = QStringLiteral("UPI")) {
    return make_row({{"id", qint64(42)},
                     {"patient_id", qint64(7)},
                     {"work_date", QStringLiteral("2024-05-20")},
                     {"work_time", QStringLiteral("10:30")},
                     {"notes", notes},
                     {"fees", fees},
                     {"paid", paid},
                     {"payment_mode", mode}});
}

documents::Letterhead full_head() {
    // Every field of the letterhead used in these tests is filled here. The line break inside the
    // address must end up as a break in the HTML or as white space, since the expected text reads
    // "12 MG Road Bengaluru".
    return {.clinic_name = QStringLiteral("Smile Dental Clinic"),
            .doctor_name = QStringLiteral("Dr. Niran Kodali"),
            .qualification = QStringLiteral("BDS, MDS"),
            .reg_no = QStringLiteral("A-12345"),
            .address = QStringLiteral("12 MG Road\nBengaluru"),
            .contact = QStringLiteral("98450 12345")};
}

}  // namespace

// Indian grouping takes the last three digits together and the rest in pairs, so 1234567 becomes
// 12,34,567. The sign stands outside the groups: -1000 gives "-1,000". The smallest qint64 is
// included because its magnitude, one more than the largest value, does not fit in a qint64 and
// cannot be had by plain negation.
TEST(IndianMoney, IndianGroupingTable) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {99999, "99,999"},
        {100000, "1,00,000"},
        {1234567, "12,34,567"},
        {123456789, "12,34,56,789"},
        {-1, "-1"},
        {-1000, "-1,000"},
        {-1234567, "-12,34,567"},
        {std::numeric_limits<qint64>::max(), "92,23,37,20,36,85,47,75,807"},
        {std::numeric_limits<qint64>::min(), "-92,23,37,20,36,85,47,75,808"},
    };
    for (const auto& [amount, expected] : cases)
        EXPECT_EQ(indian_money::grouped(amount), QString::fromLatin1(expected)) << amount;
}

// Words are formed from crore, lakh, thousand and hundred, leaving out the empty parts. Above a
// crore the count of crores is itself put into words: 1000000000000 is 100000 crore, hence "One
// Lakh Crore". The largest qint64 needs this twice, as 92,233 crore 72,03,685 crore and 47,75,807,
// which is why "Crore" occurs two times in its text.
TEST(IndianMoney, AmountInWordsTable) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "Rupees Zero Only"},
        {1, "Rupees One Only"},
        {15, "Rupees Fifteen Only"},
        {20, "Rupees Twenty Only"},
        {45, "Rupees Forty-Five Only"},
        {100, "Rupees One Hundred Only"},
        {101, "Rupees One Hundred One Only"},
        {999, "Rupees Nine Hundred Ninety-Nine Only"},
        {1000, "Rupees One Thousand Only"},
        {100000, "Rupees One Lakh Only"},
        {123456, "Rupees One Lakh Twenty-Three Thousand Four Hundred Fifty-Six Only"},
        {10000000, "Rupees One Crore Only"},
        {123456789, "Rupees Twelve Crore Thirty-Four Lakh Fifty-Six Thousand Seven Hundred Eighty-Nine Only"},
        {1000000000000, "Rupees One Lakh Crore Only"},
        {-250, "Rupees Minus Two Hundred Fifty Only"},
        {std::numeric_limits<qint64>::max(),
         "Rupees Ninety-Two Thousand Two Hundred Thirty-Three Crore Seventy-Two Lakh Three Thousand Six "
         "Hundred "
         "Eighty-Five Crore Forty-Seven Lakh Seventy-Five Thousand Eight Hundred Seven Only"},
        {std::numeric_limits<qint64>::min(),
         "Rupees Minus Ninety-Two Thousand Two Hundred Thirty-Three Crore Seventy-Two Lakh Three Thousand "
         "Six "
         "Hundred Eighty-Five Crore Forty-Seven Lakh Seventy-Five Thousand Eight Hundred Eight Only"},
    };
    for (const auto& [amount, expected] : cases)
        EXPECT_EQ(indian_money::in_words(amount), QString::fromLatin1(expected)) << amount;
}

TEST(IndianMoney, TotalsBeyondSixtyFourBits) {
    const auto total_of = [](std::initializer_list<qint64> amounts) {
        // A fresh Total must start at zero: the case without amounts adds nothing and still
        // expects "0".
        money::Total total;
        // The amounts are added one by one into the Total. Adding them as qint64 first would
        // overflow, since 5'000'000'000'000'000'000 twice is 10^19 and a qint64 ends near 9.22 *
        // 10^18.
        for (const qint64 a : amounts) total += a;
        return total;
    };
    // The sum 10^19 is 10^12 crore, and 10^12 is itself one lakh crore, which gives "One Lakh
    // Crore Crore". The fourth case adds 1234567 to it to show that the low digits survive beyond
    // 64 bits.
    const struct {
        money::Total total;
        const char* grouped;
        const char* words;
    } cases[] = {
        {total_of({}), "0", "Rupees Zero Only"},
        {total_of({123456, 789}), "1,24,245",
         "Rupees One Lakh Twenty-Four Thousand Two Hundred Forty-Five Only"},
        {total_of({5'000'000'000'000'000'000, 5'000'000'000'000'000'000}), "1,00,00,00,00,00,00,00,00,000",
         "Rupees One Lakh Crore Crore Only"},
        {total_of({5'000'000'000'000'000'000, 5'000'000'000'001'234'567}), "1,00,00,00,00,00,00,12,34,567",
         "Rupees One Lakh Crore Crore Twelve Lakh Thirty-Four Thousand Five Hundred Sixty-Seven Only"},
        {total_of({-5'000'000'000'000'000'000, -5'000'000'000'000'000'000}), "-1,00,00,00,00,00,00,00,00,000",
         "Rupees Minus One Lakh Crore Crore Only"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(indian_money::grouped(c.total), QString::fromLatin1(c.grouped));
        EXPECT_EQ(indian_money::in_words(c.total), QString::fromLatin1(c.words));
    }
}

// Parts are trimmed, blank ones are dropped and the rest are joined with a dash, so no dash is
// left over at either end. The word "days" is added only to a whole number, and 1 gets "day": " 14
// " gives "14 days", while "2.5" and "when needed" are printed as they stand.
TEST(Documents, LineTextLeavesEmptyPartsOut) {
    const std::pair<PrescriptionLine, const char*> cases[] = {
        {{"Amoxicillin 500 mg", "1 tab", "TDS", "5"}, "Amoxicillin 500 mg — 1 tab — TDS — 5 days"},
        {{"Amoxicillin", "", "TDS", "5"}, "Amoxicillin — TDS — 5 days"},
        {{"Amoxicillin", "1 tab", "", ""}, "Amoxicillin — 1 tab"},
        {{"", "", "", "3"}, "3 days"},
        {{"Paracetamol", "", "SOS", "1"}, "Paracetamol — SOS — 1 day"},
        {{" Chlorhexidine mouthwash ", "  ", " twice daily ", " 14 "},
         "Chlorhexidine mouthwash — twice daily — 14 days"},
        {{"Paracetamol", "650 mg", "SOS", "when needed"}, "Paracetamol — 650 mg — SOS — when needed"},
        {{"Paracetamol", "", "", "2.5"}, "Paracetamol — 2.5"},
        {{"", "", "", ""}, ""},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(documents::line_text(line), QString::fromUtf8(expected));
}

TEST(Documents, LetterheadLeavesMissingSettingsOut) {
    // No medicines are passed, as only the beginning of the text matters here. The labels "Reg.
    // No." and "Ph:" are added by the document and are not part of the settings.
    const QString full = seen(documents::prescription(full_head(), patient(), visit(), {}, today).body);
    EXPECT_TRUE(
        full.startsWith(QStringLiteral("Smile Dental Clinic Dr. Niran Kodali BDS, MDS Reg. No. A-12345 12 MG "
                                       "Road Bengaluru Ph: 98450 12345")))
        << full.toStdString();

    // Fields that are not named in the initialiser stay empty, which stands for settings the
    // clinic has not filled in.
    const documents::Letterhead bare{.clinic_name = QStringLiteral("Smile Dental Clinic")};
    for (const QString& html : {documents::prescription(bare, patient(), visit(), {}, today).body,
                                documents::receipt(bare, patient(), visit(), 0).body}) {
        const QString text = seen(html);
        // The text after the clinic name shows which document it is: the prescription goes on with
        // "Name:" and the receipt with its title. Nothing may stand between, so even a stray
        // separator from an absent setting would fail.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Smile Dental Clinic Name:")) ||
                    text.startsWith(QStringLiteral("Smile Dental Clinic Receipt")))
            << text.toStdString();
        // A label without its value would be worse than no line at all, so the label has to
        // disappear together with an empty setting.
        EXPECT_FALSE(text.contains(QStringLiteral("Reg. No."))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Ph:"))) << text.toStdString();
    }
    // The signature carries the doctor's name under the line.
    EXPECT_TRUE(seen(documents::receipt(full_head(), patient(), visit(), 0).footer)
                    .endsWith(QStringLiteral("Dr. Niran Kodali")));
}

TEST(Documents, PrescriptionHasThePatientLineNotesAndNumberedLines) {
    // The middle line has only blank parts, one of them a space. It must be skipped without using
    // up a number, so Ibuprofen is number 2 and not 3.
    const PrescriptionLines lines{
        {"Amoxicillin", "500 mg", "TDS", "5"}, {"", " ", "", ""}, {"Ibuprofen", "400 mg", "BD", ""}};
    const QString text = seen(documents::prescription(full_head(), patient(), visit(), lines, today).body);
    // The date printed is the visit's, 20-05-2024, and not the day passed as today. Ibuprofen has
    // no days, so its text ends after "BD" without a dash.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Name: Asha Rao Date: 20-05-2024 Age/Sex: 34 / Female OPD: 0007 Diagnosis / Treatment: Extraction 36 "
        "\u211E 1. Amoxicillin \u2014 500 mg \u2014 TDS \u2014 5 days 2. Ibuprofen \u2014 400 mg \u2014 BD")))
        << text.toStdString();

    // No notes: no heading; no date of birth: the sex alone.
    const QString bare = seen(documents::prescription(full_head(), patient("Ravi", QVariant(), "Male"),
                                                      visit(QStringLiteral("  ")), lines, today)
                                  .body);
    // The notes passed here are two spaces, so notes made of white space have to count as none.
    EXPECT_FALSE(bare.contains(QStringLiteral("Diagnosis"))) << bare.toStdString();
    // With a null date of birth the slash between age and sex goes too, leaving the sex directly
    // after the label.
    EXPECT_TRUE(bare.contains(QStringLiteral("Age/Sex: Male OPD:"))) << bare.toStdString();
}

TEST(Documents, PrescriptionPrintsTheAllergiesUnderThePatientLine) {
    const QString text = seen(documents::prescription(full_head(), patient(), visit(), {}, today,
                                                      QStringLiteral("Penicillin (Rash <hives>), Latex"))
                                  .body);
    // The word "<hives>" can only be found here if the document escaped it. Left raw, it would
    // have been removed as a tag by seen(). The allergies stand between the patient line and the
    // diagnosis.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "OPD: 0007 Allergies: Penicillin (Rash <hives>), Latex Diagnosis / Treatment: Extraction 36")))
        << text.toStdString();
    // A text of only a space counts as no allergies, and then the heading must be absent as well.
    EXPECT_FALSE(
        seen(documents::prescription(full_head(), patient(), visit(), {}, today, QStringLiteral(" ")).body)
            .contains(QStringLiteral("Allergies")));
}

TEST(Documents, ReceiptShowsAmountsInIndianGroupingAndWords) {
    const QString text = seen(
        documents::receipt(full_head(), patient(), visit("Root canal", 1234567, 123456, "Cash"), 500).body);
    // The amount received is the paid 123456, not the fees. The balance is the caller's argument,
    // 500, and not fees less paid, which would be 1111111 here. The receipt therefore prints what
    // it is told and does no sum of its own for the balance.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Receipt Receipt No: 42 Date: 20-05-2024 Received from: Asha Rao (OPD 0007) Treatment Fees Paid Mode "
        "Root canal 12,34,567 1,23,456 Cash Amount received: \u20B9 1,23,456 Rupees One Lakh Twenty-Three "
        "Thousand Four Hundred Fifty-Six Only Balance due: \u20B9 500")))
        << text.toStdString();

    // A receipt with nothing to add: the OPD number is null, no money was charged or paid, the
    // mode is empty and the balance is zero.
    const QString settled =
        seen(documents::receipt(full_head(), patient("Ravi", QVariant(), "Male", QVariant()),
                                visit("Scaling", 0, 0, ""), 0)
                 .body);
    // The bracket with the OPD number is left out whole, so the name is followed directly by the
    // table's first heading.
    EXPECT_TRUE(settled.contains(QStringLiteral("Received from: Ravi Treatment"))) << settled.toStdString();
    // A zero balance prints neither a debt nor an advance, so the amount in words is the end of
    // the body.
    EXPECT_TRUE(settled.endsWith(QStringLiteral("Amount received: \u20B9 0 Rupees Zero Only")))
        << settled.toStdString();

    // An advance is no debt; a reprint after a correction of the money says when.
    struct Case {
        qint64 balance;
        // Without a date no correction is mentioned. The first case proves it by expecting "Date:"
        // directly after the receipt number.
        std::optional<QDate> corrected_on;
        const char* head;
        const char* tail;
    };
    // The sign of the balance chooses the label, and the figure after it has no minus: -500 reads
    // "Advance: ₹ 500". The smallest qint64 checks that the sign is dropped without overflow, and
    // a balance of 1 is the smallest debt. Each tail begins with "Only", the last word of the
    // amount received.
    const Case cases[] = {
        {-500, std::nullopt, "Receipt No: 42 Date:", "Only Advance: \u20B9 500"},
        {std::numeric_limits<qint64>::min(), QDate(2024, 6, 5),
         "Receipt No: 42 Corrected on 05-06-2024 Date:", "Only Advance: \u20B9 92,23,37,20,36,85,47,75,808"},
        {1, QDate(2025, 1, 31), "Receipt No: 42 Corrected on 31-01-2025 Date: 20-05-2024",
         "Only Balance due: \u20B9 1"},
    };
    for (const Case& c : cases) {
        const QString text =
            seen(documents::receipt(full_head(), patient(), visit(), c.balance, c.corrected_on).body);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.head))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.tail))) << text.toStdString();
        // This holds in both directions: a negative balance must show the word and a debt must
        // not, so the two labels cannot appear together.
        EXPECT_EQ(text.contains(QStringLiteral("Advance")), c.balance < 0);
    }
}

// Every text that comes from the settings or the database has to be escaped before it goes into
// the HTML. The sample values carry tags and ampersands so that a field put in raw shows up in the
// checks.
TEST(Documents, StoredTextIsEscaped) {
    documents::Letterhead head = full_head();
    head.clinic_name = QStringLiteral("Smile & <b>Co</b>");
    head.doctor_name = QStringLiteral("Dr. <i>X</i>");
    head.reg_no = QStringLiteral("<R&D>");
    head.contact = QStringLiteral("<98>");
    const Row p = patient(QStringLiteral("<script>A & B</script>"));
    const Row v = visit(QStringLiteral("<img src=x> & more"), 1, 1, QStringLiteral("<UPI>"));
    const PrescriptionLines lines{{"<b>Amox</b> & co", "<1>", "<TDS>", "<5>"}};
    for (const documents::Document& d :
         {documents::prescription(head, p, v, lines, today), documents::receipt(head, p, v, 0)}) {
        // The whole document is searched and not just the body, because the doctor's name is also
        // printed in the receipt's footer.
        const QString html = d.whole();
        // The fragments reach into the stored text, such as "<b>Co" instead of a bare "<b>", so
        // that bold tags of the document's own layout would not set off the check.
        for (const char* raw :
             {"<b>Co", "<i>X", "<script>", "<img", "<b>Amox", "<R&D>", "<98>", "<UPI>", "<1>"})
            EXPECT_FALSE(html.contains(QString::fromLatin1(raw))) << raw;
        // These must match exactly once-escaped text. Escaping twice would give
        // "&amp;lt;b&amp;gt;" and fail, though no raw tag would be left.
        EXPECT_TRUE(html.contains(QStringLiteral("Smile &amp; &lt;b&gt;Co&lt;/b&gt;")));
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;A &amp; B&lt;/script&gt;")));
    }
    // Medicines appear on the prescription and not on the receipt, so this is checked outside the
    // loop that both documents share.
    EXPECT_TRUE(documents::prescription(head, p, v, lines, today)
                    .body.contains(QStringLiteral("&lt;b&gt;Amox&lt;/b&gt; &amp; co")));
}

TEST(Documents, SuggestedFileNames) {
    EXPECT_EQ(documents::file_name(QStringLiteral("Prescription"), patient(), visit()),
              QStringLiteral("Prescription 0007 20-05-2024.pdf"));
    // A slash and a colon are not allowed in Windows file names, and a slash would also split the
    // name into folders. Both become hyphens, so "12/2020:A" turns into "12-2020-A".
    const Row odd =
        patient(QStringLiteral("X"), QVariant(), QStringLiteral("Male"), QStringLiteral("12/2020:A"));
    EXPECT_EQ(documents::file_name(QStringLiteral("Receipt"), odd, visit()),
              QStringLiteral("Receipt 12-2020-A 20-05-2024.pdf"));
    // With a null OPD number its space goes too, so no double space is left between the title and
    // the date.
    const Row no_opd = patient(QStringLiteral("X"), QVariant(), QStringLiteral("Male"), QVariant());
    EXPECT_EQ(documents::file_name(QStringLiteral("Receipt"), no_opd, visit()),
              QStringLiteral("Receipt 20-05-2024.pdf"));
}

TEST(Estimate, GroupsByStageAndGivesTheTotalInFiguresAndWords) {
    const documents::Letterhead head{.clinic_name = QStringLiteral("Smile Dental"),
                                     .doctor_name = QStringLiteral("Dr. Niran")};
    // The stage 2 line comes first on purpose. The estimate has to put stage 1 before it, while
    // the two lines of stage 1 keep the order given here. Only the filling has surfaces, which are
    // printed in brackets after the tooth as "36 (MO)".
    const std::vector<documents::EstimateLine> lines = {
        {.stage = 2, .tooth = "13\u201323", .procedure = "Fixed Bridge", .estimate = 112000},
        {.stage = 1, .tooth = "36", .surfaces = "MO", .procedure = "Composite & Filling", .estimate = 1500},
        {.stage = 1, .tooth = "46", .procedure = "Root Canal Treatment", .estimate = 6000},
    };
    const documents::Document doc =
        documents::estimate(head, patient(QStringLiteral("Asha <Rao>")), lines, 30, QDate(2024, 7, 15));
    const QString body = seen(doc.body);
    EXPECT_TRUE(body.contains(QStringLiteral("Name: Asha <Rao>"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Date: 15-07-2024"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Age/Sex: 34 / Female"))) << body.toStdString();
    // Subtotals are taken per stage: 1500 + 6000 = 7,500 for stage 1, and 1,12,000 for the single
    // bridge of stage 2.
    EXPECT_TRUE(
        body.contains(QStringLiteral("Stage 1 36 (MO) Composite & Filling 1,500 46 Root Canal Treatment "
                                     "6,000 Stage 1 subtotal 7,500 Stage 2 13\u201323 Fixed Bridge "
                                     "1,12,000 Stage 2 subtotal 1,12,000")))
        << body.toStdString();
    // The total covers both stages: 7500 + 112000 = 119500, grouped as 1,19,500 and repeated in
    // words.
    EXPECT_TRUE(
        body.contains(QStringLiteral("Total Estimate: \u20B9 1,19,500 Rupees One Lakh Nineteen Thousand Five "
                                     "Hundred Only")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("This estimate is valid for 30 days."))) << body.toStdString();
    // This looks at the HTML itself, since seen() turns the entities back and shows the name with
    // its angle brackets.
    EXPECT_FALSE(doc.body.contains(QStringLiteral("Asha <Rao>")));
    // The footer is compared whole, so anything added to it besides the two signature lines and
    // their captions fails here.
    EXPECT_EQ(seen(doc.footer), QStringLiteral("______________________________ Patient's signature "
                                               "______________________________ Doctor's signature"));

    // One stage needs no subtotal; one day is a day.
    const QString single = seen(
        documents::estimate(head, patient(QStringLiteral("Asha <Rao>")), {lines[1]}, 1, QDate(2024, 7, 15))
            .body);
    EXPECT_FALSE(single.contains(QStringLiteral("subtotal")));
    EXPECT_TRUE(single.contains(QStringLiteral("valid for 1 day."))) << single.toStdString();
    // An estimate belongs to no visit, so its file name takes a date directly in place of a visit
    // row.
    EXPECT_EQ(documents::file_name(QStringLiteral("Estimate"), patient(QStringLiteral("Asha <Rao>")),
                                   QDate(2024, 7, 15)),
              QStringLiteral("Estimate 0007 15-07-2024.pdf"));
}

// A fresh installation in a temporary folder, with the database initialised.
class DocumentStore : public InstallationTest {
protected:
    // The patient is stored before the visit because the visit refers to it by id. GoogleTest runs
    // this before each test on a new fixture object, so the tests share no ids.
    void SetUp() override {
        patient_ = database::save_patient(Patient{.name = QStringLiteral("Asha")});
        visit_ = add_visit();
    }
    // Adds one more visit for the same patient on the same day, with no money given. Tests call it
    // to check that work on one visit leaves the others alone.
    qint64 add_visit() {
        return database::save_workdone(
            WorkDone{.patient_id = patient_, .work_date = QStringLiteral("2024-05-20")});
    }
    // The raw file content lets a test tell a setting that was not written from one that was
    // written empty.
    QByteArray config_bytes() const { return env.read_file(QStringLiteral("tuskvale_config.json")); }

    qint64 patient_ = 0;
    qint64 visit_ = 0;
};

TEST_F(DocumentStore, LinesAreSavedTrimmedInOrderWithoutBlankOnesAndReplacedWhole) {
    // The days alone make a line worth keeping, as the last entry shows, while the fourth holds
    // only spaces and a tab and is dropped.
    database::save_prescription_lines(visit_, {{" Zinc ", "1", "OD", " 10"},
                                               {"", "", "", ""},
                                               {"Amoxicillin", "500 mg", "TDS", "5"},
                                               {"  ", "\t", "", " "},
                                               {"", "", "", "3"}});
    const PrescriptionLines expected{
        {"Zinc", "1", "OD", "10"}, {"Amoxicillin", "500 mg", "TDS", "5"}, {"", "", "", "3"}};
    EXPECT_EQ(database::get_prescription_lines(visit_), expected);

    // Saving replaces the lines of the named visit and of no other. A replacement that cleared the
    // whole table would lose Ibuprofen here.
    const qint64 other = add_visit();
    database::save_prescription_lines(other, {{"Ibuprofen", "", "", ""}});
    database::save_prescription_lines(visit_, {{"Metronidazole", "400 mg", "BD", "3"}});
    EXPECT_EQ(database::get_prescription_lines(visit_),
              (PrescriptionLines{{"Metronidazole", "400 mg", "BD", "3"}}));
    EXPECT_EQ(database::get_prescription_lines(other), (PrescriptionLines{{"Ibuprofen", "", "", ""}}));

    // An empty list is a valid save and clears the visit, rather than leaving the old lines in
    // place.
    database::save_prescription_lines(visit_, {});
    EXPECT_TRUE(database::get_prescription_lines(visit_).empty());

    // Deleting the visit still takes its lines with it.
    database::delete_workdone(other);
    EXPECT_TRUE(database::get_prescription_lines(other).empty());
}

TEST_F(DocumentStore, AFailingInsertLeavesTheOldLines) {
    const PrescriptionLines old{{"Amoxicillin", "500 mg", "TDS", "5"}, {"Ibuprofen", "400 mg", "BD", "3"}};
    database::save_prescription_lines(visit_, old);
    // The refusal is limited to one medicine, so that Zinc passes and the second line fails. The
    // save thus breaks off half way, after the old lines may already have been removed, and only a
    // rollback of the whole save brings them back.
    test_server::refuse(QStringLiteral("prescriptions"), QStringLiteral("INSERT"),
                        QStringLiteral("line refused"), QStringLiteral("NEW.medicine = 'refused'"));
    EXPECT_THROW(database::save_prescription_lines(visit_, {{"Zinc", "", "", ""}, {"refused", "", "", ""}}),
                 std::exception);
    EXPECT_EQ(database::get_prescription_lines(visit_), old);

    // A visit that is no longer stored cannot take lines.
    EXPECT_THROW(database::save_prescription_lines(visit_ + 100, {{"Zinc", "", "", ""}}), std::exception);
}

TEST_F(DocumentStore, MedicinesForCompletionComeMostUsedFirst) {
    EXPECT_TRUE(database::get_prescribed_medicines().isEmpty());
    const qint64 a = add_visit();
    const qint64 b = add_visit();
    database::save_prescription_lines(visit_, {{"Ibuprofen", "", "", ""}, {"Zinc", "", "", ""}});
    // The line without a medicine is not offered for completion, yet it takes a place among the
    // lines stored last. Seven lines are stored in all, so a window of five holds the three of
    // this visit and the two of the next, which leaves Zinc with one use.
    database::save_prescription_lines(a,
                                      {{"amoxicillin", "", "", ""}, {"Zinc", "", "", ""}, {"", "1", "", ""}});
    // The capitalised spelling is stored after the small one. Both count as the same medicine, and
    // the spelling used last is the one offered.
    database::save_prescription_lines(b, {{"Amoxicillin", "", "", ""}, {"Paracetamol", "", "", ""}});
    // Amoxicillin and Zinc twice (Amoxicillin last used later, under its capitalised spelling),
    // then the single ones, the most recent first.
    EXPECT_EQ(database::get_prescribed_medicines(),
              (QStringList{"Amoxicillin", "Zinc", "Paracetamol", "Ibuprofen"}));
    // Only the lines stored last count: the first visit's two lines fall out of a window of five.
    EXPECT_EQ(database::get_prescribed_medicines(5), (QStringList{"Amoxicillin", "Paracetamol", "Zinc"}));
    if (test_server::running_on_server()) return;  // the plan below is the file engine's

    // A visit's lines are found through their index, never by reading the whole table.
    const QStringList plan = [] {
        QStringList steps;
        // SQLite answers EXPLAIN QUERY PLAN with one row per step and describes the step in the
        // column "detail".
        for (const Row& r : database::with_session([](database::Session& s) {
                 return s.query(
                     "EXPLAIN QUERY PLAN SELECT medicine FROM prescriptions WHERE workdone_id=? ORDER BY id",
                     {1});
             }))
            steps << r.text("detail");
        return steps;
    }();
    // A step that searches through an index names it in the text, so finding the name is enough
    // whatever the rest of the wording.
    EXPECT_TRUE(plan.join('\n').contains("idx_prescriptions_visit")) << plan.join('\n').toStdString();
}

TEST_F(DocumentStore, AReceiptKnowsTheLatestCorrectionOfItsVisitsMoney) {
    EXPECT_EQ(visit_changes::last_money_correction(visit_), std::nullopt);
    database::correct_workdone(visit_, {.work_date = QStringLiteral("2024-05-21"), .work_time = "11:00"});
    database::correct_workdone(visit_, {.paid = 0});  // as stored: nothing logged
    EXPECT_EQ(visit_changes::last_money_correction(visit_), std::nullopt) << "the date and time are no money";

    const qint64 other = add_visit();
    // The log rows are inserted directly because the test needs to choose their times; a
    // correction made through the database functions is logged with the present time.
    database::with_session([&](database::Session& s) {
        // Each text holds a time and a field, split at the bar below. The times are out of order,
        // so the row inserted last is not the answer, and the latest of all concerns the notes,
        // which are no money.
        for (const char* line : {"2024-06-01 10:00:00|Paid", "2024-07-09 10:00:00|Mode",
                                 "2024-06-20 10:00:00|Fees", "2024-08-01 10:00:00|Notes"})
            s.write(
                "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, action, field)"
                " VALUES (?, ?, ?, 'corrected', ?)",
                {QString::fromLatin1(line).section('|', 0, 0), visit_, patient_,
                 QString::fromLatin1(line).section('|', 1)});
    });
    // 9 July wins: it is later than the entries for Paid and Fees, and a change of the payment
    // mode counts as a correction of the money. The Notes entry of 1 August is passed over.
    EXPECT_EQ(visit_changes::last_money_correction(visit_), QDate(2024, 7, 9));
    // The fees change from nothing to 250, so this one is logged. It belongs to the second visit
    // and must not pick up the first one's entries.
    database::correct_workdone(other, {.fees = 250});
    EXPECT_EQ(visit_changes::last_money_correction(other), QDate::currentDate());
}

TEST_F(DocumentStore, LetterheadAndTemplatesAreWrittenOnlyWhenSet) {
    config::set_value("clinic_name", "Smile Dental Clinic");
    config::set_value("doctor_name", "Dr. Niran Kodali");
    // Taken after the two settings are written, so the comparison below shows whether the later
    // calls touched the file at all.
    const QByteArray first_run = config_bytes();

    EXPECT_EQ(document_settings::letterhead().clinic_name, QStringLiteral("Smile Dental Clinic"));
    EXPECT_TRUE(document_settings::letterhead().qualification.isEmpty());
    EXPECT_TRUE(document_settings::templates().empty());
    // Blank extras on settings that were never set must leave the file the same byte for byte,
    // without adding empty keys.
    document_settings::set_letterhead_extras(QStringLiteral("  "), QString());
    EXPECT_EQ(config_bytes(), first_run);

    document_settings::set_letterhead_extras(QStringLiteral(" BDS, MDS "), QStringLiteral("A-12345"));
    EXPECT_EQ(document_settings::letterhead().qualification, QStringLiteral("BDS, MDS"));
    EXPECT_EQ(document_settings::letterhead().reg_no, QStringLiteral("A-12345"));
    EXPECT_TRUE(config_bytes().contains("\"doctor_qualification\": \"BDS, MDS\""));
    // Reading the templates earlier must not have written an empty entry for them.
    EXPECT_FALSE(config_bytes().contains("prescription_templates"));

    document_settings::save_template(QStringLiteral(" After extraction "),
                                     {{"Amoxicillin", "500 mg", "TDS", "5"}, {"", "", "", ""}});
    document_settings::save_template(QStringLiteral("Pain"), {{"Ibuprofen", "400 mg", "SOS", ""}});
    // The first template was saved with spaces around its name. Trimmed, the names are equal, so
    // this save replaces its lines and the count stays at two.
    document_settings::save_template(QStringLiteral("After extraction"), {{"Zinc", "", "", ""}});
    const auto saved = document_settings::templates();
    // An ASSERT, because the next checks index into the list and would read past its end if it
    // were shorter.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, QStringLiteral("After extraction"));
    EXPECT_EQ(saved[0].lines, (PrescriptionLines{{"Zinc", "", "", ""}}));
    EXPECT_EQ(saved[1].name, QStringLiteral("Pain"));

    // Read back from the file as at the next start.
    config::_reset_for_tests();
    // The empty days must survive the way through the file, and the line still equals the one that
    // was saved.
    EXPECT_EQ(document_settings::templates()[1].lines,
              (PrescriptionLines{{"Ibuprofen", "400 mg", "SOS", ""}}));
    EXPECT_EQ(document_settings::letterhead().reg_no, QStringLiteral("A-12345"));
}

TEST_F(DocumentStore, HandEditedTemplatesOfAnotherFormAreSkipped) {
    // The entry "ok" mixes forms: the days are a number and not a text, so they are read as empty;
    // the 3 is no line at all; and the empty object gives a blank line, which is dropped. "bad" is
    // a text where a list is expected, so that template is left out altogether.
    config::set_value("prescription_templates",
                      config::Json::parse(R"({"ok": [{"medicine": "Zinc", "days": 5}, 3, {}],
                                              "bad": "text"})"));
    const auto saved = document_settings::templates();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].lines, (PrescriptionLines{{"Zinc", "", "", ""}}));
    config::set_value("prescription_templates", "not an object");
    EXPECT_TRUE(document_settings::templates().empty());
    // Saving must also work when the stored value is not an object: the unusable text gives way to
    // a proper set holding the new template alone.
    document_settings::save_template(QStringLiteral("New"), {{"Zinc", "", "", ""}});
    EXPECT_EQ(document_settings::templates().size(), 1u);
}
