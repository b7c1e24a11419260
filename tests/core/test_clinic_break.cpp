// The clinic's day with a break: stored only when set, read back, refused
// where it cannot lie, and no appointment falling in it.
#include "core/appointments/appointment_settings.h"
#include "core/appointments/clinic_day.h"
#include "core/config.h"
#include "support/installation.h"

#include <gtest/gtest.h>

namespace {

namespace settings = appointment_settings;

class ClinicBreak : public InstallationTest {};

TEST_F(ClinicBreak, WrittenOnlyWhenSetAndReadBack) {
    settings::Settings s = settings::current();
    EXPECT_EQ(s.break_start, -1);
    s.chairs = 2;
    EXPECT_EQ(settings::save(s), std::vector<QString>{"chairs"}) << "no break: nothing of it written";
    EXPECT_EQ(config::get("break_start", "absent"), "absent");

    s.day_start = 10 * 60;
    s.break_start = 13 * 60 + 30;
    s.break_end = 17 * 60;
    settings::save(s);
    EXPECT_EQ(config::get("break_start"), "13:30");
    EXPECT_EQ(config::get("break_end"), "17:00");
    EXPECT_EQ(clinic_day::hours_text(settings::current()), "10:00 to 13:30 and 17:00 to 21:00");

    s.break_start = s.break_end = -1;
    settings::save(s);
    EXPECT_EQ(settings::current().break_start, -1);
    EXPECT_EQ(clinic_day::hours_text(settings::current()), "10:00 to 21:00");

    // A hand edit that puts the break outside the day reads as none.
    config::set_value("break_start", "08:00");
    config::set_value("break_end", "09:00");
    EXPECT_EQ(settings::current().break_start, -1);
}

TEST_F(ClinicBreak, RefusedWhereItCannotLie) {
    settings::Settings s;  // 09:00 to 21:00
    for (const auto& [from, to] : {std::pair{8 * 60, 10 * 60},
                                   {20 * 60, 21 * 60},
                                   {14 * 60, 13 * 60},
                                   {14 * 60, 14 * 60},
                                   {14 * 60, -1},
                                   {-1, 14 * 60}}) {
        s.break_start = from;
        s.break_end = to;
        EXPECT_FALSE(settings::problem(s).isEmpty()) << from << "-" << to;
    }
    s.break_start = 13 * 60;
    s.break_end = 14 * 60;
    EXPECT_TRUE(settings::problem(s).isEmpty());
}

TEST_F(ClinicBreak, NoAppointmentFallsInIt) {
    settings::Settings s;
    s.break_start = 13 * 60 + 30;
    s.break_end = 17 * 60;
    const struct {
        int start, minutes;
        bool fits;
    } cases[] = {
        {13 * 60, 30, true},        // ends as the break begins
        {13 * 60, 45, false},       // runs into it
        {13 * 60 + 30, 15, false},  // in it
        {16 * 60 + 45, 15, false},  // its last slot
        {17 * 60, 15, true},        // as it ends
        {12 * 60, 6 * 60, false},   // over the whole of it
        {20 * 60 + 45, 30, false},  // past the day's end, as before
    };
    for (const auto& c : cases)
        EXPECT_EQ(clinic_day::fits(s, c.start, c.minutes), c.fits) << c.start << "+" << c.minutes;
}

}  // namespace
