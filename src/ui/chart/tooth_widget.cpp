/*
 * Draws one tooth as a number and a square diagram split into five surfaces, and turns mouse and
 * keyboard input into signals. regions() computes the surface polygons from the current size, and
 * both painting and hit testing use them, so what is drawn is what can be clicked. The widget does
 * not change its own selection: it emits clicked, and the owner answers through set_selected.
 * Marks, selection and scale each store their new value and then ask for a repaint.
 */
#include "ui/chart/tooth_widget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int WIDTH = 44;
constexpr int NUMBER_HEIGHT = 18;
constexpr qreal DIAGRAM = 34;
constexpr qreal INNER = 0.42;  // the occlusal square, as a share of the diagram

const QColor OUTLINE(0x55, 0x55, 0x55);
const QColor PICKED(0x1f, 0x3f, 0x7a);
const QColor PICKED_BACKGROUND(0xc5, 0xd5, 0xe8);
const QColor MISSING_CROSS(0x7a, 0x1f, 0x1f);

}  // namespace

ToothWidget::ToothWidget(int tooth, QWidget* parent)
    : QWidget(parent), tooth_(tooth), number_(QString::number(tooth)) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Tooth %1").arg(tooth));
    setToolTip(QStringLiteral("Tooth %1").arg(tooth));
    // Gives the accessible description a value before any marks or selection arrive.
    update_description();
}

QSize ToothWidget::base_size() {
    // 44 by 60 at scale 1: 18 for the number, 34 for the diagram and 8 of spacing.
    return QSize(WIDTH, NUMBER_HEIGHT + static_cast<int>(DIAGRAM) + 8);
}

QSize ToothWidget::sizeHint() const {
    const QSize base = base_size();
    return QSize(qRound(base.width() * scale_), qRound(base.height() * scale_));
}

void ToothWidget::set_scale(qreal scale) {
    scale = std::max<qreal>(1, scale);
    // The chart sets the scale on every tooth at each resize, so an unchanged scale returns before
    // any layout or repaint.
    if (qFuzzyCompare(scale, scale_)) return;
    scale_ = scale;
    // sizeHint() reads scale_, so the new scale must be stored first.
    setFixedSize(sizeHint());
    update();
}

