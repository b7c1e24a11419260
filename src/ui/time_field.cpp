/*
 * Keeps a buffer of typed keys apart from the text QTimeEdit shows, and reads the whole buffer
 * again after each key it takes, so the HH:mm display never disturbs a half-typed time.
 */
#include "ui/time_field.h"

#include "core/appointments/typed_time.h"

#include <QKeyEvent>

namespace {

bool typing_key(const QString& text) {
    // Keys that give no text, such as arrows, are not typing.
    if (text.size() != 1) return false;
    const QChar c = text.front().toLower();
    return c.isDigit() || c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char(' ') ||
           c == QLatin1Char('a') || c == QLatin1Char('p') || c == QLatin1Char('m');
}

}  // namespace

TimeField::TimeField(const QTime& time, QWidget* parent) : QTimeEdit(time, parent) {
    setDisplayFormat(QStringLiteral("HH:mm"));
}

void TimeField::focusInEvent(QFocusEvent* event) {
    typed_.clear();
    QTimeEdit::focusInEvent(event);
}

void TimeField::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && typing_key(event->text())) {
        typed_ += event->text();
    } else if (plain && event->key() == Qt::Key_Backspace && !typed_.isEmpty()) {
        typed_.chop(1);
    } else {
        // Any other key (an arrow, Tab, Enter) ends the typing and does what it always does.
        typed_.clear();
        QTimeEdit::keyPressEvent(event);
        return;
    }
    const int minutes = typed_time::read(typed_);
    // "1600" reads as 960 minutes, so 960 / 60 = 16 and 960 % 60 = 0; a negative result leaves the
    // shown time alone.
    if (minutes >= 0) setTime(QTime(minutes / 60, minutes % 60));
    selectAll();
    event->accept();
}
