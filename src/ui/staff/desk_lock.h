#pragma once
// The lock of a desk with sign-in on: "Lock" and "Switch User" on demand, and
// by itself after the clinic's idle minutes. The window is covered while the
// "Sign In" box shows over it; what was typed underneath stays.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>

class QTimer;
class QWidget;

class DeskLock : public QObject {
    Q_OBJECT
public:
    explicit DeskLock(QWidget* window);

    // Covers the window and asks the signed-in person (or, switching, anyone) to sign in.
    void lock();
    void switch_user();
    // Locks when the desk has been idle for the clinic's minutes.
    void check_idle();
    // Reads the clinic's idle minutes again (after the staff dialog).
    void reload_minutes();
    bool locked() const { return locked_; }

    // The clock of the idle time (tests set it).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

Q_SIGNALS:
    // Someone signed in (again): the status line and the enabled actions follow.
    void person_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _ask(bool same_person);
    QPointer<QWidget> window_;
    QTimer* timer_ = nullptr;
    QDateTime last_input_;
    int minutes_ = 10;
    bool locked_ = false;
};
