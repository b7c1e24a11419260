/*
 * Works out which picture value lies under each screen pixel, then colours it. The Renderer's
 * constructor prepares halved copies, sample() fills a screen-sized buffer with raw values, and
 * map() turns that buffer into colours, so a new view needs sample() before map(). Points travel
 * between picture and screen by way of the turned and mirrored picture, and View::centre is given
 * in those turned coordinates.
 */
#include "core/xray/render.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace xray {

Orientation Orientation::turned_right() const {
    // Mirrored, a turn to the right on screen is a turn to the left of the picture beneath.
    return {(quarter_turns + (flipped ? 3 : 1)) % 4, flipped};
}

Orientation Orientation::turned_left() const {
    // Three turns stand for one the other way, which keeps the sum from going negative and the
    // result within 0..3.
    return {(quarter_turns + (flipped ? 1 : 3)) % 4, flipped};
}

QSize turned_size(QSize picture, const Orientation& orientation) {
    return orientation.quarter_turns % 2 ? picture.transposed() : picture;
}

double fit_zoom(QSize picture, const Orientation& orientation, QSize screen) {
    const QSize turned = turned_size(picture, orientation);
    // With nothing to fit, 1 avoids a division by zero and a zoom of 0, by which to_picture()
    // would later divide.
    if (turned.isEmpty() || screen.isEmpty()) return 1.0;
    return std::min(double(screen.width()) / turned.width(), double(screen.height()) / turned.height());
}

View fitted(QSize picture, const Orientation& orientation, QSize screen) {
    const QSize turned = turned_size(picture, orientation);
    return View{.zoom = fit_zoom(picture, orientation, screen),
                .centre = QPointF(turned.width() / 2.0, turned.height() / 2.0),
                .orientation = orientation};
}

namespace {

// Picture point to turned-and-mirrored point, and back.
QPointF turn(QSize p, const Orientation& o, QPointF s) {
    const double w = p.width(), h = p.height();
    QPointF t;
    switch (o.quarter_turns % 4) {
        case 1:
            // In a 400 x 300 picture the top left corner (0, 0) goes to (300, 0), the top right of
            // the 300 x 400 result.
            t = {h - s.y(), s.x()};
            break;
        case 2:
            t = {w - s.x(), h - s.y()};
            break;
        case 3:
            t = {s.y(), w - s.x()};
            break;
        default:
            t = s;
            break;
    }
    // Mirroring comes after the turn, so it needs the turned width, which is the picture's height
    // after an odd number of turns.
    if (o.flipped) t.setX(turned_size(p, o).width() - t.x());
    return t;
}

QPointF unturn(QSize p, const Orientation& o, QPointF t) {
    const double w = p.width(), h = p.height();
    // Undoes turn() in reverse order: the mirroring was applied last, so it comes off first.
    if (o.flipped) t.setX(turned_size(p, o).width() - t.x());
    switch (o.quarter_turns % 4) {
        case 1:
            return {t.y(), h - t.x()};
        case 2:
            return {w - t.x(), h - t.y()};
        case 3:
            return {w - t.y(), t.x()};
        default:
            return t;
    }
}

}  // namespace

QPointF to_screen(QSize picture, const View& view, QSize screen, QPointF point) {
    const QPointF t = turn(picture, view.orientation, point);
    // view.centre lands in the middle of the screen at any zoom. On a screen 800 wide at zoom 2, a
    // point 50 to its right lands at 400 + 100 = 500.
    return QPointF(screen.width() / 2.0, screen.height() / 2.0) + (t - view.centre) * view.zoom;
}

QPointF to_picture(QSize picture, const View& view, QSize screen, QPointF point) {
    const QPointF t =
        view.centre + (point - QPointF(screen.width() / 2.0, screen.height() / 2.0)) / view.zoom;
    return unturn(picture, view.orientation, t);
}

View zoomed_at(const View& view, QSize screen, double zoom, QPointF anchor) {
    const QPointF half(screen.width() / 2.0, screen.height() / 2.0);
    // Finds the turned point under the anchor at the old zoom, then solves to_screen() for the
    // centre that leaves it there at the new one. With the anchor 100 pixels right of the middle,
    // going from zoom 1 to 2 moves the centre 50 to the right. Neither zoom may be 0.
    const QPointF under = view.centre + (anchor - half) / view.zoom;
    View out = view;
    out.zoom = zoom;
    out.centre = under - (anchor - half) / zoom;
    return out;
}