QColor ToothWidget::colour_of(const QString& finding) {
    static const std::pair<const char*, QColor> colours[] = {
        {"Caries", QColor(0xd9, 0x34, 0x2b)},    {"Filled", QColor(0x2e, 0x6f, 0xd8)},
        {"Crown", QColor(0xd4, 0xa0, 0x17)},     {"Root Canal Treated", QColor(0x8e, 0x44, 0xad)},
        {"Missing", QColor(0x55, 0x55, 0x55)},   {"Implant", QColor(0x16, 0xa0, 0x85)},
        {"Fractured", QColor(0xe6, 0x7e, 0x22)}, {"Impacted", QColor(0x79, 0x55, 0x48)},
        {"Mobile", QColor(0xc2, 0x18, 0x5b)},
    };
    // Case is ignored, so "caries" typed by hand gets the same colour as "Caries".
    for (const auto& [name, colour] : colours)
        if (finding.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return colour;
    return QColor(0x7f, 0x8c, 0x8d);  // a finding typed by hand
}

void ToothWidget::set_marks(const findings::ToothMarks& marks) {
    marks_ = marks;
    update_description();
    update();
}

void ToothWidget::set_selected(bool selected, const QString& surfaces) {
    // The chart passes the selection to every tooth after each change; only teeth whose state
    // differs go on to repaint.
    if (selected_ == selected && picked_surfaces_ == surfaces) return;
    selected_ = selected;
    picked_surfaces_ = surfaces;
    update_description();
    update();
}

QRectF ToothWidget::diagram() const {
    const qreal side = DIAGRAM * scale_;
    const qreal x = (width() - side) / 2;
    // The number sits on the outer edge of the chart: above an upper tooth, below a lower one.
    const qreal y = fdi::upper(tooth_) ? (NUMBER_HEIGHT + 2) * scale_ : 4 * scale_;
    return QRectF(x, y, side, side);
}

QRectF ToothWidget::number_box() const {
    const qreal high = NUMBER_HEIGHT * scale_;
    return fdi::upper(tooth_) ? QRectF(0, 1, width(), high) : QRectF(0, height() - high - 1, width(), high);
}

std::array<QPolygonF, fdi::SURFACES.size()> ToothWidget::regions() const {
    const QRectF outer = diagram();
    // At scale 1 this is 34 * 0.58 / 2 = 9.86 on each side, which leaves a centre square of 14.28.
    const qreal inset = outer.width() * (1 - INNER) / 2;
    const QRectF inner = outer.adjusted(inset, inset, -inset, -inset);
    const auto quad = [](QPointF a, QPointF b, QPointF c, QPointF d) { return QPolygonF({a, b, c, d}); };
    const std::pair<fdi::Side, QPolygonF> sides[] = {
        {fdi::Side::Top, quad(outer.topLeft(), outer.topRight(), inner.topRight(), inner.topLeft())},
        {fdi::Side::Bottom,
         quad(outer.bottomLeft(), outer.bottomRight(), inner.bottomRight(), inner.bottomLeft())},
        {fdi::Side::Left, quad(outer.topLeft(), outer.bottomLeft(), inner.bottomLeft(), inner.topLeft())},
        {fdi::Side::Right,
         quad(outer.topRight(), outer.bottomRight(), inner.bottomRight(), inner.topRight())},
        {fdi::Side::Centre, QPolygonF(inner)},
    };
    std::array<QPolygonF, fdi::SURFACES.size()> out;
    for (const auto& [side, polygon] : sides)
        out[static_cast<std::size_t>(fdi::surface_at(tooth_, side))] = polygon;
    return out;
}

std::optional<fdi::Surface> ToothWidget::surface_at(const QPointF& pos) const {
    const auto polygons = regions();
    // The centre first: it shares its edges with the four around it.
    for (const fdi::Surface s : {fdi::Surface::Occlusal, fdi::Surface::Mesial, fdi::Surface::Distal,
                                 fdi::Surface::Buccal, fdi::Surface::Lingual})
        if (polygons[static_cast<std::size_t>(s)].containsPoint(pos, Qt::OddEvenFill)) return s;
    // Reached for a point outside the diagram, such as on the number; mousePressEvent then reports
    // -1.
    return std::nullopt;
}

QPointF ToothWidget::centre_of(fdi::Surface surface) const {
    const QPolygonF polygon = regions()[static_cast<std::size_t>(surface)];
    QPointF sum;
    for (const QPointF& p : polygon) sum += p;
    return sum / qreal(polygon.size());
}

void ToothWidget::update_description() {
    QStringList parts;
    if (!marks_.whole.isEmpty()) parts << marks_.whole;
    for (const fdi::Surface s : fdi::SURFACES) {
        const QString& finding = marks_.surfaces[static_cast<std::size_t>(s)];
        if (!finding.isEmpty()) parts << QStringLiteral("%1: %2").arg(fdi::letter(tooth_, s)).arg(finding);
    }
    // Parts are joined with "; ", so a selected tooth with only a crown reads "Crown; selected".
    if (selected_) parts << QStringLiteral("selected");
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
}

void ToothWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        p.fillRect(rect(), PICKED_BACKGROUND);
        p.setPen(QPen(PICKED, 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

    const bool missing = marks_.missing();
    QFont number_font = font();
    number_font.setPixelSize(qRound(12 * scale_));
    number_font.setBold(true);
    p.setFont(number_font);
    p.setPen(missing ? QColor(0x99, 0x99, 0x99) : QColor(Qt::black));
    // Laid out once: the chart repaints its fifty-two numbers often.
    number_.prepare(QTransform(), number_font);
    const QRectF box = number_box();
    p.drawStaticText(QPointF(box.center().x() - number_.size().width() / 2,
                             box.center().y() - number_.size().height() / 2),
                     number_);

    const auto polygons = regions();
    // Left invalid for a missing tooth and for one without a whole-tooth finding, which turns off
    // both the tint and the coloured frame below.
    const QColor whole = marks_.whole.isEmpty() || missing ? QColor() : colour_of(marks_.whole);
    if (missing) p.setOpacity(0.35);
    for (const fdi::Surface s : fdi::SURFACES) {
        const QString& finding = marks_.surfaces[static_cast<std::size_t>(s)];
        QColor fill(Qt::white);
        // A surface's own finding wins over the whole tooth's tint: a crowned tooth with caries on
        // one surface shows that surface red and the others in a lighter crown colour.
        if (!finding.isEmpty())
            fill = colour_of(finding);
        else if (whole.isValid())
            fill = whole.lighter(170);
        p.setBrush(fill);
        p.setPen(QPen(OUTLINE, 1));
        p.drawPolygon(polygons[static_cast<std::size_t>(s)]);
    }
    if (whole.isValid()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(whole, 3 * scale_));
        p.drawRect(diagram().adjusted(1, 1, -1, -1));
    }
    // Restored before the cross is drawn, so a missing tooth is faded but its cross, picked
    // surfaces and focus frame are at full strength.
    p.setOpacity(1);
    if (missing) {
        p.setPen(QPen(MISSING_CROSS, 3 * scale_, Qt::SolidLine, Qt::RoundCap));
        const QRectF d = diagram().adjusted(-2, -2, 2, 2);
        p.drawLine(d.topLeft(), d.bottomRight());
        p.drawLine(d.topRight(), d.bottomLeft());
    }

    // Drawn after the fills as a hatched pattern, so the finding's colour still shows between the
    // lines.
    for (const QChar c : picked_surfaces_) {
        const auto s = fdi::surface_of(tooth_, c);
        // A letter that names no surface on this tooth is skipped, because the empty optional
        // can't be used as an index.
        if (!s) continue;
        p.setBrush(QBrush(PICKED, Qt::BDiagPattern));
        p.setPen(QPen(PICKED, 2));
        p.drawPolygon(polygons[static_cast<std::size_t>(*s)]);
    }

    // Inset further than the selection frame, so both can be seen on a tooth that is picked and
    // focused.
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(PICKED, 1, Qt::DashLine));
        p.drawRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5));
    }
}

