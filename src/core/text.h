#pragma once
// Small text helpers shared by the importers and the screens.

#include <QString>
#include <QStringView>

namespace text {

// The first `count` characters of a text, counting a surrogate pair as one
// character so that a pair is never cut in half.
QString first_chars(const QString& text, qsizetype count);

// Whether the text is one or more ASCII digits and nothing else.
bool is_digits(QStringView text);

}  // namespace text
