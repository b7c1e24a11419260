/*
 * Lays out one ToothWidget per tooth on a grid of 17 columns and 5 rows, and owns the selection
 * that those widgets display. Clicks, menu requests and arrow steps arrive as signals from the
 * teeth; the handlers move the current tooth, update selection_, push it back to the widgets and
 * then announce the change. Resizing, or showing and hiding the primary teeth, recomputes the
 * scale and places every tooth again.
 */
#include "ui/chart/tooth_chart.h"

#include "ui/chart/tooth_widget.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace {

// Grid rows: upper permanent, upper primary, the line between the arches,
// lower primary, lower permanent. Column 8 is the midline.
int grid_row(int tooth) {
    if (fdi::upper(tooth)) return fdi::primary(tooth) ? 1 : 0;
    return fdi::primary(tooth) ? 3 : 4;
}

int grid_column(int tooth) {
    // Columns 0 to 7 stay as they are and 8 to 15 move one to the right, which leaves grid column
    // 8 free for the midline.
    const int column = fdi::chart_column(tooth);
    return column < 8 ? column : column + 1;
}

// The chart's measures at scale 1: its margin, the gap between teeth, the
// width of the midline's column and the height of the line between the arches.
constexpr int MARGIN = 4;
constexpr int GAP = 2;
constexpr int MIDLINE = 8;
constexpr qreal LARGEST = 3;

}  // namespace

ToothChart::ToothChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tooth_chart"));
    setAccessibleName(QStringLiteral("Dental chart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const fdi::ChartRow& row : fdi::chart_rows(true)) {
        for (const int t : row) {
            // A 0 in a chart row is a place without a tooth.
            if (t == 0) continue;
            auto* w = new ToothWidget(t, this);
            // Replaces the StrongFocus a ToothWidget starts with; _make_current gives it back to
            // one tooth.
            w->setFocusPolicy(Qt::ClickFocus);
            teeth_[t] = w;
            connect(w, &ToothWidget::clicked, this, &ToothChart::_on_click);
            connect(w, &ToothWidget::menu_requested, this, &ToothChart::_on_menu);
            connect(w, &ToothWidget::step, this, &ToothChart::_on_step);
        }
    }
    set_primary_shown(false);
    _make_current(current_, false);
}

ToothWidget* ToothChart::tooth(int fdi_number) const {
    const auto it = teeth_.find(fdi_number);
    return it == teeth_.end() ? nullptr : it->second;
}

void ToothChart::set_primary_shown(bool shown) {
    primary_shown_ = shown;
    for (const auto& [t, w] : teeth_)
        if (fdi::primary(t)) w->setVisible(shown);
    // The natural height depends on the shown rows, so the surrounding layout has to ask for the
    // size again.
    updateGeometry();
    _place();
    if (!shown) {
        const ChartSelection before = selection_;
        selection_.drop_primary();
        // The current tooth must be a visible one, or Tab would have no tooth to stop at. The
        // successor takes the focus only if the focus is inside the chart, so it isn't pulled from
        // another control.
        if (fdi::primary(current_))
            _make_current(fdi::successor(current_), isAncestorOf(QApplication::focusWidget()));
        if (!(selection_ == before)) {
            _show_selection();
            Q_EMIT selection_changed();
        }
    }
}

QSize ToothChart::_natural() const {
    const QSize tooth = ToothWidget::base_size();
    const int rows = primary_shown_ ? 4 : 2;
    // 16 teeth and the midline make 17 columns with 16 gaps: 8 + 16 * 44 + 8 + 32 = 752 wide. With
    // two rows of teeth the height is 8 + 2 * 60 + 8 + 4 = 140.
    return QSize(2 * MARGIN + 16 * tooth.width() + MIDLINE + 16 * GAP,
                 2 * MARGIN + rows * tooth.height() + MIDLINE + rows * GAP);
}

QSize ToothChart::sizeHint() const {
    return _natural();
}

QSize ToothChart::minimumSizeHint() const {
    return _natural();
}

void ToothChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

