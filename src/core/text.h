#pragma once
// Small text helpers shared by the importers and the screens.

#include <QString>

namespace text {

// The first `count` characters of a text, counting a surrogate pair as one
// character so that a pair is never cut in half.
QString first_chars(const QString& text, qsizetype count);

}  // namespace text
