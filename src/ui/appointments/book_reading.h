#pragma once
// The book's day read again when a change is heard; on the clinic server on
// a worker, so that a slow server never holds the window.

#include <QString>

namespace book_reading {

// The note of a window waiting for the server to read a day of the book.
QString note();

}  // namespace book_reading