void ToothChart::_place() {
    const QSize natural = _natural();
    // The tighter direction decides. A chart of 1504 by 400 without primary teeth allows 2.0
    // across and about 2.86 down, so the scale is 2; the result stays within 1 and LARGEST.
    scale_ = std::clamp(std::min(qreal(width()) / natural.width(), qreal(height()) / natural.height()),
                        qreal(1), LARGEST);
    const QSize tooth = ToothWidget::base_size() * scale_;
    const int gap = qRound(GAP * scale_);
    const int midline = qRound(MIDLINE * scale_);
    // The columns' and the shown rows' left and top edges, the whole centred in the chart.
    int column_x[17];
    int x = 0;
    for (int c = 0; c < 17; ++c) {
        column_x[c] = x;
        x += (c == 8 ? midline : tooth.width()) + gap;
    }
    int row_y[5];
    int y = 0;
    for (int r = 0; r < 5; ++r) {
        row_y[r] = y;
        // Hidden primary rows add no height. Rows 1 and 3 then share their top edge with the row
        // after them, which does no harm because their teeth are not visible.
        if (r == 2)
            y += midline + gap;
        else if (r == 0 || r == 4 || primary_shown_)
            y += tooth.height() + gap;
    }
    // x has one gap too many after the last column, so it is taken off before centring.
    const int left = std::max(0, (width() - (x - gap)) / 2);
    const int top = std::max(0, (height() - (y - gap)) / 2);
    for (const auto& [t, w] : teeth_) {
        w->set_scale(scale_);
        w->move(left + column_x[grid_column(t)], top + row_y[grid_row(t)]);
    }
    update();
}

void ToothChart::set_marks(const std::map<int, findings::ToothMarks>& marks) {
    for (const auto& [t, w] : teeth_) {
        const auto it = marks.find(t);
        // A tooth absent from the map gets empty marks, which clears what it showed before.
        w->set_marks(it == marks.end() ? findings::ToothMarks{} : it->second);
    }
}

void ToothChart::clear_selection() {
    if (selection_.empty()) return;
    selection_.clear();
    _show_selection();
    Q_EMIT selection_changed();
}

void ToothChart::_on_click(int tooth, int surface, bool add) {
    _make_current(tooth, false);
    // ToothWidget sends -1 when no surface was hit, and that becomes an empty optional, meaning
    // the tooth itself.
    selection_.click(tooth, surface < 0 ? std::nullopt : std::optional(static_cast<fdi::Surface>(surface)),
                     add);
    _show_selection();
    Q_EMIT selection_changed();
}

void ToothChart::_on_menu(int tooth, const QPoint& global_pos) {
    _make_current(tooth, false);
    // A tooth that is already picked leaves the selection alone, so the menu can act on several
    // teeth.
    if (!selection_.contains(tooth)) {
        selection_.click(tooth, std::nullopt, false);
        _show_selection();
        Q_EMIT selection_changed();
    }
    Q_EMIT menu_requested(global_pos);
}

void ToothChart::_on_step(int tooth, fdi::Step step) {
    const int next = fdi::neighbour(tooth, step, primary_shown_);
    if (next != tooth) _make_current(next, true);
}

void ToothChart::_make_current(int tooth, bool focus) {
    ToothWidget* next = this->tooth(tooth);
    if (!next) return;
    // The old tooth is looked up through current_, so this has to come before current_ is changed.
    if (ToothWidget* before = this->tooth(current_); before && before != next)
        before->setFocusPolicy(Qt::ClickFocus);
    next->setFocusPolicy(Qt::StrongFocus);
    current_ = tooth;
    if (focus) next->setFocus(Qt::OtherFocusReason);
}

void ToothChart::_show_selection() {
    for (const auto& [t, w] : teeth_) w->set_selected(selection_.contains(t), selection_.surfaces(t));
}

void ToothChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(QColor(0x7f, 0x9d, 0xb9), 1));
    // The midline between 11 and 21, the arches' line between the lowest upper row and the highest lower one.
    const QRect right = tooth(11)->geometry();
    const QRect left = tooth(21)->geometry();
    // QRect's right() is the last pixel inside, hence the half added. At scale 1 and natural size
    // tooth 11 ends at 369 and tooth 21 starts at 382, which gives 376, the middle of the midline
    // column from 372 to 380.
    const qreal x = (right.right() + left.left()) / 2.0 + 0.5;
    const ToothWidget* upper = tooth(primary_shown_ ? 51 : 11);
    const ToothWidget* lower = tooth(primary_shown_ ? 81 : 41);
    const qreal y = (upper->geometry().bottom() + lower->geometry().top()) / 2.0 + 0.5;
    p.drawLine(QPointF(x, tooth(18)->geometry().top()), QPointF(x, tooth(48)->geometry().bottom()));
    p.drawLine(QPointF(tooth(18)->geometry().left(), y), QPointF(tooth(28)->geometry().right(), y));
}
