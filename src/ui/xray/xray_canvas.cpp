/*
 * Draws an X-ray in two cached steps and turns mouse and keys into changes of the view or new
 * lines. view_ decides what renderer_ samples, levels_ how the samples are mapped into shown_, and
 * lines are painted over that at each paint. Changes merely set sample_stale_ or map_stale_ and
 * call update(); prepare() does the work owed at the next paint or shown_image(). Lines are kept
 * in picture coordinates, so they follow zooming and panning. Without a renderer a message is
 * shown and most actions do nothing.
 */
#include "ui/xray/xray_canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Zoom is in screen pixels per picture pixel, so 1.0 is one to one.
constexpr double min_zoom = 0.02;
constexpr double max_zoom = 32.0;
constexpr int arrow_step = 40;

}  // namespace

XrayCanvas::XrayCanvas(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(200, 150);
    setAccessibleName(QStringLiteral("X-ray picture"));
    // Qt does not clear the background, so paintEvent() has to cover the whole widget: with the
    // dark fill or with shown_, which has the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The renderer must not be null. It is stored first because default_levels() reads it, and no
// signal is sent, since loading kept settings is not a change to keep.
void XrayCanvas::show_picture(std::shared_ptr<xray::Renderer> renderer, const xray::ViewSettings& settings) {
    renderer_ = std::move(renderer);
    message_.clear();
    levels_ = settings.levels.value_or(default_levels());
    mm_per_pixel_ = settings.mm_per_pixel;
    lines_ = settings.lines;
    view_ = xray::fitted(renderer_->size(), settings.orientation, size());
    fitted_ = true;
    drawing_.reset();
    drag_from_.reset();
    sample_stale_ = map_stale_ = true;
    update();
}

void XrayCanvas::show_message(const QString& text) {
    renderer_.reset();
    lines_.clear();
    message_ = text;
    shown_ = QImage();
    update();
}

xray::Levels XrayCanvas::default_levels() const {
    if (!renderer_) return {};
    return xray::Levels{.window = xray::default_window(renderer_->picture())};
}

xray::ViewSettings XrayCanvas::settings() const {
    xray::ViewSettings s;
    if (!renderer_) return s;
    // Levels equal to the default are left out, so show_picture() works them out from the picture
    // again.
    if (!(levels_ == default_levels())) s.levels = levels_;
    s.orientation = view_.orientation;
    s.mm_per_pixel = mm_per_pixel_;
    s.lines = lines_;
    return s;
}

void XrayCanvas::set_levels(const xray::Levels& levels) {
    // Equal levels end here without a signal, so a control that sets them in answer to
    // settings_changed() does not go round in circles.
    if (levels == levels_) return;
    levels_ = levels;
    // The samples stay good when levels change; only the mapping is done again.
    map_stale_ = true;
    update();
    Q_EMIT settings_changed();
}

// Sends no view_changed(), so a canvas made to follow another does not answer back.
void XrayCanvas::set_view(const xray::View& view) {
    view_ = view;
    view_.zoom = std::clamp(view_.zoom, min_zoom, max_zoom);
    fitted_ = false;
    sample_stale_ = true;
    update();
}

void XrayCanvas::view_moved() {
    fitted_ = false;
    sample_stale_ = true;
    update();
    Q_EMIT view_changed();
}

void XrayCanvas::fit() {
    if (!renderer_) return;
    view_ = xray::fitted(renderer_->size(), view_.orientation, size());
    sample_stale_ = true;
    update();
    Q_EMIT view_changed();
    // Set after the signal: should a slot call set_view() on this canvas, that would clear the
    // flag.
    fitted_ = true;
}

void XrayCanvas::one_to_one() {
    if (!renderer_) return;
    view_ = xray::zoomed_at(view_, size(), 1.0, QPointF(width() / 2.0, height() / 2.0));
    view_moved();
}

void XrayCanvas::zoom_by(double factor) {
    if (!renderer_) return;
    // Held to the limits: at zoom 20 a factor of 2 gives 32, not 40.
    const double zoom = std::clamp(view_.zoom * factor, min_zoom, max_zoom);
    view_ = xray::zoomed_at(view_, size(), zoom, QPointF(width() / 2.0, height() / 2.0));
    view_moved();
}

void XrayCanvas::pan_by(QPointF screen_delta) {
    if (!renderer_) return;
    // The centre moves against the drag and in picture pixels: at zoom 2, a drag of 40 to the
    // right takes it 20 to the left, and the picture follows the pointer.
    view_.centre -= screen_delta / view_.zoom;
    view_moved();
}

void XrayCanvas::turn_left() {
    if (!renderer_) return;
    view_.orientation = view_.orientation.turned_left();
    // Turning swaps width and height, so the picture is fitted anew; fit() reads the orientation
    // set just above.
    fit();
    Q_EMIT settings_changed();
}

void XrayCanvas::turn_right() {
    if (!renderer_) return;
    view_.orientation = view_.orientation.turned_right();
    fit();
    Q_EMIT settings_changed();
}

void XrayCanvas::mirror() {
    if (!renderer_) return;
    const bool was_fitted = fitted_;
    const QSize turned = xray::turned_size(renderer_->size(), view_.orientation);
    view_.orientation = view_.orientation.mirrored();
    // The centre is measured in the turned picture, so it is reflected across that width: at width
    // 1000, 300 becomes 700. The same part stays in the middle, and the zoom is kept.
    view_.centre.setX(turned.width() - view_.centre.x());
    sample_stale_ = true;
    fitted_ = was_fitted;
    update();
    Q_EMIT view_changed();
    Q_EMIT settings_changed();
}

void XrayCanvas::reset() {
    if (!renderer_) return;
    levels_ = default_levels();
    view_.orientation = {};
    map_stale_ = true;
    fit();
    Q_EMIT settings_changed();
}

void XrayCanvas::set_calibration(std::optional<double> mm_per_pixel) {
    mm_per_pixel_ = mm_per_pixel;
    // A repaint is enough: the lengths are written afresh at each paint and are not part of
    // shown_.
    update();
    Q_EMIT settings_changed();
}

void XrayCanvas::clear_lines() {
    if (lines_.empty()) return;
    lines_.clear();
    update();
    Q_EMIT settings_changed();
}

std::optional<xray::Spacing> XrayCanvas::spacing() const {
    if (!renderer_) return std::nullopt;
    xray::ViewSettings s;
    s.mm_per_pixel = mm_per_pixel_;
    return xray::spacing_for(renderer_->picture(), s);
}

QPointF XrayCanvas::_to_picture(QPointF point) const {
    return renderer_ ? xray::to_picture(renderer_->size(), view_, size(), point) : point;
}

QPointF XrayCanvas::_to_screen(QPointF point) const {
    return renderer_ ? xray::to_screen(renderer_->size(), view_, size(), point) : point;
}

// The steps go in this order because each can make the next one due: a new size calls for new
// samples, and new samples for a new mapping. If only the levels changed, the last step runs
// alone.
void XrayCanvas::prepare() {
    if (!renderer_) return;
    if (shown_.size() != size()) {
        shown_ = QImage(size(), QImage::Format_RGB32);
        sample_stale_ = true;
    }
    if (sample_stale_) {
        renderer_->sample(view_, size());
        sample_stale_ = false;
        map_stale_ = true;
    }
    if (map_stale_) {
        // The row length is passed in pixels of 4 bytes: a row of 3200 bytes is 800 pixels.
        renderer_->map(levels_, reinterpret_cast<quint32*>(shown_.bits()), int(shown_.bytesPerLine() / 4));
        map_stale_ = false;
    }
}

void XrayCanvas::paint_lines(QPainter& painter) const {
    if (!renderer_) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const auto spacing = this->spacing();
    std::vector<xray::Line> all = lines_;
    if (drawing_) all.push_back(*drawing_);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (const xray::Line& line : all) {
        const QPointF a = _to_screen(line.from), b = _to_screen(line.to);
        // A wide dark stroke under the narrow coloured one keeps the line visible on bright and
        // dark parts alike.
        painter.setPen(QPen(QColor(0, 0, 0, 160), 4));
        painter.drawLine(a, b);
        // The line being drawn was added last, so comparing addresses finds it; this needs the
        // loop to go by reference.
        const bool calibrating = drawing_ && &line == &all.back() && tool_ == Tool::Calibrate;
        painter.setPen(QPen(calibrating ? QColor(255, 170, 0) : QColor(60, 220, 90), 2));
        painter.drawLine(a, b);
        for (const QPointF& end : {a, b}) painter.drawEllipse(end, 3, 3);
        const QString text = xray::length_text(line, spacing);
        const QPointF at = (a + b) / 2 + QPointF(8, -8);
        painter.setPen(QPen(Qt::black));
        painter.drawText(at + QPointF(1, 1), text);
        painter.setPen(QPen(QColor(255, 255, 140)));
        painter.drawText(at, text);
    }
}

void XrayCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!renderer_) {
        painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    prepare();
    painter.drawImage(0, 0, shown_);
    paint_lines(painter);
}

