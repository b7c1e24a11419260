#pragma once
// Every open view hears the tables it shows: a view subscribes with their
// names and a way to read itself again, and reads again within half a second
// of a change to one of them, made at another desk (core/store/change_feed.h,
// handed in by the main window) or at this one (core/store/local_changes.h).
// A view hidden then (a page of a stack not in view, a window closed) reads
// when it is shown again; one under a question or dialog of another window
// reads once that has closed, so that no view is read again while it holds
// what a question asks about. Reading again
// keeps what its user is typing: that is the view's part.

#include <QStringList>
#include <functional>

class QWidget;

namespace view_changes {

// `reread` runs on the GUI thread, under actions::run_guarded over `view`,
// after a change to one of `tables` ("*", heard after the feed was lost, is a
// change to every table); never after `view` has gone.
// A view that hides itself while it has nothing to show (the alert strip)
// passes `even_hidden`: it reads again whether it is shown or not.
void subscribe(QWidget* view, const QStringList& tables, std::function<void()> reread,
               bool even_hidden = false);

// These tables changed (another desk's notice): the views that show them read again.
void notice(const QStringList& tables);

}  // namespace view_changes
