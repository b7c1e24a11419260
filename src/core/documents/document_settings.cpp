/*
 * Turns configuration values into the letterhead, the conditions switch and the prescription
 * templates, and writes them back. Readers accept a value only in its expected JSON form and
 * otherwise fall back to empty or off, so a hand-edited file does not stop a document. Writers
 * check the staff permission before touching the configuration. Templates are stored as one
 * object, so saving one reads and rewrites the whole object.
 */
#include "core/documents/document_settings.h"

#include "core/config.h"
#include "core/staff/roles.h"

namespace document_settings {
namespace {

const char* const kQualification = "doctor_qualification";
const char* const kRegNo = "doctor_reg_no";
const char* const kTemplates = "prescription_templates";
const char* const kPrintConditions = "print_conditions";

// A key's text setting; absent, null or not a text reads as empty.
QString text_of(const char* key) {
    const config::Json value = config::get(key, "");
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// An absent or null key counts as equal to empty text. Clearing a stored text does count as a
// change: the key stays, now holding empty text.
void set_if_changed(const char* key, const QString& value) {
    const config::Json stored = config::get(key, nullptr);
    if (stored.is_string() && QString::fromStdString(stored.get<std::string>()) == value) return;
    if (stored.is_null() && value.isEmpty()) return;
    config::set_value(key, value.toStdString());
}

// A missing or non-text field reads as empty, so one bad field does not cost the rest of the line.
QString part(const config::Json& line, const char* key) {
    const auto it = line.find(key);
    return it != line.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The four field names must stay the same as those templates() reads, or saved lines come back
// blank.
config::Json to_json(const PrescriptionLines& lines) {
    config::Json array = config::Json::array();
    for (const PrescriptionLine& line : lines) {
        if (line.blank()) continue;
        const PrescriptionLine t = line.trimmed();
        config::Json entry = config::Json::object();
        entry["medicine"] = t.medicine.toStdString();
        entry["dosage"] = t.dosage.toStdString();
        entry["frequency"] = t.frequency.toStdString();
        entry["days"] = t.days.toStdString();
        array.push_back(entry);
    }
    return array;
}

}  // namespace

// A number typed by hand as the contact is read in its text form, while one typed as the
// registration number reads as empty, because text_of accepts strings only.
documents::Letterhead letterhead() {
    return documents::Letterhead{
        .clinic_name = config::get_text("clinic_name"),
        .doctor_name = config::get_text("doctor_name"),
        .qualification = text_of(kQualification),
        .reg_no = text_of(kRegNo),
        .address = config::get_text("address"),
        .contact = config::get_text("contact"),
    };
}

void set_letterhead_extras(const QString& qualification, const QString& reg_no) {
    staff::require(staff::Operation::change_settings);
    set_if_changed(kQualification, qualification.trimmed());
    set_if_changed(kRegNo, reg_no.trimmed());
}

// Only a JSON true switches it on; a 1 or the text "true" reads as off.
bool print_conditions() {
    const config::Json value = config::get(kPrintConditions, false);
    return value.is_boolean() && value.get<bool>();
}

void set_print_conditions(bool on) {
    staff::require(staff::Operation::change_settings);
    if (print_conditions() == on) return;
    config::set_value(kPrintConditions, on);
}

// A template whose lines are all unusable is still listed, with no lines; only an entry that is
// not an array is left out.
std::vector<Template> templates() {
    std::vector<Template> out;
    const config::Json stored = config::get(kTemplates, nullptr);
    if (!stored.is_object()) return out;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().is_array()) continue;
        Template t{QString::fromStdString(it.key()), {}};
        for (const config::Json& line : it.value()) {
            if (!line.is_object()) continue;
            PrescriptionLine l{part(line, "medicine"), part(line, "dosage"), part(line, "frequency"),
                               part(line, "days")};
            if (!l.blank()) t.lines.push_back(l);
        }
        out.push_back(std::move(t));
    }
    return out;
}

// This asks for the right to prescribe, not the right to change settings. The other entries are
// carried over as stored, even those templates() would skip.
void save_template(const QString& name, const PrescriptionLines& lines) {
    staff::require(staff::Operation::prescribe);
    config::Json stored = config::get(kTemplates, nullptr);
    if (!stored.is_object()) stored = config::Json::object();
    stored[name.trimmed().toStdString()] = to_json(lines);
    config::set_value(kTemplates, stored);
}

}  // namespace document_settings
