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

// A telephone number as typed, read for WhatsApp: in international form
// without "+", or why it cannot be used.
struct Reading {
    std::optional<QString> number;
    bool landline = false;  // a valid Indian number, but not a mobile
};

// Spaces, hyphens and dashes, dots and brackets are left out. An Indian
// number (the clinic's code is 91, or the number starts "+91" or "0091") is a
// mobile when it is ten digits starting 6 to 9 after any "+91", "0091",
// "091", "91" or "0" prefix (a "0" kept after "+91" too); ten digits written
// with an STD code ("080-2345 6789", "011 2345 6789") or starting 1 to 5 are
// a landline. Elsewhere ten digits get `country_code` in front, a leading
// single 0 before ten digits is the trunk prefix, "+" or "00" starts an
// international number of 8 to 15 digits.
Reading read_number(const QString& mobile, const QString& country_code);

// The number of read_number; none when it is no mobile WhatsApp can reach.
std::optional<QString> international_number(const QString& mobile, const QString& country_code);

// What the desk is told of a landline.
QString landline_text(const QString& mobile);

// https://wa.me/{number}?text={message}, the message percent-encoded as UTF-8.
QUrl link(const QString& number, const QString& message);

}  // namespace whatsapp
