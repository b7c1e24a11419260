#pragma once
// A time field that takes a time typed in one go ("1600", "16:00", "4 pm"):
// what is typed since the field took the focus (or since an arrow or Tab) is
// read as a whole after each key, and the field shows the time it reads as.
// Arrows and the mouse work as in any time field.

#include <QTimeEdit>

class TimeField : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeField(const QTime& time, QWidget* parent = nullptr);

    // What has been typed since the typing began (tests and the field's readers).
    const QString& typed() const { return typed_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString typed_;
};
