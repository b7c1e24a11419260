#pragma once
// The viewer's picture: the decoded image sampled at the widget's size and
// mapped through the levels, zoomed with the wheel, moved by dragging and
// with the arrows, and the lines measured on it drawn over it.

#include "core/xray/render.h"
#include "core/xray/view_settings.h"

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

class XrayCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Tool { Pan, Measure, Calibrate };

    explicit XrayCanvas(QWidget* parent = nullptr);

    // Shows the picture with its kept settings, fitted to the widget.
    void show_picture(std::shared_ptr<xray::Renderer> renderer, const xray::ViewSettings& settings);
    // A sentence in place of the picture (it could not be read, or is still being read).
    void show_message(const QString& text);
    bool has_picture() const { return renderer_ != nullptr; }
    const xray::Picture* picture() const { return renderer_ ? &renderer_->picture() : nullptr; }
    QString message() const { return message_; }

    xray::ViewSettings settings() const;
    xray::Levels levels() const { return levels_; }
    void set_levels(const xray::Levels& levels);
    xray::Levels default_levels() const;

    xray::View view() const { return view_; }
    // Whether the picture is fitted to the widget (and follows its size).
    bool fitted() const { return fitted_; }
    void set_view(const xray::View& view);
    void fit();
    void one_to_one();
    void zoom_by(double factor);
    void pan_by(QPointF screen_delta);
    void turn_left();
    void turn_right();
    void mirror();
    // Levels and orientation as the file has them, fitted; measurements and calibration stay.
    void reset();

    void set_tool(Tool tool) { tool_ = tool; }
    Tool tool() const { return tool_; }
    void set_calibration(std::optional<double> mm_per_pixel);
    void clear_lines();
    int line_count() const { return int(lines_.size()); }
    // The millimetres per pixel lengths use now, or none.
    std::optional<xray::Spacing> spacing() const;

    // What is shown, measurements drawn over it, at the widget's size.
    QImage shown_image() const;

    // Bytes held beside the decoded picture: its halved copies, the samples and what is shown.
    qint64 _bytes_held() const { return (renderer_ ? renderer_->bytes_held() : 0) + shown_.sizeInBytes(); }
    // The picture point at a widget point; for tests driving the mouse.
    QPointF _to_picture(QPointF point) const;
    QPointF _to_screen(QPointF point) const;

Q_SIGNALS:
    // Zoom or position changed (the compared picture follows).
    void view_changed();
    // Levels, orientation, calibration or measurements changed (they are kept).
    void settings_changed();
    // A line drawn with the calibration tool.
    void calibration_drawn(xray::Line line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void view_moved();
    void paint_lines(QPainter& painter) const;
    void prepare();

    std::shared_ptr<xray::Renderer> renderer_;
    QString message_;
    xray::View view_;
    xray::Levels levels_;
    std::optional<double> mm_per_pixel_;
    std::vector<xray::Line> lines_;
    Tool tool_ = Tool::Pan;
    bool fitted_ = true;  // follows the widget's size until zoomed or moved
    // The drag under way: where it began, and the line being drawn.
    std::optional<QPointF> drag_from_;
    std::optional<xray::Line> drawing_;
    QImage shown_;
    bool sample_stale_ = true;
    bool map_stale_ = true;
};
