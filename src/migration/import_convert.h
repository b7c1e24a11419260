#pragma once
// How the importers turn a workbook cell into what the database stores: text,
// whole numbers, sex, dates, times and the old layout's date of birth.
// Conversions never fail on odd content; they fall back to empty text, 0,
// null or "Male".

#include "core/money/money_text.h"
#include "xlsx/xlsx_reader.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <cstddef>
#include <optional>

namespace import_access {

using xlsx::Value;

// A whole number as `_int` gives it. A value whose whole number lies outside
// 64 bits cannot be stored; `fits` says so.
using money::WholeNumber;

// No value, the number zero, an empty text or false.
bool is_empty(const Value& value);

// The text form: a text itself, numbers in decimal (a real as the shortest
// decimal that reads back as itself, ".0" when integral, an exponent from
// 1e16 up and below 1e-4), dates as YYYY-MM-DD, date-and-times as
// YYYY-MM-DD HH:MM:SS and times as HH:MM:SS (with .ffffff when not whole
// seconds), true/false as TRUE/FALSE, a duration as [-]H:MM:SS, an error cell
// by its text. No value gives an empty text.
QString text_form(const Value& value);

// A real number in its shortest round-trip decimal form.
QString real_text(double value);

QString _str(const Value& value);
WholeNumber _int(const Value& value);
QString _normalise_sex(const Value& value);
std::optional<QString> _to_date_str(const Value& value);
QString _to_time_str(const Value& value);
std::optional<QString> _build_dob(const Value& day, const Value& month, const Value& year);

// The id of the first patient with this OPD number, on the given connection.
std::optional<qint64> _get_patient_by_opd(SQLite::Database& connection, const QString& opd_no);

// A legacy id as a key of the map from legacy ids to new patient ids: numbers
// compare by numeric value (12 and 12.0 are one key, true is 1), texts by
// their exact characters, and a number never equals a text.
struct LegacyKey {
    enum class Kind : unsigned char { Whole, Real, Text, Other };
    Kind kind = Kind::Whole;
    qint64 whole = 0;
    double real = 0;
    QString text;  // a text's characters, or another kind's text form
    int other_kind = 0;

    static LegacyKey of(const Value& value);
    bool operator==(const LegacyKey& other) const;
};

struct LegacyKeyHash {
    std::size_t operator()(const LegacyKey& key) const;
};

}  // namespace import_access