void ToothWidget::mousePressEvent(QMouseEvent* event) {
    // Only the left button picks. A right press is left to the base class, and its menu comes
    // through contextMenuEvent.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const auto surface = surface_at(event->position());
    // The surface travels as an int, with -1 for the tooth as a whole; Ctrl is passed on as the
    // request to add to the selection.
    Q_EMIT clicked(tooth_, surface ? static_cast<int>(*surface) : -1,
                   event->modifiers().testFlag(Qt::ControlModifier));
}

void ToothWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            // Only the wish to move is sent; the owner decides which tooth is next and gives it
            // the focus.
            Q_EMIT step(tooth_, fdi::Step::Left);
            return;
        case Qt::Key_Right:
            Q_EMIT step(tooth_, fdi::Step::Right);
            return;
        case Qt::Key_Up:
            Q_EMIT step(tooth_, fdi::Step::Up);
            return;
        case Qt::Key_Down:
            Q_EMIT step(tooth_, fdi::Step::Down);
            return;
        case Qt::Key_Space:
            // The keyboard has no pointer position, so Space picks the whole tooth and never a
            // single surface.
            Q_EMIT clicked(tooth_, -1, event->modifiers().testFlag(Qt::ControlModifier));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT menu_requested(tooth_, mapToGlobal(rect().center()));
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void ToothWidget::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint at =
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(rect().center());
    Q_EMIT menu_requested(tooth_, at);
}
