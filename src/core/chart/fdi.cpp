/*
 * Splits a tooth number into a tens digit (quadrant) and a units digit (position) and derives
 * kind, surfaces and chart place from them, keeping no state. valid() is the check that a number
 * names a tooth; kind(), letter() and chart_column() do not make it, so their callers need a valid
 * number. surface_of() reads letters back by searching letter(). chart_rows() places teeth with
 * chart_column(), and neighbour() looks them up through the same mapping, so the two must agree.
 */
#include "core/chart/fdi.h"

#include <algorithm>

namespace fdi {
namespace {

int quadrant(int tooth) {
    return tooth / 10;
}

// Counted from the midline outwards: 1 is next to it, 8 (or 5 in a primary quadrant) is farthest.
int position(int tooth) {
    return tooth % 10;
}

// The patient's right: quadrants 1, 4, 5 and 8, drawn on the left half.
bool right_side(int tooth) {
    const int q = quadrant(tooth);
    return q == 1 || q == 4 || q == 5 || q == 8;
}

bool anterior(int tooth) {
    const Kind k = kind(tooth);
    return k == Kind::Incisor || k == Kind::Canine;
}

}  // namespace

// Positions end at 8 in permanent quadrants and at 5 in primary ones, so 48 passes while 49 and 56
// do not. Zero, negative and three-digit numbers fail on the quadrant.
bool valid(int tooth) {
    const int q = quadrant(tooth);
    const int p = position(tooth);
    if (q >= 1 && q <= 4) return p >= 1 && p <= 8;
    if (q >= 5 && q <= 8) return p >= 1 && p <= 5;
    return false;
}

bool primary(int tooth) {
    return valid(tooth) && quadrant(tooth) >= 5;
}

bool upper(int tooth) {
    const int q = quadrant(tooth);
    return q == 1 || q == 2 || q == 5 || q == 6;
}

// Primary quadrants 5 to 8 are numbered four above the permanent 1 to 4, hence the 40.
int successor(int primary_tooth) {
    return primary(primary_tooth) ? primary_tooth - 40 : 0;
}

// Positions 6 to 8 have no primary tooth before them: 35 gives 75, 36 gives 0.
int predecessor(int permanent_tooth) {
    if (!valid(permanent_tooth) || primary(permanent_tooth) || position(permanent_tooth) > 5) return 0;
    return permanent_tooth + 40;
}

Kind kind(int tooth) {
    const int p = position(tooth);
    if (p <= 2) return Kind::Incisor;
    if (p == 3) return Kind::Canine;
    // Primary teeth have no premolars: their fourth and fifth are molars.
    if (p <= 5 && !primary(tooth)) return Kind::Premolar;
    return Kind::Molar;
}

// The five letters of one tooth must stay distinct, since surface_of() returns the first surface
// whose letter matches.
QChar letter(int tooth, Surface surface) {
    switch (surface) {
        case Surface::Mesial:
            return QLatin1Char('M');
        case Surface::Occlusal:
            return QLatin1Char(anterior(tooth) ? 'I' : 'O');
        case Surface::Distal:
            return QLatin1Char('D');
        case Surface::Buccal:
            return QLatin1Char(anterior(tooth) ? 'F' : 'B');
        case Surface::Lingual:
            return QLatin1Char(upper(tooth) ? 'P' : 'L');
    }
    return {};
}

QString surface_name(int tooth, Surface surface) {
    switch (surface) {
        case Surface::Mesial:
            return QStringLiteral("Mesial");
        case Surface::Occlusal:
            return anterior(tooth) ? QStringLiteral("Incisal") : QStringLiteral("Occlusal");
        case Surface::Distal:
            return QStringLiteral("Distal");
        case Surface::Buccal:
            return anterior(tooth) ? QStringLiteral("Facial") : QStringLiteral("Buccal");
        case Surface::Lingual:
            return upper(tooth) ? QStringLiteral("Palatal") : QStringLiteral("Lingual");
    }
    return {};
}

// Case is ignored, but the letter must be the one this tooth uses: "o" is Occlusal on 36 and no
// value on 11, whose edge is "I".
std::optional<Surface> surface_of(int tooth, QChar c) {
    const QChar wanted = c.toUpper();
    for (const Surface s : SURFACES)
        if (letter(tooth, s) == wanted) return s;
    return std::nullopt;
}

// Ticks off the surfaces found, then writes them out in SURFACES order, which both sorts and
// removes repeats: "omo" on 36 becomes "MO". An empty string gives an empty string, not a missing
// value.
std::optional<QString> normalised_surfaces(int tooth, const QString& letters) {
    std::array<bool, SURFACES.size()> present{};
    for (const QChar c : letters) {
        const auto s = surface_of(tooth, c);
        if (!s) return std::nullopt;
        present[static_cast<std::size_t>(*s)] = true;
    }
    QString out;
    for (const Surface s : SURFACES)
        if (present[static_cast<std::size_t>(s)]) out += letter(tooth, s);
    return out;
}

// For 46, a lower right tooth, Left is distal, Right is mesial, Top is lingual and Bottom is
// buccal.
Surface surface_at(int tooth, Side side) {
    switch (side) {
        case Side::Centre:
            return Surface::Occlusal;
        case Side::Top:
            return upper(tooth) ? Surface::Buccal : Surface::Lingual;
        case Side::Bottom:
            return upper(tooth) ? Surface::Lingual : Surface::Buccal;
        case Side::Left:
            return right_side(tooth) ? Surface::Distal : Surface::Mesial;
        case Side::Right:
            return right_side(tooth) ? Surface::Mesial : Surface::Distal;
    }
    return Surface::Occlusal;
}

// Valid teeth land in columns 0 to 15: 18 in 0, 11 in 7, 21 in 8, 28 in 15. Only side and position
// count, so 55 shares column 3 with 15.
int chart_column(int tooth) {
    return right_side(tooth) ? 8 - position(tooth) : 7 + position(tooth);
}

std::vector<ChartRow> chart_rows(bool primary_shown) {
    // The first quadrant of each row, the patient's right.
    std::vector<int> right_quadrants{1, 4};
    if (primary_shown) right_quadrants = {1, 5, 8, 4};
    std::vector<ChartRow> rows;
    for (const int q : right_quadrants) {
        // Starts as zeros. A primary row fills only columns 3 to 12, and the rest keep the 0 that
        // neighbour() reads as no tooth.
        ChartRow row{};
        const int left_of_midline = q * 10;
        // The quadrant across the midline is one higher in the upper arch (1 to 2, 5 to 6) and one
        // lower in the lower (4 to 3, 8 to 7).
        const int right_of_midline = (q == 1 || q == 5 ? q + 1 : q - 1) * 10;
        const int count = q >= 5 ? 5 : 8;
        for (int p = 1; p <= count; ++p) {
            row[static_cast<std::size_t>(chart_column(left_of_midline + p))] = left_of_midline + p;
            row[static_cast<std::size_t>(chart_column(right_of_midline + p))] = right_of_midline + p;
        }
        rows.push_back(row);
    }
    return rows;
}

int neighbour(int tooth, Step step, bool primary_shown) {
    const std::vector<ChartRow> rows = chart_rows(primary_shown);
    const int column = chart_column(tooth);
    int row = -1;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r][static_cast<std::size_t>(column)] == tooth) row = static_cast<int>(r);
    // A primary tooth is in no row while the primary rows are hidden, so the step stays where it
    // is.
    if (row < 0) return tooth;
    const auto at = [&](int r, int c) {
        return rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    switch (step) {
        case Step::Left:
            return column > 0 && at(row, column - 1) ? at(row, column - 1) : tooth;
        case Step::Right:
            return column + 1 < COLUMNS && at(row, column + 1) ? at(row, column + 1) : tooth;
        case Step::Up:
            // Passes over rows that are empty in this column. With primary teeth shown, Up from 48
            // skips both primary rows and reaches 18, while Up from 45 stops at 85.
            for (int r = row - 1; r >= 0; --r)
                if (at(r, column)) return at(r, column);
            return tooth;
        case Step::Down:
            for (int r = row + 1; r < static_cast<int>(rows.size()); ++r)
                if (at(r, column)) return at(r, column);
            return tooth;
    }
    return tooth;
}

std::vector<int> span(int first, int last) {
    // Needed before the search: a 0 would otherwise match an empty column of a primary row.
    if (!valid(first) || !valid(last)) return {};
    for (const ChartRow& row : chart_rows(true)) {
        const auto a = std::find(row.begin(), row.end(), first);
        const auto b = std::find(row.begin(), row.end(), last);
        if (a == row.end() || b == row.end()) continue;
        // The ends may come in either order: 23 and 13 give 13, 12, 11, 21, 22, 23 just as 13 and
        // 23 do.
        const auto [from, to] = std::minmax(a, b);
        return std::vector<int>(from, to + 1);
    }
    return {};
}

// Prints the ends in the order given, without sorting them or checking that they share a row.
QString span_text(int first, int last) {
    if (last == 0 || last == first) return QString::number(first);
    return QStringLiteral("%1\u2013%2").arg(first).arg(last);
}

}  // namespace fdi
