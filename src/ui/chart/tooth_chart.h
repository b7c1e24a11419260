#pragma once
// The whole chart: the teeth in FDI order as the dentist faces the patient,
// the primary teeth between the arches when shown, what is picked, and
// moving between teeth with the arrow keys. Only one tooth at a time takes
// the Tab key, so the chart is one stop in the window's tab order. The teeth
// grow with the room the chart is given (never below their first size).

#include "core/chart/findings.h"
#include "core/chart/selection.h"

#include <QWidget>
#include <map>

class ToothWidget;

class ToothChart : public QWidget {
    Q_OBJECT
public:
    explicit ToothChart(QWidget* parent = nullptr);

    void set_primary_shown(bool shown);
    bool primary_shown() const { return primary_shown_; }
    void set_marks(const std::map<int, findings::ToothMarks>& marks);

    const ChartSelection& selection() const { return selection_; }
    void clear_selection();
    // The tooth the keyboard is on.
    int current() const { return current_; }
    ToothWidget* tooth(int fdi_number) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How many times its first size a tooth is drawn.
    qreal scale() const { return scale_; }

Q_SIGNALS:
    void selection_changed();
    // The tooth menu is asked for at `global_pos`; the tooth it was asked on is picked.
    void menu_requested(const QPoint& global_pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _on_click(int tooth, int surface, bool add);
    void _on_menu(int tooth, const QPoint& global_pos);
    void _on_step(int tooth, fdi::Step step);
    // The tooth that takes the Tab key; `focus` gives it the focus too.
    void _make_current(int tooth, bool focus);
    void _show_selection();
    // The chart's size with the teeth at scale 1, and the teeth placed at the size the chart has.
    QSize _natural() const;
    void _place();

    std::map<int, ToothWidget*> teeth_;
    ChartSelection selection_;
    bool primary_shown_ = false;
    int current_ = 18;
    qreal scale_ = 1;
};
