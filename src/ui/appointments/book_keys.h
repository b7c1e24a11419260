#pragma once
// The book from the keyboard: the grid takes the cursor when the book shows,
// Esc goes back. The arrows and Enter are the grid's own; the buttons' keys
// (PageUp, PageDown, Home, the walk-in and the call) are in ui/keys.cpp.

class AppointmentBook;

namespace book_keys {

void install(AppointmentBook* book);

}  // namespace book_keys
