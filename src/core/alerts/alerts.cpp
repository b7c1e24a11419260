/*
 * Turns alerts into the lines shown and printed. Condition keys become labels, and strip_text
 * sorts and joins them with the other text and the allergies; printed_conditions reuses that
 * result without the allergies. The review reminder depends on the day passed in as today.
 */
#include "core/alerts/alerts.h"

#include "core/alerts/drug_data.h"
#include "core/dates.h"

#include <algorithm>

namespace alerts {

// The keys are what alert_items stores as a condition's name, so changing one cuts existing
// records off from their label.
const std::vector<Condition>& conditions() {
    static const std::vector<Condition> list = {
        {QStringLiteral("diabetes"), QStringLiteral("Diabetes")},
        {QStringLiteral("high_blood_pressure"), QStringLiteral("High blood pressure")},
        {QStringLiteral("heart_disease"), QStringLiteral("Heart disease or stent")},
        {QStringLiteral("blood_thinners"), QStringLiteral("Blood thinners")},
        {QStringLiteral("bleeding_disorder"), QStringLiteral("Bleeding disorder")},
        {QStringLiteral("pregnancy"), QStringLiteral("Pregnancy")},
        {QStringLiteral("asthma"), QStringLiteral("Asthma")},
        {QStringLiteral("epilepsy"), QStringLiteral("Epilepsy")},
        {QStringLiteral("hepatitis_hiv"), QStringLiteral("Hepatitis or HIV")},
        {QStringLiteral("bisphosphonates"), QStringLiteral("Bisphosphonates")},
    };
    return list;
}

QString condition_label(const QString& key) {
    for (const Condition& c : conditions())
        if (c.key == key) return c.label;
    // A condition the medical history or the drug data knows by its own words.
    for (const drug_data::ConditionWords& c : drug_data::shipped().conditions)
        if (c.key == key && !c.label.isEmpty()) return c.label;
    // An unknown key is shown as it is, so the alert stays visible.
    return key;
}

// An "other" that is set but blank counts as an alert; a review date alone does not.
bool PatientAlerts::any() const {
    return !conditions.isEmpty() || other.has_value() || !allergies.empty();
}

bool PatientAlerts::same_alerts(const PatientAlerts& b) const {
    return conditions == b.conditions && other == b.other && allergies == b.allergies;
}

QString printed_conditions(const PatientAlerts& a) {
    PatientAlerts conditions = a;
    conditions.allergies.clear();
    return strip_text(conditions).replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "));
}

QString strip_text(const PatientAlerts& a) {
    QStringList words;
    for (const QString& key : a.conditions) words << condition_label(key);
    // Alphabetical, so that the same alerts always read the same.
    std::sort(words.begin(), words.end(),
              [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    // Added after the sort, so the other text and then the allergies follow the conditions:
    // pregnancy, asthma, "gout" and a penicillin allergy give "Asthma · Pregnancy · gout ·
    // Allergy: penicillin".
    if (a.other) {
        const QString text = a.other->simplified();
        words << (text.isEmpty() ? QStringLiteral("Other condition") : text);
    }
    for (const Allergy& allergy : a.allergies)
        words << QStringLiteral("Allergy: ") + allergy.substance.simplified();
    return words.join(QStringLiteral(" \u00B7 "));
}

QString review_line(const std::optional<QDate>& reviewed_on, bool has_visits, const QDate& today) {
    if (!reviewed_on) return has_visits ? QStringLiteral("Medical history never reviewed") : QString();
    // Twelve months to the day still counts as recent: a review on 10 March 2024 gives no line on
    // 10 March 2025 and gives one from 11 March.
    if (reviewed_on->addMonths(12) >= today) return {};
    return QStringLiteral("Medical history last reviewed ") + dates::to_dmy(*reviewed_on);
}

QString printed_allergies(const std::vector<Allergy>& allergies) {
    QStringList items;
    for (const Allergy& a : allergies) {
        // Blank parts are left out together with their comma, and the brackets go when both are
        // blank: "Penicillin (rash, severe)", "Penicillin (severe)" or "Penicillin".
        QStringList about;
        for (const QString& part : {a.reaction, a.severity})
            if (!part.trimmed().isEmpty()) about << part.simplified();
        QString item = a.substance.simplified();
        if (!about.isEmpty())
            item += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
        items << item;
    }
    return items.join(QStringLiteral(", "));
}

}  // namespace alerts
