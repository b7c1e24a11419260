/*
 * Watches input across the whole application and covers the window with a sign-in box when asked
 * or after too long without input. The event filter stamps the time of the last input, a timer
 * compares it with the clock through check_idle, and lock and switch_user both end in _ask.
 */
#include "ui/staff/desk_lock.h"

#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "ui/actions.h"
#include "ui/staff/sign_in_box.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

DeskLock::DeskLock(QWidget* window) : QObject(window), window_(window) {
    last_input_ = clock();
    reload_minutes();
    qApp->installEventFilter(this);
    timer_ = new QTimer(this);
    timer_->setInterval(15'000);
    connect(timer_, &QTimer::timeout, this,
            [this] { actions::run_guarded(window_, [this] { check_idle(); }); });
    timer_->start();
}

void DeskLock::reload_minutes() {
    if (staff::sign_in_required()) minutes_ = staff_store::lock_minutes();
}

bool DeskLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            last_input_ = clock();
            break;
        default:
            break;
    }
    // The filter just observes: the base class returns false, so the event still reaches its
    // target.
    return QObject::eventFilter(watched, event);
}

void DeskLock::check_idle() {
    if (locked_ || !staff::sign_in_required() || !staff::signed_in() || minutes_ <= 0) return;
    // With 10 minutes the desk locks from 600 seconds on, noticed at the next 15-second tick.
    if (last_input_.secsTo(clock()) >= qint64{minutes_} * 60) lock();
}

void DeskLock::lock() {
    _ask(true);
}

void DeskLock::switch_user() {
    _ask(false);
}

void DeskLock::_ask(bool same_person) {
    if (locked_ || !window_ || !staff::sign_in_required()) return;
    // Set before the box opens, so a timer tick or second request meanwhile cannot stack another
    // one.
    locked_ = true;
    const QString name = same_person ? staff::signed_in_name() : QString();
    if (!same_person) staff::set_signed_in(std::nullopt);
    // A cover over the window, so that no patient's file shows while the desk is locked.
    auto* cover = new QWidget(window_);
    cover->setAutoFillBackground(true);
    cover->setGeometry(window_->rect());
    cover->show();
    cover->raise();
    const auto person = SignInBox::ask(window_, SignInBox::Mode::lock, name);
    delete cover;
    if (person) staff::set_signed_in(person);
    last_input_ = clock();
    locked_ = false;
    Q_EMIT person_changed();
}
