#include "core/appointments/typed_time.h"

namespace typed_time {

int read(const QString& typed) {
    QString text = typed.trimmed().toLower();
    text.remove(QLatin1Char('.'), Qt::CaseInsensitive);
    // The twelve-hour clock's ending: "am", "pm", "a" or "p".
    int half = 0;  // 0: none, 1: am, 2: pm
    for (const auto& [ending, which] :
         {std::pair{"am", 1}, std::pair{"pm", 2}, std::pair{"a", 1}, std::pair{"p", 2}}) {
        if (text.endsWith(QLatin1String(ending))) {
            half = which;
            text.chop(static_cast<int>(qstrlen(ending)));
            break;
        }
    }
    text = text.trimmed();
    // "." was dropped above, so "16.00" reads as "1600".
    QString hours;
    QString minutes;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        hours = text.left(colon);
        minutes = text.mid(colon + 1);
        if (minutes.size() > 2) return -1;
    } else if (text.size() <= 2) {
        hours = text;
    } else if (text.size() <= 4) {
        hours = text.left(text.size() - 2);
        minutes = text.right(2);
    } else {
        return -1;
    }
    if (hours.isEmpty() || hours.size() > 2) return -1;
    for (const QString& part : {hours, minutes})
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    int hour = hours.toInt();
    // One typed digit of the minutes is their tens ("16:3" on the way to "16:30").
    const int minute = minutes.isEmpty() ? 0 : minutes.size() == 1 ? minutes.toInt() * 10 : minutes.toInt();
    if (minute > 59) return -1;
    if (half != 0) {
        if (hour < 1 || hour > 12) return -1;
        hour = hour % 12 + (half == 2 ? 12 : 0);
    }
    if (hour > 23) return -1;
    return hour * 60 + minute;
}

}  // namespace typed_time
