#pragma once
// What the viewer keeps of one image: its levels, how it is turned, a
// calibration and the lines measured on it, and the lengths of those lines
// in millimetres (from the file's pixel size or the calibration) or pixels.

#include "core/xray/levels.h"
#include "core/xray/picture.h"
#include "core/xray/render.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

namespace xray {

struct Line {
    QPointF from;  // picture pixels
    QPointF to;
    bool operator==(const Line&) const = default;
};

struct ViewSettings {
    std::optional<Levels> levels;  // none: the picture's own window
    Orientation orientation;
    std::optional<double> mm_per_pixel;  // set by "Calibrate…"
    std::vector<Line> lines;
    bool operator==(const ViewSettings&) const = default;

    // As stored (JSON), and back; a text that does not read gives the defaults.
    QByteArray to_json() const;
    static ViewSettings from_json(const QByteArray& json);
};

// What a desk stores when its user turned `shown` into `now` while `stored` is
// what the database holds now (another desk may have changed it meanwhile):
// the parts this user changed (levels, orientation, calibration) take the
// user's values, the others stay as stored; the lines this user drew are
// added and those removed taken out, another desk's lines kept.
ViewSettings merged_over(const ViewSettings& stored, const ViewSettings& shown, const ViewSettings& now);

// The millimetres per pixel across and down that lengths use: the
// calibration when there is one, else the file's, else none.
std::optional<Spacing> spacing_for(const Picture& picture, const ViewSettings& settings);

// A line's length in millimetres, or none when the size of a pixel is not known.
std::optional<double> length_mm(const Line& line, const std::optional<Spacing>& spacing);
double length_pixels(const Line& line);
// "12.4 mm", or "245 px" when the size of a pixel is not known.
QString length_text(const Line& line, const std::optional<Spacing>& spacing);

// The calibration that makes `line` measure `millimetres`; none for a line too
// short to calibrate from or a length that is not above zero.
std::optional<double> calibration(const Line& line, double millimetres);

}  // namespace xray
