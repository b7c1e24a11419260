#pragma once
// "Print Token": the slip of a walk-in or an arrival, printed through the
// print dialog on A6, or across the width of a receipt printer's roll when
// the printer chosen has narrower paper.

class QWidget;
struct Appointment;

namespace token_print {

void print(QWidget* parent, const Appointment& a);

}  // namespace token_print
