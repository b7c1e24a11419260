#pragma once
// "X-Ray — {name} — {file name}": one image of the patient looked at as a
// dentist reads it (zoom, move, levels, gamma, invert, turns, measuring), its
// settings kept in the database, the previous and next images a key away, a
// second image beside it, and what is shown printed or saved.

#include "core/xray/render.h"
#include "core/xray/view_settings.h"
#include "ui/background.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QSlider;
class QTimer;
class XrayCanvas;

class XrayViewer : public QMainWindow {
    Q_OBJECT
public:
    // The patient's viewer, opened or brought forward, showing `path`; `images`
    // are the patient's images in the pane's order (PageUp/PageDown walk them).
    static XrayViewer* open_for(QWidget* parent, qint64 patient_id, const QString& patient_name,
                                const QStringList& images, const QString& path);
    static XrayViewer* find(qint64 patient_id);

    XrayViewer(QWidget* parent, qint64 patient_id, QString patient_name, QStringList images);
    ~XrayViewer() override;

    void show_path(const QString& path);
    // The previous (-1) or next (+1) image of the patient.
    void step(int by);

    // For tests and the benchmark.
    XrayCanvas* _canvas() const { return canvas_; }
    XrayCanvas* _compared() const { return compared_; }
    bool _loading() const { return loading_ > 0; }
    QString _status_text() const;
    QString _path() const { return path_; }
    // Writes the changed settings now (on a worker, waited for).
    void _save_now();
    static void _wait_for_saves();
    void _compare_with(const QString& path);
    void _calibrate(const xray::Line& line, double millimetres);
    QSlider* _level_slider() const { return slider_level_; }
    QSlider* _window_slider() const { return slider_window_; }
    QSlider* _gamma_slider() const { return slider_gamma_; }
    QAction* _action(const QString& text) const;
    // The document of "Print…" and "Save as PDF…", written as a PDF file.
    void _write_pdf(const QString& file) const;

Q_SIGNALS:
    // A picture, or why it cannot be shown, is on screen.
    void shown();
    // Files were copied into the patient's folder.
    void images_added(qint64 patient_id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Side {
        QString path;
        xray::ViewSettings saved;  // as last kept
    };
    void build_ui();
    void build_actions();
    void load(XrayCanvas* canvas, const QString& path);
    void controls_from_levels();
    void levels_from_controls();
    void settings_changed(XrayCanvas* canvas);
    void save(XrayCanvas* canvas, Side& side);
    void update_status();
    void update_title();
    void link_from(XrayCanvas* source, XrayCanvas* target);
    void ask_calibration(XrayCanvas* canvas, const xray::Line& line);
    void choose_compare();
    void close_compare();
    void add_files();
    void clear_measurements();
    void print();
    void save_pdf();
    void save_jpeg();
    void paint_document(class QPainter& painter, const QRect& page, int dpi) const;

    const qint64 patient_id_;
    const QString patient_name_;
    QStringList images_;
    QString path_;
    QDateTime file_time_;
    XrayCanvas* canvas_ = nullptr;
    XrayCanvas* compared_ = nullptr;
    Side main_side_;
    Side compared_side_;
    QCheckBox* link_ = nullptr;
    QLabel* label_level_ = nullptr;
    QLabel* label_window_ = nullptr;
    QLabel* label_gamma_ = nullptr;
    QSlider* slider_level_ = nullptr;
    QSlider* slider_window_ = nullptr;
    QSlider* slider_gamma_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* save_timer_ = nullptr;
    std::vector<QAction*> actions_;
    quint64 ticket_ = 0;
    quint64 compare_ticket_ = 0;
    int loading_ = 0;
    bool linking_ = false;
    background::Jobs readers_{this, 2};
};
