/*
 * Keeps a window for each patient's X-rays and moves images, levels and settings through it.
 * show_path() starts load(), which decodes on a worker and comes back to fill the canvas, the
 * sliders, the linked canvas and the status line. Changes made on a canvas return as signals that
 * restart a timer, after which save() queues a write on jobs that outlive the window. Ticket
 * numbers discard loads that a newer request has overtaken, and linking_ stops the two canvases
 * from answering each other in circles.
 */
#include "ui/xray/xray_viewer.h"

#include "core/xray/view_store.h"
#include "ui/actions.h"
#include "ui/xray/xray_canvas.h"
#include "ui/xray/xray_decode.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <cmath>

namespace {

// One entry per patient id. A QPointer turns null when its window is destroyed, so a leftover
// entry reads as no viewer rather than as a dangling pointer.
QHash<qint64, QPointer<XrayViewer>>& open_viewers() {
    static QHash<qint64, QPointer<XrayViewer>> viewers;
    return viewers;
}

// Settings are written after the window may have gone: the application owns these jobs.
background::Jobs& writers() {
    // Made on first use, which must come after the application object exists, since that becomes
    // the owner.
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 1);
    return *jobs;
}

// What a reading job hands back to the window. It is filled on the worker and touched by the
// window only in load()'s result callback.
struct Loaded {
    std::shared_ptr<xray::Renderer> renderer;
    xray::ViewSettings settings;
    QDateTime file_time;
};

// True for grey pictures of more than 8 bits, whose sliders work in grey values instead of -100 to
// 100. No picture counts as not deep.
bool deep(const xray::Picture* p) {
    return p && !p->colour && p->bits > 8;
}

QString day_text(const QString& iso) {
    const QDate d = QDate::fromString(iso, Qt::ISODate);
    // "2024-03-05" becomes "05-03-2024"; text that is not an ISO date is shown as it stands.
    return d.isValid() ? d.toString(QStringLiteral("dd-MM-yyyy")) : iso;
}

}  // namespace

XrayViewer* XrayViewer::find(qint64 patient_id) {
    // value() gives a null pointer for an unknown patient and adds no entry to the hash.
    return open_viewers().value(patient_id).data();
}

XrayViewer* XrayViewer::open_for(QWidget* parent, qint64 patient_id, const QString& patient_name,
                                 const QStringList& images, const QString& path) {
    XrayViewer* viewer = find(patient_id);
    if (!viewer) {
        viewer = new XrayViewer(parent ? parent->window() : nullptr, patient_id, patient_name, images);
        viewer->show();
    } else {
        // The caller's list replaces the old one before show_path() runs, so that stepping follows
        // the current order of the folder.
        viewer->images_ = images;
        if (viewer->isMinimized()) viewer->showNormal();
        viewer->raise();
        viewer->activateWindow();
    }
    viewer->show_path(path);
    return viewer;
}

XrayViewer::XrayViewer(QWidget* parent, qint64 patient_id, QString patient_name, QStringList images)
    : QMainWindow(parent, Qt::Window),
      patient_id_(patient_id),
      patient_name_(std::move(patient_name)),
      images_(std::move(images)) {
    // Closing destroys the window, and the destructor then takes it out of open_viewers(). No
    // pointer to a viewer may be kept across a close.
    setAttribute(Qt::WA_DeleteOnClose);
    open_viewers().insert(patient_id_, this);
    resize(1280, 700);
    // The order matters: build_actions() places its bar before the one build_ui() makes, and its
    // actions use the canvases. The save timer comes last, so neither builder may cause
    // settings_changed(), which starts it.
    build_ui();
    build_actions();
    save_timer_ = new QTimer(this);
    save_timer_->setSingleShot(true);
    // Each change restarts the 600 ms, so dragging a slider ends in one save after it comes to
    // rest, not one for each step.
    save_timer_->setInterval(600);
    connect(save_timer_, &QTimer::timeout, this, actions::guarded(this, [this] { _save_now(); }));
    canvas_->setFocus();  // the arrows move the picture at once
}

