#pragma once
// A window that waits for the clinic server: a save (or a reading the window
// cannot go on without) runs on a worker while the GUI thread keeps painting
// and the window takes no input; after 300 ms it says so ("Saving…") with a
// busy cursor. On the records file the work runs here, as it always has.

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

namespace waiting {

// True while a window waits: the views read again once it is over.
bool active();

// Runs `work()` (which must touch no widget, and holds copies of what it
// needs) and returns its result, or throws what it threw, on the GUI thread.
// On the server it runs on a worker; meanwhile no user input reaches any
// window but a question opened during the wait, and once the work has taken
// 300 ms a small window-modal note `what` ("Saving…") shows over `window`.
template <class Work>
std::invoke_result_t<Work&> run(QWidget* window, const QString& what, Work work);

// "Saving…", the note of a save; "Reading…", of a reading the window waits for.
QString saving();
QString reading();

void _wait(QWidget* window, const QString& what, const std::function<void()>& work);

namespace testing {
// How many times the note has shown since the program started.
int notes_shown();
// The time before the note shows (300 ms unless set).
void set_note_after_ms(int ms);
}  // namespace testing

template <class Work>
std::invoke_result_t<Work&> run(QWidget* window, const QString& what, Work work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        _wait(window, what, [&work] { work(); });
    } else {
        std::optional<Result> result;
        _wait(window, what, [&work, &result] { result.emplace(work()); });
        return std::move(*result);
    }
}

}  // namespace waiting
