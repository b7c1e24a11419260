#pragma once
// Reminders by WhatsApp: the message with its blanks filled in, the mobile
// number in the international form the link wants, and the link itself.

#include "core/appointments/appointment.h"
#include "core/appointments/appointment_settings.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace whatsapp {

// What a message's blanks stand for: {name}, {clinic}, {date}, {time} and
// {contact}.
struct Blanks {
    QString name;
    QString clinic;
    QString date;  // DD-MM-YYYY
    QString time;  // HH:MM
    QString contact;
};

// The message with each blank replaced, in one pass: a value that itself
// holds a blank's name stays as it is. Unknown braces stay as written.
QString fill(const QString& message, const Blanks& blanks);

// The configured reminder of an appointment, and the configured recall
// message for a patient, with the clinic's name and contact from the setup.
QString appointment_text(const Appointment& a, const appointment_settings::Settings& settings);
QString recall_text(const QString& name, const appointment_settings::Settings& settings);

// The mobile number in international form without "+": spaces, hyphens, dots
// and brackets left out; ten digits get `country_code` in front, a leading
// single 0 before ten digits is the trunk prefix, "+" or "00" starts an
// international number. None when no valid number (8 to 15 digits) results.
std::optional<QString> international_number(const QString& mobile, const QString& country_code);

// https://wa.me/{number}?text={message}, the message percent-encoded as UTF-8.
QUrl link(const QString& number, const QString& message);

}  // namespace whatsapp
