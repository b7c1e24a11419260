#pragma once
// Controls that the signed-in person's role may not use: disabled, with the
// refusal as their tooltip, and enabled again when someone who may signs in.
// With sign-in off nothing changes.

#include "core/staff/roles.h"

class QAction;
class QWidget;

namespace role_gate {

// `target` follows whether the signed-in person may do `operation` (its own
// tooltip returns when they may). For controls nothing else enables or disables.
void gate(QWidget* target, staff::Operation operation);
void gate(QAction* target, staff::Operation operation);

// Applies every gate again: someone signed in, or the sign-in was turned on.
void refresh();

}  // namespace role_gate
