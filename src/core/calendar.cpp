#include "core/calendar.h"

#include <atomic>

namespace calendar {
namespace {

// A Julian day number; 0 for none (no date a clinic meets).
std::atomic<qint64> set_day{0};

}  // namespace

QDate today() {
    const qint64 day = set_day.load();
    return day != 0 ? QDate::fromJulianDay(day) : QDate::currentDate();
}

namespace testing {

void set_today(std::optional<QDate> day) {
    set_day.store(day && day->isValid() ? day->toJulianDay() : 0);
}

}  // namespace testing
}  // namespace calendar
