#pragma once
// The prescription and the receipt of a visit, composed as HTML on the
// clinic's letterhead. Pure functions of what they are given, so they can be
// checked without widgets; every stored text is escaped.

#include "core/documents/prescriptions.h"
#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace documents {

// What the letterhead shows; an empty part leaves its line out.
struct Letterhead {
    QString clinic_name;
    QString doctor_name;
    QString qualification;  // e.g. "BDS, MDS"
    QString reg_no;         // the doctor's registration number
    QString address;        // may hold several lines
    QString contact;
};

// A composed document: the body flows from the top of the page; the footer
// (the signature) sits at the bottom right of the last page.
struct Document {
    QString body;
    QString footer;
    // Both, as one document for an on-screen preview.
    QString whole() const;
};

// A prescription line as printed: "{medicine} — {dosage} — {frequency} — {days} days",
// empty parts left out with their dashes; "days" only follows a number ("1 day" for one).
QString line_text(const PrescriptionLine& line);

// A stored date as the documents show it: DD-MM-YYYY when it reads as a date,
// otherwise its first ten characters.
QString display_date(const QString& stored);

// "34 / Male": the age as the patient file computes it on `today` and the sex;
// either may be missing.
QString age_sex(const Row& patient, const QDate& today);

// `patient` is a row of get_patient, `visit` one of get_workdone. `allergies`
// (as alerts::printed_allergies writes them) follow the patient's lines when
// given, and `conditions` ("Conditions: …") after them.
Document prescription(const Letterhead& head, const Row& patient, const Row& visit,
                      const PrescriptionLines& lines, const QDate& today, const QString& allergies = {},
                      const QString& conditions = {});

// `balance` is the patient's whole balance (fees less payments, all visits): a
// positive one is due, a negative one an advance. `corrected_on` is the day the
// visit's money was last corrected, if ever: a reprint says so.
Document receipt(const Letterhead& head, const Row& patient, const Row& visit, qint64 balance,
                 const std::optional<QDate>& corrected_on = std::nullopt);

// One receipt for several visits of one patient: `number` as printed ("C12"),
// each visit a line with its date, its treatment and its money, the amount
// received over them all in figures and in words, and the patient's balance.
Document receipt_of_visits(const Letterhead& head, const Row& patient, const std::vector<Row>& visits,
                           const QString& number, const QDate& today, qint64 balance);

// One line of a treatment estimate: its stage, the tooth or span of teeth as
// printed ("36", "13–23"), the surface letters, the procedure and the amount.
struct EstimateLine {
    int stage = 1;
    QString tooth;
    QString surfaces;
    QString procedure;
    qint64 estimate = 0;
};

// The estimate of a treatment plan on `today`: the lines grouped by stage
// (a subtotal under each when there are several), the total in figures and in
// words, how long it holds, and lines for the patient's and the doctor's signatures.
Document estimate(const Letterhead& head, const Row& patient, const std::vector<EstimateLine>& lines,
                  int valid_days, const QDate& today);

// Suggested file names: "Prescription {OPD} {DD-MM-YYYY}.pdf", "Receipt {OPD} {DD-MM-YYYY}.pdf",
// with characters that no file name may hold replaced.
QString file_name(const QString& kind, const Row& patient, const Row& visit);
// The same for a document of the day, as "Estimate {OPD} {DD-MM-YYYY}.pdf".
QString file_name(const QString& kind, const Row& patient, const QDate& day);

}  // namespace documents
