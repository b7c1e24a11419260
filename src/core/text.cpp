/*
 * Walks UTF-16 units to shorten a text or test it for digits.
 */
#include "core/text.h"

namespace text {

QString first_chars(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype n = 0; n < count && units < text.size(); ++n) {
        // An unpaired surrogate, even the last unit, counts as one character.
        const bool pair =
            text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

bool is_digits(QStringView text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    // Empty text skips the loop, so it is refused here.
    return !text.isEmpty();
}

}  // namespace text