XrayViewer::~XrayViewer() {
    // Only an entry that points to this very window is removed, so a second viewer registered for
    // the same patient keeps its own. The QPointer still holds here, because the base class
    // destructors that clear it run later.
    if (open_viewers().value(patient_id_) == this) open_viewers().remove(patient_id_);
}

void XrayViewer::build_ui() {
    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    canvas_ = new XrayCanvas;
    compared_ = new XrayCanvas;
    compared_->setAccessibleName(QStringLiteral("Compared X-ray picture"));
    compared_->hide();
    splitter->addWidget(canvas_);
    splitter->addWidget(compared_);
    layout->addWidget(splitter);
    setCentralWidget(central);

    // Both canvases get the same connections, with c captured by value so that each slot knows its
    // sender. link_from() is given the other canvas as its target.
    for (XrayCanvas* c : {canvas_, compared_}) {
        connect(c, &XrayCanvas::view_changed, this,
                [this, c] { link_from(c, c == canvas_ ? compared_ : canvas_); });
        connect(c, &XrayCanvas::view_changed, this, [this] { update_status(); });
        connect(c, &XrayCanvas::settings_changed, this, [this, c] { settings_changed(c); });
        connect(c, &XrayCanvas::calibration_drawn, this, [this, c](xray::Line line) {
            // ask_calibration() can throw through _calibrate(), and the guard keeps that exception
            // from leaving the slot.
            actions::run_guarded(this, [&] { ask_calibration(c, line); });
        });
    }

    auto* levels = new QToolBar(QStringLiteral("Levels"));
    levels->setMovable(false);
    const auto slider = [&](QLabel*& label, QSlider*& s, const QString& name) {
        label = new QLabel(name);
        s = new QSlider(Qt::Horizontal);
        s->setFixedWidth(200);
        s->setAccessibleName(name);
        s->setFocusPolicy(Qt::StrongFocus);
        levels->addWidget(label);
        levels->addWidget(s);
        levels->addSeparator();
        connect(s, &QSlider::valueChanged, this,
                [this] { actions::run_guarded(this, [this] { levels_from_controls(); }); });
    };
    slider(label_level_, slider_level_, QStringLiteral("Brightness"));
    slider(label_window_, slider_window_, QStringLiteral("Contrast"));
    slider(label_gamma_, slider_gamma_, QStringLiteral("Gamma"));
    // The slider counts hundredths, so 20 to 300 stands for a gamma of 0.20 to 3.00. Its signal is
    // already connected here, but levels_from_controls() returns at once while the canvas has no
    // picture.
    slider_gamma_->setRange(20, 300);
    slider_gamma_->setValue(100);
    link_ = new QCheckBox(QStringLiteral("Link"));
    link_->setChecked(true);
    link_->setVisible(false);
    levels->addWidget(link_);
    addToolBar(Qt::TopToolBarArea, levels);
    addToolBarBreak();

    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(status_, 1);
}

// Finds an action by its exact text, ellipsis included, or gives null. Callers such as the Measure
// and Calibrate slots use the result unchecked, so a text changed in build_actions() must be
// changed in its lookups too.
QAction* XrayViewer::_action(const QString& text) const {
    for (QAction* a : actions_)
        if (a->text() == text) return a;
    return nullptr;
}

