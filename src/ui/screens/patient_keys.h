#pragma once
// The patient file from the keyboard: the cursor in the new visit's notes
// when the file shows, Esc goes back (through the screen's own
// Back), Enter in the new visit's fields adds the visit once Fees and Paid
// are filled (else the cursor goes to the one still empty) and selects it,
// for its receipt. The buttons' keys are in ui/keys.cpp.

class PatientScreen;

namespace patient_keys {

void install(PatientScreen* screen);

// Enter in the add-row.
void enter_in_add_row(PatientScreen* screen);

}  // namespace patient_keys
