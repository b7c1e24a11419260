#include "core/appointments/whatsapp.h"

#include "core/appointments/slots.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/text.h"

#include <QRegularExpression>

namespace whatsapp {
namespace {

constexpr int LOCAL_DIGITS = 10;
constexpr int SHORTEST = 8;
constexpr int LONGEST = 15;  // the international numbering plan's limit

const QString INDIA = QStringLiteral("91");

// Spaces of every kind, hyphens and dashes (an en dash typed or pasted), dots and brackets.
bool is_separator(QChar c) {
    return c.isSpace() || c.category() == QChar::Punctuation_Dash || c == QChar(0x2212) ||
           c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')');
}

// The groups of characters between separators, none empty.
QStringList groups_of(const QString& typed) {
    QStringList groups{QString()};
    for (const QChar c : typed) {
        if (!is_separator(c)) {
            groups.last() += c;
        } else if (!groups.last().isEmpty()) {
            groups << QString();
        }
    }
    if (groups.last().isEmpty()) groups.removeLast();
    return groups;
}

bool mobile_start(QChar c) {
    return c >= QLatin1Char('6') && c <= QLatin1Char('9');
}

// An Indian number: ten digits after its prefixes, and whether the way it was
// typed sets an STD code apart ("080-2345 6789", "+91 80 2345 6789").
Reading read_indian(const QStringList& groups) {
    const QString digits = groups.join(QString());
    qsizetype prefix = 0;  // how many typed characters the prefixes took
    if (digits.startsWith(QStringLiteral("+91"))) {
        prefix = 3;
    } else if (digits.startsWith(QStringLiteral("0091"))) {
        prefix = 4;
    } else if (digits.size() == 13 && digits.startsWith(QStringLiteral("091"))) {
        prefix = 3;
    } else if (digits.size() == 12 && digits.startsWith(INDIA)) {
        prefix = 2;
    }
    if (prefix > 0 && digits.size() == prefix + 11 && digits[prefix] == QLatin1Char('0'))
        ++prefix;  // "+91 0..."
    if (prefix == 0 && digits.size() == 11 && digits.startsWith(QLatin1Char('0'))) prefix = 1;
    const QString rest = digits.mid(prefix);  // the ten digits, when the prefixes are right
    if (rest.size() != 10 || !text::is_digits(rest) || rest.startsWith(QLatin1Char('0'))) return {};
    if (!mobile_start(rest[0])) return {.landline = true};
    // The group the ten digits begin in: 2 to 4 digits (the country code or the
    // trunk 0 may stand before them) followed by more groups is an STD code.
    // No STD code begins with 9, as most mobiles do.
    qsizetype seen = 0;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (seen + groups[g].size() <= prefix) {
            seen += groups[g].size();
            continue;
        }
        const qsizetype own = groups[g].size() - (prefix - seen);  // its digits after the prefixes
        if (own >= 2 && own <= 4 && g + 1 < groups.size() && rest[0] != QLatin1Char('9'))
            return {.landline = true};
        break;
    }
    return {.number = INDIA + rest};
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
    QString message = settings.appointment_message;
    if (a.start < 0) {  // a walk-in has no time: the sentence leaves it out
        static const QRegularExpression at_time(QStringLiteral("\\s*\\bat\\s+\\{time\\}|\\s*\\{time\\}"),
                                                QRegularExpression::CaseInsensitiveOption);
        message.remove(at_time);
    }
    return fill(message, {.name = a.name,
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

Reading read_number(const QString& mobile, const QString& country_code) {
    const QStringList groups = groups_of(mobile.trimmed());
    const QString kept = groups.join(QString());
    const bool international = kept.startsWith(QLatin1Char('+')) || kept.startsWith(QStringLiteral("00"));
    if (kept.startsWith(QStringLiteral("+91")) || kept.startsWith(QStringLiteral("0091")) ||
        (country_code == INDIA && !international))
        return read_indian(groups);

    QString number;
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
        number = kept;
    } else {
        return {};
    }
    if (!text::is_digits(number) || number.size() < SHORTEST || number.size() > LONGEST ||
        number.startsWith(QLatin1Char('0')))
        return {};
    return {.number = number};
}

std::optional<QString> international_number(const QString& mobile, const QString& country_code) {
    return read_number(mobile, country_code).number;
}

QString landline_text(const QString& mobile) {
    return QStringLiteral("%1 is a landline: WhatsApp needs a mobile number.").arg(mobile.trimmed());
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
