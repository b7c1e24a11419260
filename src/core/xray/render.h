#pragma once
// The picture as it is shown: turned, mirrored, zoomed and moved, sampled at
// the screen's size from the decoded values (or from halved copies of them
// when zoomed out), then mapped through the levels' lookup table. A change of
// levels maps the same samples again; nothing is decoded twice.

#include "core/xray/levels.h"
#include "core/xray/picture.h"

#include <QPointF>
#include <QSize>
#include <memory>
#include <vector>

namespace xray {

struct Orientation {
    int quarter_turns = 0;  // clockwise, 0..3
    bool flipped = false;   // mirrored left to right after turning
    bool operator==(const Orientation&) const = default;

    Orientation turned_right() const;
    Orientation turned_left() const;
    Orientation mirrored() const { return {quarter_turns, !flipped}; }
};

// What part of the picture the screen shows: `zoom` screen pixels for one
// picture pixel, and the point of the turned picture at the screen's centre.
struct View {
    double zoom = 1.0;
    QPointF centre;
    Orientation orientation;
};

// The picture's size once turned.
QSize turned_size(QSize picture, const Orientation& orientation);
// The zoom at which the turned picture fits `screen`, and the view doing that.
double fit_zoom(QSize picture, const Orientation& orientation, QSize screen);
View fitted(QSize picture, const Orientation& orientation, QSize screen);

// Between the picture's own pixel coordinates and the screen's.
QPointF to_screen(QSize picture, const View& view, QSize screen, QPointF point);
QPointF to_picture(QSize picture, const View& view, QSize screen, QPointF point);

// `view` zoomed to `zoom` keeping the picture point under `anchor` (screen) where it is.
View zoomed_at(const View& view, QSize screen, double zoom, QPointF anchor);

class Renderer {
public:
    explicit Renderer(std::shared_ptr<const Picture> picture);

    const Picture& picture() const { return *picture_; }
    QSize size() const { return {picture_->width, picture_->height}; }

    // Samples the picture for `view` on a screen of `screen` pixels.
    void sample(const View& view, QSize screen);
    QSize sampled_size() const { return sampled_; }
    // Maps the samples through `levels` into `out`, `stride` pixels a row, as 0xffRRGGBB.
    void map(const Levels& levels, quint32* out, int stride);

    // Bytes held: the halved copies and the samples (the picture's own not counted).
    qint64 bytes_held() const;

private:
    struct Level {
        int width = 0;
        int height = 0;
        std::vector<quint16> grey;
        std::vector<quint8> grey8;
        std::vector<quint32> rgb;
    };
    template <class T>
    const T* values_at(int level) const;
    void build_levels();

    std::shared_ptr<const Picture> picture_;
    std::vector<Level> halves_;  // level 1, 2, ... (level 0 is the picture)
    QSize sampled_;
    std::vector<quint32> samples_;  // grey value or 0xffRRGGBB; outside: `outside_`
    quint32 outside_ = 0;
    bool have_table_ = false;
    Levels table_levels_;
    std::vector<quint32> grey_table_;
    std::vector<quint8> channel_table_;
};

}  // namespace xray