QImage XrayCanvas::shown_image() const {
    auto* self = const_cast<XrayCanvas*>(this);
    self->prepare();
    // The lines are painted on a copy, so that shown_ stays free of them for the next paint.
    QImage out = renderer_ ? shown_.copy() : QImage(size(), QImage::Format_RGB32);
    if (!renderer_) {
        out.fill(QColor(0x20, 0x20, 0x20));
        return out;
    }
    {
        // The block ends the painter before out is copied or returned.
        QPainter painter(&out);
        paint_lines(painter);
    }
    // The part of the widget the picture covers, without the margin around it.
    const QSize p = renderer_->size();
    // All four corners are taken, because in a turned or mirrored picture the point (0, 0) need
    // not be at the top left. The start values lie far outside, so the first corner replaces them.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const QPointF corner :
         {QPointF(0, 0), QPointF(p.width(), 0), QPointF(0, p.height()), QPointF(p.width(), p.height())}) {
        const QPointF at = _to_screen(corner);
        left = std::min(left, at.x());
        right = std::max(right, at.x());
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y());
    }
    const QRectF covered(QPointF(left, top), QPointF(right, bottom));
    // Cut to the widget: a picture reaching from -100 to 900 across a widget 800 wide gives 0 to
    // 800. If it lies wholly outside, the uncropped image is returned.
    const QRect crop = covered.toAlignedRect().intersected(out.rect());
    return crop.isEmpty() ? out : out.copy(crop);
}

