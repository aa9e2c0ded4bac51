/*
 * Turns mouse gestures, keys and commands into calls on one CanvasEditor, and tells the caller
 * whether something was edited, needs only a redraw, or neither. The mouse handlers, undo and
 * apply fetch the editor through canvas(), which works out the target from what the view shows and
 * replaces the editor when target or layout differ. A gesture runs through mouseDown, mouseDrag
 * and mouseUp, tied together by pressed_: without a recorded press, drags and releases do nothing.
 */
#include "studio/editing_state.h"

#include <algorithm>

#include "studio/failure_guard.h"

namespace rxk::studio {

void EditingState::choose(Tool tool) {
  // A floating paste stays only while the select tool is in use, since mouseDrag moves it with no
  // other tool. Clearing pressed_ ends a gesture begun with the old tool.
  if (editor_ && tool != Tool::kSelect) editor_->dropFloating();
  tool_ = tool;
  pressed_.reset();
}

void EditingState::reset() {
  editor_.reset();
  pressed_.reset();
}

std::optional<EditTarget> EditingState::target() {
  if (!document_.edits() || !view_.showsTiles() || view_.entryFailed() ||
      view_.mode() == ViewMode::kLoose || !view_.showsEditableTiles())
    return std::nullopt;
  const ViewBytes shown = view_.viewBytes();
  const auto offset = static_cast<std::int64_t>(shown.offset);
  // Entry mode comes first, then a found item, then the raw bytes shown. Only the raw target is
  // defined by a length, so only it is refused when there are no bytes.
  if (view_.mode() == ViewMode::kEntries)
    return EditTarget::ofEntry(document_.entryNumber(*view_.entry()), offset);
  if (view_.found()) return EditTarget::ofFound(*view_.found(), offset);
  if (shown.bytes.empty()) return std::nullopt;
  return EditTarget::raw(offset, shown.bytes.size());
}

CanvasEditor* EditingState::canvas() {
  const std::optional<EditTarget> at = target();
  if (!at) {
    editor_.reset();
    return nullptr;
  }
  const ViewLayout l = view_.layout();
  const CanvasLayout layout{l.format, l.tilesPerRow, l.arrangement};
  // The editor is kept while target and layout stay the same, so its selection lasts from one
  // event to the next. Zoom is not part of CanvasLayout, so zooming does not replace it.
  if (!editor_ || editor_->target() != *at || editor_->layout() != layout) {
    // Cleared first, so that a failed construction leaves null and not the old target's editor.
    editor_.reset();
    // A canvas whose bytes cannot be read is none.
    attempt([&] { editor_ = std::make_unique<CanvasEditor>(*document_.edits(), *at, layout); });
  }
  return editor_.get();
}

// The canvas is laid out as the view, from the same byte.
CanvasPoint EditingState::canvasPoint(int x, int y) {
  const auto zoom = static_cast<int>(view_.layout().zoom);
  // Clamps on the low side only: at zoom 4, x = 11 gives pixel 2 and x = -3 gives pixel 0.
  return {std::max(x, 0) / zoom, std::max(y, 0) / zoom};
}

// Why a stroke over `p` changes nothing there: a pixel of a partial last
// tile whose bits the entry does not hold.
void EditingState::noteUnstored(CanvasEditor& editor, CanvasPoint p) {
  const IndexCanvas& c = editor.canvas();
  if (!c.tileAt(p) || c.editable(p)) return;
  notice_ = "Pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
            ") is not drawn: the bytes end inside this last tile (" +
            std::to_string(c.bytes().size() % tileBytes(c.layout().format)) + " of its " +
            std::to_string(tileBytes(c.layout().format)) +
            " bytes), and no byte holds that pixel's bits; the entry's size stays as it is";
  fresh_ = notice_;
}

EditChange EditingState::mouseDown(int x, int y, int button) {
  if (button != 0 || tool_ == Tool::kNone) return EditChange::kNone;
  CanvasEditor* e = canvas();
  if (!e) return EditChange::kNone;
  const CanvasPoint p = canvasPoint(x, y);
  pressed_ = p;
  notice_.reset();
  if (tool_ == Tool::kPencil || tool_ == Tool::kFill || tool_ == Tool::kLine) noteUnstored(*e, p);
  switch (tool_) {
    case Tool::kPencil:
      // The editor is handed the whole stroke so far each time, and mouseDrag adds to it.
      stroke_ = {p};
      return e->strokeTo(stroke_, drawIndex_) ? EditChange::kEdited : EditChange::kNone;
    case Tool::kFill:
      return e->fill(p, drawIndex_) ? EditChange::kEdited : EditChange::kNone;
    case Tool::kPicker:
      if (e->canvas().tileAt(p)) drawIndex_ = static_cast<std::uint8_t>(e->eyedropper(p));
      return EditChange::kRedraw;
    case Tool::kSelect:
      // A click outside a floating paste drops it and starts another
      // selection.
      movingSelection_ = e->selection() && e->selection()->contains(p);
      lastDrag_ = p;
      if (!movingSelection_) e->select(rectBetween(p, p, e->canvas()));
      return EditChange::kRedraw;
    // A line is drawn only in mouseUp, once its end is known.
    case Tool::kLine:
    case Tool::kNone:
      return EditChange::kNone;
  }
  return EditChange::kNone;
}

EditChange EditingState::mouseDrag(int x, int y) {
  if (!pressed_) return EditChange::kNone;
  CanvasEditor* e = canvas();
  if (!e) {
    pressed_.reset();
    return EditChange::kNone;
  }
  const CanvasPoint p = canvasPoint(x, y);
  // The pencil's mouseDown put the first point in stroke_, so back() has one to read. Movement
  // inside the same pixel adds nothing.
  if (tool_ == Tool::kPencil && stroke_.back() != p) {
    noteUnstored(*e, p);
    stroke_.push_back(p);
    return e->strokeTo(stroke_, drawIndex_) ? EditChange::kEdited : EditChange::kNone;
  }
  if (tool_ == Tool::kSelect && movingSelection_ && p != lastDrag_) {
    // Moves by the step since the last drag: from (5, 5) to (7, 4) is (2, -1).
    e->moveSelection(p.x - lastDrag_.x, p.y - lastDrag_.y);
    lastDrag_ = p;
    return EditChange::kEdited;
  }
  if (tool_ == Tool::kSelect && !movingSelection_) {
    // Measured from the press each time, so the rectangle can shrink as well as grow.
    e->select(rectBetween(*pressed_, p, e->canvas()));
    return EditChange::kRedraw;
  }
  return EditChange::kNone;
}

EditChange EditingState::mouseUp(int x, int y, int button) {
  if (button != 0 || !pressed_) return EditChange::kNone;
  EditChange change = EditChange::kNone;
  CanvasEditor* e = canvas();
  if (e && tool_ == Tool::kLine) {
    for (const CanvasPoint p : linePoints(*pressed_, canvasPoint(x, y))) noteUnstored(*e, p);
    if (e->line(*pressed_, canvasPoint(x, y), drawIndex_)) change = EditChange::kEdited;
  }
  if (e && tool_ == Tool::kSelect && !movingSelection_) {
    e->select(rectBetween(*pressed_, canvasPoint(x, y), e->canvas()));
    change = EditChange::kRedraw;
  }
  // Runs even when the canvas is gone, so the gesture does not outlive its release.
  pressed_.reset();
  stroke_.clear();
  movingSelection_ = false;
  return change;
}

std::optional<EditChange> EditingState::enter() {
  if (!editor_ || !editor_->floating()) return std::nullopt;
  editor_->dropFloating();
  return EditChange::kRedraw;
}

std::optional<EditChange> EditingState::escape() {
  if (!editor_ || (!editor_->floating() && !editor_->selection())) return std::nullopt;
  // One call deals with the floating paste or with the selection, not both.
  if (editor_->floating())
    return editor_->cancelFloating() ? EditChange::kEdited : EditChange::kRedraw;
  editor_->clearSelection();
  return EditChange::kRedraw;
}

EditChange EditingState::undo(bool undo) {
  EditDocument* edits = document_.edits();
  if (!edits) return EditChange::kNone;
  CanvasEditor* e = canvas();
  // Without a canvas the document's own history is used, so steps can be undone while the view
  // shows nothing editable.
  const bool done = e ? (undo ? e->undo() : e->redo()) : (undo ? edits->undo() : edits->redo());
  return done ? EditChange::kEdited : EditChange::kNone;
}

EditChange EditingState::apply(Command command) {
  CanvasEditor* e = canvas();
  if (!e) return EditChange::kNone;
  bool changed = false;
  switch (command) {
    case Command::kDeleteSelection:
      changed = e->deleteSelection();
      break;
    case Command::kFlipHorizontal:
    case Command::kFlipVertical:
      changed = e->flipSelection(command == Command::kFlipHorizontal ? FlipDirection::kHorizontal
                                                                     : FlipDirection::kVertical);
      break;
    case Command::kFlipTileHorizontal:
    case Command::kFlipTileVertical:
      // Without a mouse position nothing is flipped, and the result is kRedraw.
      if (const auto& mouse = view_.mouse())
        changed = e->flipTileAt(canvasPoint(mouse->first, mouse->second),
                                command == Command::kFlipTileHorizontal ? FlipDirection::kHorizontal
                                                                        : FlipDirection::kVertical);
      break;
    default:
      return EditChange::kNone;
  }
  return changed ? EditChange::kEdited : EditChange::kRedraw;
}

EditChange EditingState::paste(CanvasEditor& editor, const IndexClip& clip) {
  const std::optional<CanvasRect>& at = editor.selection();
  const bool changed = editor.paste(clip, at ? CanvasPoint{at->x, at->y} : CanvasPoint{0, 0});
  tool_ = Tool::kSelect;
  return changed ? EditChange::kEdited : EditChange::kRedraw;
}

void EditingState::drawSelection(PixelBuffer& view) {
  // editor_ is read here without canvas(), so it may still belong to what was shown before;
  // comparing the targets keeps its selection off other content.
  if (tool_ != Tool::kSelect || !editor_ || !editor_->selection() || editor_->target() != target())
    return;
  const CanvasRect r = *editor_->selection();
  const auto zoom = static_cast<int>(view_.layout().zoom);
  const int x0 = r.x * zoom, y0 = r.y * zoom;
  // The far edges are inclusive: x = 2 and width = 3 at zoom 4 cover view pixels 8 to 19.
  const int x1 = (r.x + r.width) * zoom - 1, y1 = (r.y + r.height) * zoom - 1;
  const auto put = [&](int x, int y) {
    // The selection may reach beyond the view, where a write would land in another row or outside
    // the buffer.
    if (x < 0 || y < 0 || x >= static_cast<int>(view.width) || y >= static_cast<int>(view.height))
      return;
    // The colour changes every 4 steps of x + y: sums 0 to 3 are black, 4 to 7 white.
    view.pixels[static_cast<std::size_t>(y) * view.width + static_cast<std::size_t>(x)] =
        (x + y) / 4 % 2 ? makePixel(255, 255, 255) : makePixel(0, 0, 0);
  };
  for (int x = x0; x <= x1; ++x) {
    put(x, y0);
    put(x, y1);
  }
  for (int y = y0; y <= y1; ++y) {
    put(x0, y);
    put(x1, y);
  }
}

}  // namespace rxk::studio
