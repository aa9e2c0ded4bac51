// What a window must change in a tool-bar field's control so that it shows
// a new FieldState: the presenter sends every field's state with each
// redraw, and a back end sets only the parts that differ from what the
// control shows, so that a frame that changes one field touches one control.
#pragma once

#include "studio/studio_ui.h"

namespace rxk::studio {

struct FieldChanges {
  bool label = false;
  bool enabled = false;
  bool choices = false;  // kCombo: its list of choices
  bool value = false;    // kCombo: the chosen index; kNumber: the number
  bool range = false;    // kNumber: its minimum and maximum
  bool text = false;     // kText
  bool any() const { return label || enabled || choices || value || range || text; }
};

// The changes from `shown` (what the control shows; nothing before the
// first update, when everything is set) to `wanted`, by the field's kind:
// a combo whose choices change is set its choice again, whatever it was.
FieldChanges fieldChanges(Field field, const FieldState* shown, const FieldState& wanted);

}  // namespace rxk::studio