void XrayCanvas::resizeEvent(QResizeEvent*) {
    if (!renderer_) return;
    // A fitted picture is fitted to the new size; one zoomed or moved keeps its zoom and centre.
    // Qt paints after a resize, so no update() is needed.
    if (fitted_) {
        view_ = xray::fitted(renderer_->size(), view_.orientation, size());
        Q_EMIT view_changed();
        fitted_ = true;
    }
    sample_stale_ = true;
}

void XrayCanvas::wheelEvent(QWheelEvent* event) {
    if (!renderer_) return;
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    // An ordinary wheel notch is 120, one step: two notches give 1.25 squared, so zoom 1 becomes
    // 1.5625.
    const double zoom = std::clamp(view_.zoom * std::pow(1.25, steps), min_zoom, max_zoom);
    view_ = xray::zoomed_at(view_, size(), zoom, event->position());
    view_moved();
    event->accept();
}

void XrayCanvas::mousePressEvent(QMouseEvent* event) {
    if (!renderer_ || event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    drag_from_ = event->position();
    // Whether drawing_ is set here decides if the moves that follow stretch a line or pan, even if
    // the tool is changed during the drag.
    if (tool_ != Tool::Pan) {
        const QPointF p = _to_picture(event->position());
        drawing_ = xray::Line{p, p};
    }
}

void XrayCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_from_) return;
    if (drawing_) {
        drawing_->to = _to_picture(event->position());
        update();
        return;
    }
    const QPointF delta = event->position() - *drag_from_;
    // The start moves along, so the next pan covers just the step since this one. While a line is
    // drawn it stays put, as the release measures from it.
    drag_from_ = event->position();
    pan_by(delta);
}

void XrayCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_from_ || event->button() != Qt::LeftButton) return;
    const QPointF start = *drag_from_;
    drag_from_.reset();
    if (!drawing_) return;
    drawing_->to = _to_picture(event->position());
    const xray::Line line = *drawing_;
    drawing_.reset();
    update();
    // A click without a drag draws nothing.
    if (QLineF(start, event->position()).length() < 4) return;
    // A calibration line is handed to the receiver and not kept among the measurements.
    if (tool_ == Tool::Calibrate) {
        Q_EMIT calibration_drawn(line);
        return;
    }
    lines_.push_back(line);
    Q_EMIT settings_changed();
}

void XrayCanvas::keyPressEvent(QKeyEvent* event) {
    if (!renderer_) return QWidget::keyPressEvent(event);
    switch (event->key()) {
        case Qt::Key_Left:
            // The left arrow pushes the picture to the right, bringing what lies further left into
            // view.
            pan_by(QPointF(arrow_step, 0));
            break;
        case Qt::Key_Right:
            pan_by(QPointF(-arrow_step, 0));
            break;
        case Qt::Key_Up:
            pan_by(QPointF(0, arrow_step));
            break;
        case Qt::Key_Down:
            pan_by(QPointF(0, -arrow_step));
            break;
        default:
            // Other keys go to the base class, so that a parent widget can still use them.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}
