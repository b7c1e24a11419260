#pragma once
// The appointment book's widget tests share this: a fresh installation on a
// fixed day with two chairs and one registered patient, a book page, and the
// helpers that read what it shows. Header-only.

#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/store/database.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace book_fixture {

inline int hm(int h, int m) {
    return h * 60 + m;
}

inline QStringList messages() {
    QStringList out;
    for (const auto& m : dialogs::testing::shown()) out << m.kind + "|" + m.title + "|" + m.text;
    return out;
}

inline QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

class BookTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        calendar::testing::set_today(day);
        config::set_value("clinic_name", "Smile Dental");
        config::set_value("chairs", 2);
        asha = database::save_patient(
            Patient{.name = QStringLiteral("Asha Rao"), .mobile = QStringLiteral("98765 43210")});
    }
    void TearDown() override { calendar::testing::set_today(std::nullopt); }

    qint64 book(int chair, int start, int minutes, std::optional<qint64> patient = {},
                const QString& name = QStringLiteral("Ravi"), const QString& reason = QString()) {
        Appointment a;
        a.patient_id = patient;
        a.name = name;
        a.mobile = QStringLiteral("9123456780");
        a.date = day;
        a.chair = chair;
        a.start = start;
        a.minutes = minutes;
        a.reason = reason;
        return appointments::save(a, true);  // overlapping on purpose where a test needs it
    }

    // The popup the last action opened.
    QMenu* popup() {
        QMenu* menu = nullptr;
        for (QMenu* m : page.findChildren<QMenu*>(QStringLiteral("appointment_menu"))) menu = m;
        return menu;
    }

    const QDate day{2026, 3, 2};
    qint64 asha = 0;
    AppointmentBook page;
};

}  // namespace book_fixture
