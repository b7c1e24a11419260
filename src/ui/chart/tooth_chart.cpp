#include "ui/chart/tooth_chart.h"

#include "ui/chart/tooth_widget.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>

namespace {

// Grid rows: upper permanent, upper primary, the line between the arches,
// lower primary, lower permanent. Column 8 is the midline.
int grid_row(int tooth) {
    if (fdi::upper(tooth)) return fdi::primary(tooth) ? 1 : 0;
    return fdi::primary(tooth) ? 3 : 4;
}

int grid_column(int tooth) {
    const int column = fdi::chart_column(tooth);
    return column < 8 ? column : column + 1;
}

QFrame* line(QFrame::Shape shape) {
    auto* frame = new QFrame;
    frame->setFrameShape(shape);
    frame->setStyleSheet(QStringLiteral("color: #7f9db9;"));
    return frame;
}

}  // namespace

ToothChart::ToothChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tooth_chart"));
    setAccessibleName(QStringLiteral("Dental chart"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    for (const fdi::ChartRow& row : fdi::chart_rows(true)) {
        for (const int t : row) {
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
    grid->addWidget(line(QFrame::HLine), 2, 0, 1, fdi::COLUMNS + 1);
    grid->addWidget(line(QFrame::VLine), 0, 8, 5, 1);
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
    if (!shown) {
        const ChartSelection before = selection_;
        selection_.drop_primary();
        if (fdi::primary(current_))
            _make_current(fdi::successor(current_), isAncestorOf(QApplication::focusWidget()));
        if (!(selection_ == before)) {
            _show_selection();
            Q_EMIT selection_changed();
        }
    }
}

void ToothChart::set_marks(const std::map<int, findings::ToothMarks>& marks) {
    for (const auto& [t, w] : teeth_) {
        const auto it = marks.find(t);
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
    selection_.click(tooth, surface < 0 ? std::nullopt : std::optional(static_cast<fdi::Surface>(surface)),
                     add);
    _show_selection();
    Q_EMIT selection_changed();
}

void ToothChart::_on_menu(int tooth, const QPoint& global_pos) {
    _make_current(tooth, false);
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
    if (ToothWidget* before = this->tooth(current_); before && before != next)
        before->setFocusPolicy(Qt::ClickFocus);
    next->setFocusPolicy(Qt::StrongFocus);
    current_ = tooth;
    if (focus) next->setFocus(Qt::OtherFocusReason);
}

void ToothChart::_show_selection() {
    for (const auto& [t, w] : teeth_) w->set_selected(selection_.contains(t), selection_.surfaces(t));
}
