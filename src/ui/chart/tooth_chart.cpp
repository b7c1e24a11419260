/*
 * Lays out one widget per tooth in a grid and keeps the selection, the current tooth and whether
 * primary teeth show. Signals from the tooth widgets arrive in _on_click(), _on_menu() and
 * _on_step(). The first two may change selection_, which _show_selection() passes back to the
 * widgets before selection_changed() goes out. Steps move the current tooth and the focus, and
 * leave the selection alone.
 */
#include "ui/chart/tooth_chart.h"

#include "ui/chart/tooth_widget.h"

#include <QApplication>
#include <QGridLayout>
#include <QPainter>

namespace {

// Grid rows: upper permanent, upper primary, the line between the arches,
// lower primary, lower permanent. Column 8 is the midline.
int grid_row(int tooth) {
    if (fdi::upper(tooth)) return fdi::primary(tooth) ? 1 : 0;
    return fdi::primary(tooth) ? 3 : 4;
}

// Columns from 8 on move one to the right to leave the midline free: 7 stays 7, 8 becomes 9.
int grid_column(int tooth) {
    const int column = fdi::chart_column(tooth);
    return column < 8 ? column : column + 1;
}

}  // namespace

ToothChart::ToothChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tooth_chart"));
    setAccessibleName(QStringLiteral("Dental chart"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    // Primary teeth are built here too and merely hidden afterwards, so showing them later needs
    // no new widgets.
    for (const fdi::ChartRow& row : fdi::chart_rows(true)) {
        for (const int t : row) {
            // A 0 marks a place without a tooth. Skipping it shifts nothing, since the grid place
            // comes from the tooth number.
            if (t == 0) continue;
            auto* w = new ToothWidget(t, this);
            w->setFocusPolicy(Qt::ClickFocus);
            teeth_[t] = w;
            grid->addWidget(w, grid_row(t), grid_column(t), Qt::AlignCenter);
            connect(w, &ToothWidget::clicked, this, &ToothChart::_on_click);
            connect(w, &ToothWidget::menu_requested, this, &ToothChart::_on_menu);
            connect(w, &ToothWidget::step, this, &ToothChart::_on_step);
        }
    }
    // Room for the midline and the line between the arches, drawn in paintEvent.
    grid->setColumnMinimumWidth(8, 8);
    grid->setRowMinimumHeight(2, 8);
    set_primary_shown(false);
    // Gives the starting tooth its place in the Tab order without taking the focus.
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
    // A hidden tooth must not stay selected or current. The current place passes to the tooth's
    // successor, which takes the focus only if a widget inside the chart has it at this point.
    if (!shown) {
        const ChartSelection before = selection_;
        selection_.drop_primary();
        if (fdi::primary(current_))
            _make_current(fdi::successor(current_), isAncestorOf(QApplication::focusWidget()));
        // Comparing with the copy avoids a signal when no primary tooth was selected.
        if (!(selection_ == before)) {
            _show_selection();
            Q_EMIT selection_changed();
        }
    }
}

void ToothChart::set_marks(const std::map<int, findings::ToothMarks>& marks) {
    for (const auto& [t, w] : teeth_) {
        const auto it = marks.find(t);
        // A tooth missing from the map gets empty marks, which clears what it showed before.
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
    // A negative surface stands for a click on the tooth as a whole.
    selection_.click(tooth, surface < 0 ? std::nullopt : std::optional(static_cast<fdi::Surface>(surface)),
                     add);
    _show_selection();
    Q_EMIT selection_changed();
}

void ToothChart::_on_menu(int tooth, const QPoint& global_pos) {
    _make_current(tooth, false);
    // A menu opened on a selected tooth keeps the whole selection; on another tooth, that tooth is
    // picked first. The menu signal comes last so that its receiver finds the selection up to
    // date.
    if (!selection_.contains(tooth)) {
        selection_.click(tooth, std::nullopt, false);
        _show_selection();
        Q_EMIT selection_changed();
    }
    Q_EMIT menu_requested(global_pos);
}

void ToothChart::_on_step(int tooth, fdi::Step step) {
    const int next = fdi::neighbour(tooth, step, primary_shown_);
    // Getting the same tooth back means there is nowhere to go in that direction.
    if (next != tooth) _make_current(next, true);
}

// Keeps one tooth as the chart's Tab stop: the previous one falls back to click focus and the new
// one gets strong focus. The previous tooth has to be looked up before current_ is overwritten. A
// number without a widget changes nothing.
void ToothChart::_make_current(int tooth, bool focus) {
    ToothWidget* next = this->tooth(tooth);
    if (!next) return;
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
    // QRect::right() is the last pixel inside, hence the added half: with 100 and 111 the gap runs
    // from 101 to 111, and 105.5 + 0.5 gives its middle, 106.
    const qreal x = (right.right() + left.left()) / 2.0 + 0.5;
    // With primary teeth shown, their rows lie next to the line between the arches, so 51 and 81
    // take the place of 11 and 41.
    const ToothWidget* upper = tooth(primary_shown_ ? 51 : 11);
    const ToothWidget* lower = tooth(primary_shown_ ? 81 : 41);
    const qreal y = (upper->geometry().bottom() + lower->geometry().top()) / 2.0 + 0.5;
    p.drawLine(QPointF(x, tooth(18)->geometry().top()), QPointF(x, tooth(48)->geometry().bottom()));
    p.drawLine(QPointF(tooth(18)->geometry().left(), y), QPointF(tooth(28)->geometry().right(), y));
}
