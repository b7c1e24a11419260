#pragma once
// The main window's "Appointments" menu: the book (F2), the recall list and
// the clinic's hours.

#include <functional>

class AppointmentBook;
class QMainWindow;

namespace appointment_menu {

// Adds the menu at the end of the window's menu bar. `show_book` brings the
// book's page up; the book shown is read again after a dialog of the menu.
void add(QMainWindow* window, AppointmentBook* book, std::function<void()> show_book);

}  // namespace appointment_menu
