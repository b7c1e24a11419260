#pragma once
// The settings the prescription and the receipt read: the letterhead (the
// first-run setup's clinic details, and the doctor's qualification and
// registration number) and the named prescription templates. New keys are
// written to the configuration file only when the user sets them.

#include "core/documents/documents.h"
#include "core/documents/prescriptions.h"

#include <QString>
#include <vector>

namespace document_settings {

// The letterhead as configured now.
documents::Letterhead letterhead();

// Stores the doctor's qualification and registration number (trimmed). A key
// is written only when its value changes, so leaving both empty on a file that
// has neither writes nothing.
void set_letterhead_extras(const QString& qualification, const QString& reg_no);

// Whether the prescription prints the patient's conditions beside the
// allergies ("Print conditions on prescriptions"); off unless set. The key is
// written only when the value changes, so leaving it off writes nothing.
bool print_conditions();
void set_print_conditions(bool on);

struct Template {
    QString name;
    PrescriptionLines lines;
};

// The saved templates, in the order they were first saved. Entries of a hand
// edit that do not have the expected form are skipped.
std::vector<Template> templates();

// Saves the lines (blank ones left out) under `name` (trimmed): a template of
// that name is replaced in its place, a new one goes last.
void save_template(const QString& name, const PrescriptionLines& lines);

}  // namespace document_settings
