/*
 * Turns one image's view settings into compact JSON and back, merges a desk's edits into the
 * stored settings, and measures lines. The functions share no state, but to_json and from_json
 * must agree on key names, since a key that is not found quietly falls back to its default. For
 * lengths, spacing_for picks the pixel size that length_mm and length_text then take, and a result
 * of calibration fits mm_per_pixel, which spacing_for prefers over the picture's own spacing.
 */
#include "core/xray/view_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace xray {

QByteArray ViewSettings::to_json() const {
    QJsonObject o;
    // Absent levels write no keys at all, because from_json takes the presence of centre and width
    // to mean that levels were set.
    if (levels) {
        o[QStringLiteral("centre")] = levels->window.centre;
        o[QStringLiteral("width")] = levels->window.width;
        o[QStringLiteral("gamma")] = levels->gamma;
        o[QStringLiteral("invert")] = levels->invert;
    }
    o[QStringLiteral("turns")] = orientation.quarter_turns;
    o[QStringLiteral("flipped")] = orientation.flipped;
    if (mm_per_pixel) o[QStringLiteral("mm_per_pixel")] = *mm_per_pixel;
    QJsonArray list;
    for (const Line& l : lines) list.append(QJsonArray{l.from.x(), l.from.y(), l.to.x(), l.to.y()});
    o[QStringLiteral("lines")] = list;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ViewSettings ViewSettings::from_json(const QByteArray& json) {
    ViewSettings s;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return s;
    const QJsonObject o = doc.object();
    if (o.contains(QStringLiteral("centre")) && o.contains(QStringLiteral("width"))) {
        Levels l;
        l.window.centre = o[QStringLiteral("centre")].toDouble();
        l.window.width = std::max(1.0, o[QStringLiteral("width")].toDouble(1));
        l.gamma = o[QStringLiteral("gamma")].toDouble(1.0);
        // Written as a negated range so that NaN would fail it too.
        if (!(l.gamma > 0.05 && l.gamma < 20)) l.gamma = 1.0;
        l.invert = o[QStringLiteral("invert")].toBool();
        s.levels = l;
    }
    // The remainder keeps the sign in C++, so 4 is added before the second one: -1 gives 3, and 5
    // gives 1.
    s.orientation.quarter_turns = ((o[QStringLiteral("turns")].toInt() % 4) + 4) % 4;
    s.orientation.flipped = o[QStringLiteral("flipped")].toBool();
    const double mm = o[QStringLiteral("mm_per_pixel")].toDouble(0);
    if (mm > 0 && std::isfinite(mm)) s.mm_per_pixel = mm;
    for (const QJsonValue& v : o[QStringLiteral("lines")].toArray()) {
        const QJsonArray a = v.toArray();
        if (a.size() != 4) continue;
        s.lines.push_back(Line{{a[0].toDouble(), a[1].toDouble()}, {a[2].toDouble(), a[3].toDouble()}});
    }
    return s;
}

ViewSettings merged_over(const ViewSettings& stored, const ViewSettings& shown, const ViewSettings& now) {
    ViewSettings out = stored;
    // Compared with what was shown, not with stored: if both are unturned here but stored has one
    // turn, that turn survives.
    if (now.levels != shown.levels) out.levels = now.levels;
    if (now.orientation != shown.orientation) out.orientation = now.orientation;
    if (now.mm_per_pixel != shown.mm_per_pixel) out.mm_per_pixel = now.mm_per_pixel;
    const auto has = [](const std::vector<Line>& lines, const Line& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    std::vector<Line> lines;
    // With shown A, B, now A, C and stored A, B, D, this loop keeps A and D, and the next adds C.
    for (const Line& l : stored.lines)
        if (!has(shown.lines, l) || has(now.lines, l)) lines.push_back(l);  // removed here: left out
    for (const Line& l : now.lines)
        if (!has(shown.lines, l) && !has(lines, l)) lines.push_back(l);  // drawn here
    out.lines = std::move(lines);
    return out;
}

std::optional<Spacing> spacing_for(const Picture& picture, const ViewSettings& settings) {
    if (settings.mm_per_pixel) return Spacing{.x = *settings.mm_per_pixel, .y = *settings.mm_per_pixel};
    return picture.spacing;
}

double length_pixels(const Line& line) {
    const QPointF d = line.to - line.from;
    return std::hypot(d.x(), d.y());
}

std::optional<double> length_mm(const Line& line, const std::optional<Spacing>& spacing) {
    if (!spacing) return std::nullopt;
    const QPointF d = line.to - line.from;
    // Each axis is scaled before the root because pixels need not be square: 3 across and 4 down
    // at 0.1 and 0.2 mm give about 0.85 mm.
    return std::hypot(d.x() * spacing->x, d.y() * spacing->y);
}

QString length_text(const Line& line, const std::optional<Spacing>& spacing) {
    if (const auto mm = length_mm(line, spacing)) return QStringLiteral("%1 mm").arg(*mm, 0, 'f', 1);
    return QStringLiteral("%1 px").arg(std::lround(length_pixels(line)));
}

std::optional<double> calibration(const Line& line, double millimetres) {
    const double px = length_pixels(line);
    // The length check also keeps the division below away from zero; 50 mm over 400 px gives
    // 0.125.
    if (px < 2.0 || !(millimetres > 0) || !std::isfinite(millimetres)) return std::nullopt;
    return millimetres / px;
}

}  // namespace xray