namespace {

// Each value of `out` (nw x nh) the mean of the 2 x 2 values of `src` (w x h) beneath it.
template <class T>
void halve(const T* src, int w, int h, int nw, int nh, std::vector<T>& out) {
    out.resize(std::size_t(nw) * nh);
    for (int y = 0; y < nh; ++y) {
        const T* r0 = src + std::size_t(2 * y) * w;
        // A source one row high has no second row, so its only row counts twice. With a larger odd
        // height the last row is left out, as nh was rounded down.
        const T* r1 = 2 * y + 1 < h ? r0 + w : r0;
        T* row = out.data() + std::size_t(y) * nw;
        for (int x = 0; x < nw; ++x) {
            const int x1 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
            // The 2 rounds to the nearest value: 10, 10, 11 and 11 add up to 42, and 44 / 4 = 11.
            // Summing as quint32 leaves room for four 16-bit values.
            row[x] = T((quint32(r0[2 * x]) + r0[x1] + r1[2 * x] + r1[x1] + 2) / 4);
        }
    }
}

void halve_rgb(const quint32* src, int w, int h, int nw, int nh, std::vector<quint32>& out) {
    out.resize(std::size_t(nw) * nh);
    for (int y = 0; y < nh; ++y) {
        const quint32* r0 = src + std::size_t(2 * y) * w;
        const quint32* r1 = 2 * y + 1 < h ? r0 + w : r0;
        for (int x = 0; x < nw; ++x) {
            const int x1 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
            const quint32 px[4] = {r0[2 * x], r0[x1], r1[2 * x], r1[x1]};
            // The top byte must be set, because map() takes a colour sample of 0 as lying outside
            // the picture.
            quint32 v = 0xff000000u;
            for (int shift : {0, 8, 16}) {
                quint32 sum = 0;
                // Each channel is summed apart, so that no carry spills into its neighbour.
                for (quint32 p : px) sum += (p >> shift) & 0xffu;
                v |= ((sum + 2) / 4) << shift;
            }
            out[std::size_t(y) * nw + x] = v;
        }
    }
}

// Nearest values along each screen row: a start point and a step across and down, all affine.
template <class T>
void sample_rows(const T* values, int lw, int lh, QPointF o, QPointF across, QPointF down, double fx,
                 double fy, int sw, int sh, quint32* samples) {
    const double ax = across.x() * fx, ay = across.y() * fy;
    for (int y = 0; y < sh; ++y) {
        // Each row starts from a fresh product, so rounding errors from the repeated additions
        // cannot build up from row to row.
        double sx = (o.x() + y * down.x()) * fx, sy = (o.y() + y * down.y()) * fy;
        quint32* out = samples + std::size_t(y) * sw;
        for (int x = 0; x < sw; ++x, sx += ax, sy += ay) {
            // Must come before the casts: int() cuts toward zero, so -0.3 would pass for column 0.
            // Skipped pixels keep what the buffer was filled with.
            if (sx < 0 || sy < 0) continue;
            const int ix = int(sx), iy = int(sy);
            if (ix >= lw || iy >= lh) continue;
            out[x] = quint32(values[std::size_t(iy) * lw + ix]);
        }
    }
}

}  // namespace

Renderer::Renderer(std::shared_ptr<const Picture> picture) : picture_(std::move(picture)) {
    // For greys this is the index of the background entry in grey_table(), 4096 at 12 bits. For
    // colour, 0 cannot clash with a 0xffRRGGBB pixel.
    outside_ = picture_->colour ? 0u : quint32(1u << picture_->bits);
    build_levels();
}

void Renderer::build_levels() {
    // Halved copies down to about 512 pixels across, each value the mean of four.
    int w = picture_->width, h = picture_->height;
    const Picture& p = *picture_;
    while (std::max(w, h) > 512) {
        // A 2000 x 1500 picture gets copies of 1000 x 750 and 500 x 375. The floor of 1 keeps a
        // very thin picture from losing its short side.
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        Level next{.width = nw, .height = nh};
        // Points into halves_, so it is good only until the push_back below, which may move the
        // elements.
        const Level* last = halves_.empty() ? nullptr : &halves_.back();
        if (p.colour)
            halve_rgb(last ? last->rgb.data() : p.rgb.data(), w, h, nw, nh, next.rgb);
        else if (!p.grey8.empty())
            halve(last ? last->grey8.data() : p.grey8.data(), w, h, nw, nh, next.grey8);
        else
            halve(last ? last->grey.data() : p.grey.data(), w, h, nw, nh, next.grey);
        halves_.push_back(std::move(next));
        w = nw;
        h = nh;
    }
}

