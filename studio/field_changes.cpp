/*
 * Compares two field states part by part, looking only at the parts the field's kind has, so the
 * others stay false.
 */
#include "studio/field_changes.h"

namespace rxk::studio {

FieldChanges fieldChanges(Field field, const FieldState* shown, const FieldState& wanted) {
  FieldChanges c;
  const FieldKind kind = fieldKind(field);
  if (!shown) {
    c.label = c.enabled = true;
    // A first update sets a combo's list and choice, or a number's range and value.
    c.choices = c.value = kind == FieldKind::kCombo;
    c.range = kind == FieldKind::kNumber;
    c.value = c.value || c.range;
    c.text = kind == FieldKind::kText;
    return c;
  }
  c.label = wanted.label != shown->label;
  c.enabled = wanted.enabled != shown->enabled;
  switch (kind) {
    case FieldKind::kCombo:
      c.choices = wanted.choices != shown->choices;
      c.value = c.choices || wanted.value != shown->value;
      break;
    case FieldKind::kNumber:
      // Unlike a combo's choices, a changed range does not mark the value.
      c.range = wanted.minimum != shown->minimum || wanted.maximum != shown->maximum;
      c.value = wanted.value != shown->value;
      break;
    case FieldKind::kText:
      c.text = wanted.text != shown->text;
      break;
  }
  return c;
}

}  // namespace rxk::studio
