/*
 * Keeps a list of widgets and actions, each tied to one staff operation, and enables or disables
 * them by what staff::why_not() answers. gate() adds a target and applies it at once; refresh()
 * goes through the whole list again. The list does not own its targets: their pointers turn null
 * when the objects are deleted, and both paths drop such entries first.
 */
#include "ui/staff/role_gate.h"

#include <QAction>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace role_gate {
namespace {

// The tooltip a control had before any refusal took its place.
constexpr const char* own_tip = "role_gate_own_tip";

struct Gate {
    QPointer<QObject> target;
    staff::Operation operation;
};

// Controls live on the GUI thread only: so do their gates.
std::vector<Gate>& gates() {
    static std::vector<Gate> all;
    return all;
}

template <class Target>
void apply(Target* target, staff::Operation operation) {
    // Saved on the first pass only: later the tooltip may hold a refusal, which must not replace
    // the control's own text.
    if (!target->property(own_tip).isValid()) target->setProperty(own_tip, target->toolTip());
    const QString why = staff::why_not(operation);
    target->setEnabled(why.isEmpty());
    target->setToolTip(why.isEmpty() ? target->property(own_tip).toString() : why);
}

void apply(const Gate& g) {
    if (auto* w = qobject_cast<QWidget*>(g.target.data()))
        apply(w, g.operation);
    else if (auto* a = qobject_cast<QAction*>(g.target.data()))
        apply(a, g.operation);
}

void add(QObject* target, staff::Operation operation) {
    auto& all = gates();
    std::erase_if(all, [](const Gate& g) { return g.target.isNull(); });
    all.push_back({target, operation});
    apply(all.back());
}

}  // namespace

void gate(QWidget* target, staff::Operation operation) {
    add(target, operation);
}

void gate(QAction* target, staff::Operation operation) {
    add(target, operation);
}

void refresh() {
    auto& all = gates();
    std::erase_if(all, [](const Gate& g) { return g.target.isNull(); });
    for (const Gate& g : all) apply(g);
}

}  // namespace role_gate