// T has to match the vector the picture uses (quint8 for grey8, quint16 for grey, quint32 for
// rgb), since the others are empty. Level n is stored at halves_[n - 1].
template <class T>
const T* Renderer::values_at(int level) const {
    const Picture& p = *picture_;
    const Level* l = level == 0 ? nullptr : &halves_[std::size_t(level - 1)];
    if constexpr (std::is_same_v<T, quint8>) return l ? l->grey8.data() : p.grey8.data();
    if constexpr (std::is_same_v<T, quint16>) return l ? l->grey.data() : p.grey.data();
    if constexpr (std::is_same_v<T, quint32>) return l ? l->rgb.data() : p.rgb.data();
}

void Renderer::sample(const View& view, QSize screen) {
    sampled_ = screen.isValid() ? screen : QSize(0, 0);
    // Everything starts as outside, so sample_rows() writes only the pixels that hit the picture.
    samples_.assign(std::size_t(sampled_.width()) * std::size_t(std::max(0, sampled_.height())), outside_);
    if (sampled_.isEmpty() || picture_->empty()) return;
    // The smallest copy still holding at least one value for each screen pixel.
    int level = 0;
    while (level < int(halves_.size()) && view.zoom * double(1 << (level + 1)) <= 1.0) ++level;
    // At zoom 0.3 the loop accepts level 1 (0.3 * 2 = 0.6) and refuses level 2 (0.3 * 4 = 1.2).
    const int lw = level == 0 ? picture_->width : halves_[std::size_t(level - 1)].width;
    const int lh = level == 0 ? picture_->height : halves_[std::size_t(level - 1)].height;
    // Taken from the real sizes, because halving rounds down: 1001 columns become 500, a little
    // less than half.
    const double fx = double(lw) / picture_->width, fy = double(lh) / picture_->height;
    const QSize p = size();
    // The mapping is affine, so three pixel centres describe it fully: a start, a step right and a
    // step down. Turning and mirroring are already contained in the steps.
    const QPointF o = to_picture(p, view, screen, QPointF(0.5, 0.5));
    const QPointF across = to_picture(p, view, screen, QPointF(1.5, 0.5)) - o;
    const QPointF down = to_picture(p, view, screen, QPointF(0.5, 1.5)) - o;
    const int sw = sampled_.width(), sh = sampled_.height();
    if (picture_->colour)
        sample_rows(values_at<quint32>(level), lw, lh, o, across, down, fx, fy, sw, sh, samples_.data());
    else if (!picture_->grey8.empty())
        sample_rows(values_at<quint8>(level), lw, lh, o, across, down, fx, fy, sw, sh, samples_.data());
    else
        sample_rows(values_at<quint16>(level), lw, lh, o, across, down, fx, fy, sw, sh, samples_.data());
}

void Renderer::map(const Levels& levels, quint32* out, int stride) {
    // The picture stays the same for the Renderer's life, so the levels alone decide whether the
    // table is still valid.
    if (!have_table_ || !(levels == table_levels_)) {
        if (picture_->colour)
            channel_table_ = channel_table(levels);
        else
            grey_table_ = grey_table(picture_->bits, levels);
        table_levels_ = levels;
        have_table_ = true;
    }
    const int sw = sampled_.width(), sh = sampled_.height();
    for (int y = 0; y < sh; ++y) {
        const quint32* in = samples_.data() + std::size_t(y) * sw;
        quint32* row = out + std::size_t(y) * stride;
        if (!picture_->colour) {
            const quint32* table = grey_table_.data();
            // Reads without a bounds check: the table has (1 << bits) + 1 entries, so grey values
            // must stay below 1 << bits.
            for (int x = 0; x < sw; ++x) row[x] = table[in[x]];
        } else {
            const quint8* t = channel_table_.data();
            for (int x = 0; x < sw; ++x) {
                const quint32 v = in[x];
                // Samples outside the picture skip the levels and get the same grey as
                // grey_table()'s default background.
                row[x] = v == 0 ? 0xff202020u
                                : 0xff000000u | (quint32(t[(v >> 16) & 0xff]) << 16) |
                                      (quint32(t[(v >> 8) & 0xff]) << 8) | t[v & 0xff];
            }
        }
    }
}

qint64 Renderer::bytes_held() const {
    qint64 bytes = qint64(samples_.size()) * 4 + qint64(grey_table_.size()) * 4;
    for (const Level& l : halves_)
        bytes += qint64(l.grey.size()) * 2 + qint64(l.grey8.size()) + qint64(l.rgb.size()) * 4;
    return bytes;
}

}  // namespace xray
