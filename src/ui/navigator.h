#pragma once
// What a screen may ask of the window it lives in. A screen looks for this on
// its top-level window and skips the call when the window does not offer it.

#include <QWidget>
#include <QtGlobal>

class Navigator {
public:
    virtual ~Navigator() = default;
    virtual void open_patient(qint64 patient_id) = 0;
    virtual void show_search() = 0;
    // Back from the patient file: to the page it was opened from (the search, or the book).
    virtual void go_back() { show_search(); }
    // A file just registered: opened as any other, then told of the same person's other file.
    virtual void open_registered(qint64 patient_id) { open_patient(patient_id); }
};

// The navigator of `widget`'s top-level window, or null.
inline Navigator* navigator_of(QWidget* widget) {
    return widget ? dynamic_cast<Navigator*>(widget->window()) : nullptr;
}
