/*
 * Builds a reminder in three independent steps: the text from a configured message, the number
 * from what was typed as a mobile, and the link from both. The text functions differ only in the
 * blanks they supply to fill. link checks nothing itself, so its number should be one that
 * international_number returned.
 */
#include "core/appointments/whatsapp.h"

#include "core/appointments/slots.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/text.h"

namespace whatsapp {
namespace {

constexpr int LOCAL_DIGITS = 10;
constexpr int SHORTEST = 8;
constexpr int LONGEST = 15;  // the international numbering plan's limit

bool is_separator(QChar c) {
    return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(') ||
           c == QLatin1Char(')');
}

}  // namespace

// Only the message is scanned, never the output, which is why a name containing "{time}" is not
// expanded again. A blank cut off at the end of the message, such as "{na", matches nothing and is
// copied character by character.
QString fill(const QString& message, const Blanks& blanks) {
    const std::pair<QString, const QString*> names[] = {{QStringLiteral("{name}"), &blanks.name},
                                                        {QStringLiteral("{clinic}"), &blanks.clinic},
                                                        {QStringLiteral("{date}"), &blanks.date},
                                                        {QStringLiteral("{time}"), &blanks.time},
                                                        {QStringLiteral("{contact}"), &blanks.contact}};
    QString out;
    out.reserve(message.size() + 64);
    qsizetype i = 0;
    while (i < message.size()) {
        bool replaced = false;
        if (message[i] == QLatin1Char('{')) {
            for (const auto& [blank, value] : names) {
                if (QStringView(message).mid(i, blank.size()) != blank) continue;
                out += *value;
                i += blank.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += message[i++];
    }
    return out;
}

QString appointment_text(const Appointment& a, const appointment_settings::Settings& settings) {
    return fill(settings.appointment_message, {.name = a.name,
                                               .clinic = config::get_text("clinic_name"),
                                               .date = a.date.isValid() ? dates::to_dmy(a.date) : QString(),
                                               .time = a.start >= 0 ? slots::time_text(a.start) : QString(),
                                               .contact = config::get_text("contact")});
}

// {date} and {time} are left unset here, so in a recall message they vanish rather than stay as
// written.
QString recall_text(const QString& name, const appointment_settings::Settings& settings) {
    return fill(
        settings.recall_message,
        {.name = name, .clinic = config::get_text("clinic_name"), .contact = config::get_text("contact")});
}

std::optional<QString> international_number(const QString& mobile, const QString& country_code) {
    QString kept;
    for (const QChar c : mobile.trimmed())
        if (!is_separator(c)) kept += c;

    QString number;
    // The international prefixes are tested before any length, or ten characters starting with
    // "00" would pass for a local number. With country code 91, eleven digits starting with 0 lose
    // the 0 and gain 91, which makes twelve.
    if (kept.startsWith(QLatin1Char('+'))) {
        number = kept.mid(1);
    } else if (kept.startsWith(QStringLiteral("00"))) {
        number = kept.mid(2);
    } else if (kept.size() == LOCAL_DIGITS) {
        number = country_code + kept;
    } else if (kept.size() == LOCAL_DIGITS + 1 && kept.startsWith(QLatin1Char('0'))) {
        number = country_code + kept.mid(1);
    } else if (!country_code.isEmpty() && kept.size() == country_code.size() + LOCAL_DIGITS &&
               kept.startsWith(country_code)) {
        // Already complete: with code 91, twelve digits starting with 91 must not get the code a
        // second time.
        number = kept;
    } else {
        return std::nullopt;
    }
    // The branches above look only at prefix and length, so letters, a stray "+" or a 0 left at
    // the front are refused here for all of them.
    if (!text::is_digits(number) || number.size() < SHORTEST || number.size() > LONGEST ||
        number.startsWith(QLatin1Char('0')))
        return std::nullopt;
    return number;
}

QUrl link(const QString& number, const QString& message) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("wa.me"));
    // A URL with a host needs a path that starts with a slash, or QUrl treats it as invalid.
    url.setPath(QLatin1Char('/') + number);
    // Every character but the unreserved ones is encoded: "&", "#", "?" and
    // "+" would otherwise end or change the text.
    url.setQuery(QStringLiteral("text=") + QString::fromLatin1(QUrl::toPercentEncoding(message)),
                 QUrl::StrictMode);
    return url;
}

}  // namespace whatsapp
