#pragma once
// How GoogleTest prints Qt values in failure messages: texts as texts, not
// their code units. Header-only, so the headless tests can use it as well.

#include <QString>
#include <QVariant>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* out) {
    *out << (value.isNull() ? std::string("null") : '"' + value.toString().toStdString() + '"');
}
