#pragma once
// Whether the book has had its first booking (a walk-in is no booking): until
// then the book says how to make one.

namespace first_booking {

bool made();

}  // namespace first_booking