void XrayViewer::build_actions() {
    auto* tools = new QToolBar(QStringLiteral("View"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The levels bar became a child of the window first, so value(0) finds it both times. The new
    // bar goes in before it, and the break then puts the levels on a row of their own.
    insertToolBar(findChildren<QToolBar*>().value(0), tools);
    insertToolBarBreak(findChildren<QToolBar*>().value(0));
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* measure = menuBar()->addMenu(QStringLiteral("&Measure"));
    // Makes an action, runs its function under the guard and records it in actions_ for _action().
    // With on_bar false it appears in the menu only.
    const auto add = [&](QMenu* menu, const QString& text, auto fn, QList<QKeySequence> keys = {},
                         bool on_bar = true) {
        auto* a = new QAction(text, this);
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, actions::guarded(this, fn));
        menu->addAction(a);
        if (on_bar) tools->addAction(a);
        actions_.push_back(a);
        return a;
    };
    add(
        file, QStringLiteral("Add X-Ray Files\u2026"), [this] { add_files(); }, {}, false);
    file->addSeparator();
    add(
        file, QStringLiteral("Print\u2026"), [this] { print(); }, {QKeySequence::Print}, false);
    add(
        file, QStringLiteral("Save as PDF\u2026"), [this] { save_pdf(); }, {}, false);
    add(
        file, QStringLiteral("Save as JPEG\u2026"), [this] { save_jpeg(); }, {}, false);
    file->addSeparator();
    add(
        file, QStringLiteral("Close"), [this] { close(); }, {QKeySequence::Close}, false);

    add(view, QStringLiteral("Fit"), [this] { canvas_->fit(); }, {QKeySequence(Qt::CTRL | Qt::Key_0)});
    add(view, QStringLiteral("1:1"), [this] { canvas_->one_to_one(); }, {QKeySequence(Qt::CTRL | Qt::Key_1)});
    // 1.25 and the 0.8 of Zoom Out are reciprocals, so one step in and one step out return to the
    // same zoom.
    add(view, QStringLiteral("Zoom In"), [this] { canvas_->zoom_by(1.25); },
        {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(view, QStringLiteral("Zoom Out"), [this] { canvas_->zoom_by(0.8); }, {QKeySequence::ZoomOut});
    add(view, QStringLiteral("Rotate Left"), [this] { canvas_->turn_left(); },
        {QKeySequence(Qt::CTRL | Qt::Key_L)});
    add(view, QStringLiteral("Rotate Right"), [this] { canvas_->turn_right(); },
        {QKeySequence(Qt::CTRL | Qt::Key_R)});
    add(view, QStringLiteral("Flip"), [this] { canvas_->mirror(); }, {QKeySequence(Qt::CTRL | Qt::Key_F)});
    QAction* invert = add(view, QStringLiteral("Invert"),
                          [this] {
                              // The new state comes from the canvas's levels, not from the
                              // action's own tick. controls_from_levels() then sets the tick to
                              // match, so the two cannot drift apart after a reset or a new image.
                              xray::Levels l = canvas_->levels();
                              l.invert = !l.invert;
                              canvas_->set_levels(l);
                              controls_from_levels();
                          },
                          {QKeySequence(Qt::CTRL | Qt::Key_I)});
    invert->setCheckable(true);
    add(view, QStringLiteral("Reset"),
        [this] {
            canvas_->reset();
            controls_from_levels();
        },
        {QKeySequence(Qt::CTRL | Qt::Key_Backspace)});
    view->addSeparator();
    add(
        view, QStringLiteral("Previous Image"), [this] { step(-1); }, {QKeySequence(Qt::Key_PageUp)}, false);
    add(
        view, QStringLiteral("Next Image"), [this] { step(1); }, {QKeySequence(Qt::Key_PageDown)}, false);
    add(view, QStringLiteral("Compare\u2026"), [this] { choose_compare(); });
    add(
        view, QStringLiteral("Close Compare"), [this] { close_compare(); }, {}, false);

    QAction* measuring = add(measure, QStringLiteral("Measure"),
                             [this] {
                                 // A checkable action changes its tick before triggered is
                                 // emitted, so this reads the new state. It is looked up by text
                                 // because the pointer add() returns does not exist yet when the
                                 // lambda is made.
                                 const bool on = _action(QStringLiteral("Measure"))->isChecked();
                                 canvas_->set_tool(on ? XrayCanvas::Tool::Measure : XrayCanvas::Tool::Pan);
                                 compared_->set_tool(canvas_->tool());
                             },
                             {QKeySequence(Qt::CTRL | Qt::Key_M)});
    measuring->setCheckable(true);
    add(measure, QStringLiteral("Calibrate\u2026"), [this] {
        // setChecked() does not emit triggered, so the Measure slot does not run and the Calibrate
        // tool set next stays. The cleared tick also makes ask_calibration() go back to Pan
        // afterwards.
        _action(QStringLiteral("Measure"))->setChecked(false);
        canvas_->set_tool(XrayCanvas::Tool::Calibrate);
        compared_->set_tool(XrayCanvas::Tool::Calibrate);
        statusBar()->showMessage(
            QStringLiteral("Draw along something of known length (a 25 mm file, say), then type its length."),
            8000);
    });
    add(measure, QStringLiteral("Clear Measurements"), [this] { clear_measurements(); });
}

void XrayViewer::show_path(const QString& path) {
    // The same path is loaded again only while the canvas has no picture, so a file that failed to
    // open can be asked for once more.
    if (path == path_ && canvas_->has_picture()) return;
    // The outgoing image is saved before main_side_ is replaced, as save() needs its path and its
    // last kept settings.
    if (canvas_->has_picture()) save(canvas_, main_side_);
    path_ = path;
    main_side_ = Side{.path = path};
    // step() looks the current path up in this list, so a path from elsewhere is put in front to
    // give it a place.
    if (!images_.contains(path)) images_.prepend(path);
    update_title();
    canvas_->show_message(QStringLiteral("Opening %1\u2026").arg(QFileInfo(path).fileName()));
    load(canvas_, path);
}

void XrayViewer::step(int by) {
    // An unknown path gives -1 and goes nowhere, and the ends do not wrap: with three images, a
    // step of +1 from index 2 gives 3 and is ignored.
    const qsizetype at = images_.indexOf(path_);
    const qsizetype next = at + by;
    if (at < 0 || next < 0 || next >= images_.size()) return;
    show_path(images_[next]);
}

void XrayViewer::update_title() {
    setWindowTitle(
        QStringLiteral("X-Ray \u2014 %1 \u2014 %2").arg(patient_name_, QFileInfo(path_).fileName()));
}

void XrayViewer::load(XrayCanvas* canvas, const QString& path) {
    const bool main = canvas == canvas_;
    // Each canvas counts its own requests. If image A is asked for with ticket 4 and image B with
    // ticket 5, A's result finds 5 in the counter and is dropped, whichever finishes first.
    const quint64 ticket = main ? ++ticket_ : ++compare_ticket_;
    ++loading_;
    // Copied so that the worker has no need of the window.
    const qint64 patient = patient_id_;
    readers_.run(
        this,
        [path, patient] {
            Loaded out;
            out.renderer = std::make_shared<xray::Renderer>(xray_decode::decode(path));
            // Settings are stored under the patient and the bare file name, without its folder. An
            // image with none stored starts from the defaults.
            out.settings =
                xray_views::load(patient, QFileInfo(path).fileName()).value_or(xray::ViewSettings{});
            out.file_time = QFileInfo(path).lastModified();
            return out;
        },
        [this, canvas, main, ticket](Loaded loaded) {
            // Lowered before the ticket is compared, so that dropped loads are counted off as well
            // and _loading() can return to false.
            --loading_;
            if (ticket != (main ? ticket_ : compare_ticket_)) return;  // a newer image was asked for
            (main ? main_side_ : compared_side_).saved = loaded.settings;
            if (main) file_time_ = loaded.file_time;
            canvas->show_picture(std::move(loaded.renderer), loaded.settings);
            if (main) controls_from_levels();
            // Whichever side has just loaded, the main canvas leads. Nothing happens until both
            // have a picture.
            link_from(canvas_, compared_);
            update_status();
            Q_EMIT shown();
        },
        [this, canvas, main, ticket](const std::exception_ptr& failure) {
            --loading_;
            // A failure of an overtaken load is dropped too, or its message would cover the newer
            // image.
            if (ticket != (main ? ticket_ : compare_ticket_)) return;
            canvas->show_message(actions::failure_message(failure));
            update_status();
            Q_EMIT shown();
        });
}

void XrayViewer::controls_from_levels() {
    const xray::Picture* p = canvas_->picture();
    const xray::Levels l = canvas_->levels();
    // Without the block, the first setRange() or setValue() would run levels_from_controls() and
    // write half-updated sliders back to the canvas. The signals are let through again only after
    // the last slider is set.
    for (QSlider* s : {slider_level_, slider_window_, slider_gamma_}) s->blockSignals(true);
    const bool wide = deep(p);
    label_level_->setText(wide ? QStringLiteral("Level") : QStringLiteral("Brightness"));
    label_window_->setText(wide ? QStringLiteral("Window") : QStringLiteral("Contrast"));
    slider_level_->setAccessibleName(label_level_->text());
    slider_window_->setAccessibleName(label_window_->text());
    if (wide) {
        // With a max_value() of 4095 the level runs from 0 to 4095, the window from 2 to 4096, and
        // one key step is 4095 / 200 = 20.
        slider_level_->setRange(0, p->max_value());
        slider_window_->setRange(2, p->max_value() + 1);
        // The keys move by a two-hundredth of the scale (PageUp and PageDown go to the images).
        for (QSlider* s : {slider_level_, slider_window_})
            s->setSingleStep(std::max(1, p->max_value() / 200));
        slider_level_->setValue(int(std::lround(l.window.centre)));
        slider_window_->setValue(int(std::lround(l.window.width)));
    } else {
        // Other pictures show the window turned into brightness and contrast. With no picture, 255
        // stands in as the largest value.
        const auto [b, c] = xray::brightness_from_window(l.window, p ? p->max_value() : 255);
        slider_level_->setRange(-100, 100);
        slider_window_->setRange(-100, 100);
        for (QSlider* s : {slider_level_, slider_window_}) s->setSingleStep(1);
        slider_level_->setValue(b);
        slider_window_->setValue(c);
    }
    slider_gamma_->setValue(int(std::lround(l.gamma * 100)));
    label_gamma_->setText(QStringLiteral("Gamma %1").arg(l.gamma, 0, 'f', 2));
    for (QSlider* s : {slider_level_, slider_window_, slider_gamma_}) s->blockSignals(false);
    if (QAction* a = _action(QStringLiteral("Invert"))) a->setChecked(l.invert);
}

void XrayViewer::levels_from_controls() {
    const xray::Picture* p = canvas_->picture();
    if (!p) return;
    // Starts from the canvas's levels so that the invert flag, which no slider holds, is kept. The
    // window and gamma are rebuilt from all three sliders, whichever one moved, so the sliders
    // must agree with the canvas beforehand.
    xray::Levels l = canvas_->levels();
    if (deep(p))
        l.window =
            xray::Window{.centre = double(slider_level_->value()), .width = double(slider_window_->value())};
    else
        l.window =
            xray::window_from_brightness(slider_level_->value(), slider_window_->value(), p->max_value());
    l.gamma = slider_gamma_->value() / 100.0;
    label_gamma_->setText(QStringLiteral("Gamma %1").arg(l.gamma, 0, 'f', 2));
    canvas_->set_levels(l);
}

void XrayViewer::settings_changed(XrayCanvas*) {
    update_status();
    // One timer serves both canvases, which is why the sender is not needed: _save_now() looks at
    // each side itself.
    save_timer_->start();
}

void XrayViewer::save(XrayCanvas* canvas, Side& side) {
    if (!canvas->has_picture() || side.path.isEmpty()) return;
    const xray::ViewSettings now = canvas->settings();
    // Opening and closing an image without changing it writes nothing.
    if (now == side.saved) return;
    // Only what this desk changed since it last read or wrote is written, over what is stored then.
    const xray::ViewSettings shown = side.saved;
    // Moved on before the job runs, so the next save is compared with what is already queued and
    // does not send the same change twice. The older value goes along as the base from which the
    // changes are worked out.
    side.saved = now;
    const qint64 patient = patient_id_;
    const QString name = QFileInfo(side.path).fileName();
    writers().run(
        this, [patient, name, shown, now] { return xray_views::save_changes(patient, name, shown, now); },
        [](const xray::ViewSettings&) {});
}

void XrayViewer::_save_now() {
    // A save made by hand or on closing also stands for the waiting one, so the timer must not
    // fire again for it.
    save_timer_->stop();
    save(canvas_, main_side_);
    // A hidden canvas is passed over here; close_compare() saves it before hiding it.
    if (compared_->isVisible()) save(compared_, compared_side_);
}

void XrayViewer::_wait_for_saves() {
    // Waits for the queued writes, then lets events posted meanwhile be handled.
    writers().wait_for_done();
    QCoreApplication::processEvents();
}

void XrayViewer::closeEvent(QCloseEvent* event) {
    // The close event arrives before the window is hidden, so an open comparison still counts as
    // visible and is saved. The close is accepted even if saving fails.
    actions::run_guarded(this, [this] { _save_now(); });
    event->accept();
}

void XrayViewer::link_from(XrayCanvas* source, XrayCanvas* target) {
    // linking_ is set while the target is being moved. The target's view_changed calls this method
    // with the roles swapped, and that call must end here.
    if (linking_ || !link_->isChecked() || !target->isVisible() || !source->has_picture() ||
        !target->has_picture())
        return;
    // The same zoom relative to each one's fitted size, and the same point of it in the middle.
    const QSize ss = xray::turned_size(
        source->picture() ? QSize(source->picture()->width, source->picture()->height) : QSize(),
        source->view().orientation);
    const QSize ts = xray::turned_size(QSize(target->picture()->width, target->picture()->height),
                                       target->view().orientation);
    const double s_fit = xray::fit_zoom(QSize(source->picture()->width, source->picture()->height),
                                        source->view().orientation, source->size());
    const double t_fit = xray::fit_zoom(QSize(target->picture()->width, target->picture()->height),
                                        target->view().orientation, target->size());
    linking_ = true;
    // A fitted source fits the target outright instead of passing on a computed zoom and centre.
    if (source->fitted()) {
        target->fit();
        linking_ = false;
        return;
    }
    linking_ = false;
    xray::View v = target->view();
    const xray::View s = source->view();
    // With a fitted zoom of 0.5 here and 0.25 there, a source at 1.0 sets the target to 1.0 / 0.5
    // * 0.25 = 0.5, so both stand at twice their fitted size. In the same way a centre at x = 500
    // of 2000 becomes 250 of 1000.
    v.zoom = s.zoom / s_fit * t_fit;
    v.centre = QPointF(s.centre.x() / ss.width() * ts.width(), s.centre.y() / ss.height() * ts.height());
    linking_ = true;
    target->set_view(v);
    linking_ = false;
}

QString XrayViewer::_status_text() const {
    return status_->text();
}

void XrayViewer::update_status() {
    // The line describes the main canvas only, even when the compared one sent the signal.
    const xray::Picture* p = canvas_->picture();
    QStringList parts;
    parts << QFileInfo(path_).fileName();
    if (file_time_.isValid())
        parts << QStringLiteral("File date %1").arg(file_time_.toString(QStringLiteral("dd-MM-yyyy HH:mm")));
    if (p) {
        if (!p->study_date.isEmpty()) parts << QStringLiteral("Study date %1").arg(day_text(p->study_date));
        if (!p->modality.isEmpty()) parts << QStringLiteral("Modality %1").arg(p->modality);
        parts << QStringLiteral("%1 \u00d7 %2, %3")
                     .arg(p->width)
                     .arg(p->height)
                     .arg(p->colour ? QStringLiteral("colour") : QStringLiteral("%1-bit").arg(p->bits));
        parts << QStringLiteral("Zoom %1%").arg(std::lround(canvas_->view().zoom * 100));
        // A calibration in the view's settings goes before the pixel size from the file. With
        // neither, the line says that lengths are in pixels.
        const xray::ViewSettings s = canvas_->settings();
        if (s.mm_per_pixel)
            parts << QStringLiteral("Calibrated: %1 mm a pixel").arg(*s.mm_per_pixel, 0, 'f', 4);
        else if (p->spacing)
            parts << QStringLiteral("Pixel %1 mm (from the file)").arg(p->spacing->x, 0, 'f', 4);
        else
            parts << QStringLiteral("Pixel size unknown: lengths in pixels");
    }
    status_->setText(parts.join(QStringLiteral("  \u00b7  ")));
}
