#pragma once
// Today's local date, with a hook through which tests set the day.

#include <QDate>
#include <optional>

namespace calendar {

// The local date now, or the day a test has set.
QDate today();

namespace testing {
// Makes today() answer `day` until reset with no value.
void set_today(std::optional<QDate> day);
}  // namespace testing

}  // namespace calendar
