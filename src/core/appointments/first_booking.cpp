#include "core/appointments/first_booking.h"

#include "core/store/connection.h"
#include "core/store/database.h"

namespace first_booking {

bool made() {
    return database::with_session([](database::Session& s) {
        // The first booked entry ends the reading: the hint costs one row once there is one.
        return s.query_one("SELECT id FROM appointments WHERE walk_in = 0 LIMIT 1").has_value();
    });
}

}  // namespace first_booking
