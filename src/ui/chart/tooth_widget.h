#pragma once
// One tooth of the chart: its number and its five surfaces drawn as the
// dentist faces the patient, coloured by the findings, a focusable control
// named "Tooth {FDI}". It only draws and reports clicks and keys; the chart
// decides what they do.

#include "core/chart/fdi.h"
#include "core/chart/findings.h"

#include <QColor>
#include <QPolygonF>
#include <QStaticText>
#include <QWidget>
#include <array>
#include <optional>

class ToothWidget : public QWidget {
    Q_OBJECT
public:
    ToothWidget(int tooth, QWidget* parent = nullptr);

    int tooth() const { return tooth_; }
    void set_marks(const findings::ToothMarks& marks);
    // Whether the tooth is picked, and which of its surfaces (letters; empty: the whole tooth).
    void set_selected(bool selected, const QString& surfaces);
    bool selected() const { return selected_; }

    // The surface drawn under a point of the widget; none on the number.
    std::optional<fdi::Surface> surface_at(const QPointF& pos) const;
    // Where a surface is drawn, for tests that click it.
    QPointF centre_of(fdi::Surface surface) const;

    QSize sizeHint() const override;
    // The tooth drawn `scale` times its first size (at least 1): the chart grows with its window.
    void set_scale(qreal scale);
    // The size of a tooth at scale 1.
    static QSize base_size();

    // The colour a finding is drawn in.
    static QColor colour_of(const QString& finding);

Q_SIGNALS:
    // A click (or Space); `surface` is -1 for the whole tooth, else a fdi::Surface.
    void clicked(int tooth, int surface, bool add);
    // A right click, Enter or the menu key, at `global_pos`.
    void menu_requested(int tooth, const QPoint& global_pos);
    // An arrow key.
    void step(int tooth, fdi::Step step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRectF diagram() const;
    QRectF number_box() const;
    std::array<QPolygonF, fdi::SURFACES.size()> regions() const;
    void update_description();

    int tooth_;
    qreal scale_ = 1;
    QStaticText number_;
    findings::ToothMarks marks_;
    bool selected_ = false;
    QString picked_surfaces_;
};
