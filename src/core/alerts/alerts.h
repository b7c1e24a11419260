#pragma once
// A patient's medical alerts: the conditions and allergies the desk must see
// before treatment, the short text of the red strip that lists them, the rule
// of the quiet review line, and the allergies as a prescription prints them.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace alerts {

// A condition the dialog offers: the key it is stored under and the words
// the dialog and the strip show.
struct Condition {
    QString key;
    QString label;
};

// The conditions in the order the dialog lists them.
const std::vector<Condition>& conditions();

// The words of a stored condition key (or of one the drug data names, as the
// medical history reader finds them); a key this version does not know shows as stored.
QString condition_label(const QString& key);

inline const QStringList SEVERITIES = {QStringLiteral("Mild"), QStringLiteral("Moderate"),
                                       QStringLiteral("Severe")};

struct Allergy {
    QString substance;
    QString reaction;
    QString severity;  // one of SEVERITIES, or empty when not known
    bool operator==(const Allergy&) const = default;
};

struct PatientAlerts {
    QStringList conditions;            // keys of the checked conditions
    std::optional<QString> other;      // "Other:" checked, with its text (which may be empty)
    std::vector<Allergy> allergies;    // in the order they were listed
    std::optional<QDate> reviewed_on;  // the day these were recorded; none when never

    // Whether anything is recorded that the strip lists.
    bool any() const;
    // The same alerts, whatever their review date.
    bool same_alerts(const PatientAlerts& other) const;
};

// The strip's words: the conditions in alphabetical order, then the other
// condition, then one "Allergy: {substance}" per allergy, joined by " · ".
// Empty when there is nothing to list.
QString strip_text(const PatientAlerts& a);

// The quiet line of the strip when a review is due: last reviewed more than
// 12 months before `today`, or never for a patient with visits. Empty when
// none is due.
QString review_line(const std::optional<QDate>& reviewed_on, bool has_visits, const QDate& today);

// The allergies as the prescription prints them after "Allergies:":
// "Penicillin (Rash, Severe), Latex". Empty when there are none.
QString printed_allergies(const std::vector<Allergy>& allergies);

// The conditions as a prescription prints them after "Conditions:": their
// words in alphabetical order, then the other condition. Empty when there are none.
QString printed_conditions(const PatientAlerts& a);

}  // namespace alerts
