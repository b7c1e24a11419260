#pragma once
// Teeth in FDI two-digit numbering: which numbers name a tooth, what kind of
// tooth it is, the letters of its five surfaces, and where it stands on the
// chart as the dentist faces the patient. A tooth is always stored and
// printed by its FDI number.

#include <QChar>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace fdi {

// 11–18, 21–28, 31–38 and 41–48 (permanent); 51–55, 61–65, 71–75 and 81–85 (primary).
bool valid(int tooth);
bool primary(int tooth);
// Quadrants 1, 2, 5 and 6.
bool upper(int tooth);

// The permanent tooth that takes a primary tooth's place (55 -> 15, 71 -> 31),
// and the primary tooth before a permanent one (11 -> 51); 0 where there is none.
int successor(int primary_tooth);
int predecessor(int permanent_tooth);

enum class Kind { Incisor, Canine, Premolar, Molar };
Kind kind(int tooth);

// The five surfaces in the order their letters are written.
enum class Surface { Mesial, Occlusal, Distal, Buccal, Lingual };
constexpr std::array<Surface, 5> SURFACES = {Surface::Mesial, Surface::Occlusal, Surface::Distal,
                                             Surface::Buccal, Surface::Lingual};

// M; O, or I on incisors and canines; D; B, or F on incisors and canines;
// L, or P on upper teeth.
QChar letter(int tooth, Surface surface);
// "Mesial", "Occlusal"/"Incisal", "Distal", "Buccal"/"Facial", "Lingual"/"Palatal".
QString surface_name(int tooth, Surface surface);
std::optional<Surface> surface_of(int tooth, QChar letter);

// The letters of a tooth's surfaces in their written order, each once
// ("dom" -> "MOD"); no value when a letter is not one of this tooth's.
std::optional<QString> normalised_surfaces(int tooth, const QString& letters);

// Where a surface is drawn, the dentist facing the patient: the patient's
// right on the left, the upper arch on top, each tooth's outer face towards
// the edge of the chart and its mesial face towards the midline.
enum class Side { Top, Bottom, Left, Right, Centre };
Surface surface_at(int tooth, Side side);

// The chart: sixteen columns, 18 … 11 | 21 … 28 over 48 … 41 | 31 … 38, with
// the primary rows 55 … 51 | 61 … 65 over 85 … 81 | 71 … 75 between them
// when shown, each primary tooth in the column of its successor. 0 marks a
// column without a tooth.
constexpr int COLUMNS = 16;
using ChartRow = std::array<int, COLUMNS>;
std::vector<ChartRow> chart_rows(bool primary_shown);
int chart_column(int tooth);

// The tooth an arrow key reaches from `tooth`: along its row (across the
// midline), or to the nearest row above or below with a tooth in the same
// column (across the arches). `tooth` itself at the edge.
enum class Step { Left, Right, Up, Down };
int neighbour(int tooth, Step step, bool primary_shown);

// The teeth from `first` to `last` along their chart row, both included (the
// units of a bridge); empty when the two are not in one row.
std::vector<int> span(int first, int last);
// "36" for one tooth, "13–23" for a span.
QString span_text(int first, int last);

}  // namespace fdi
