// The editing: the tool and the index it draws with, the canvas of what the
// view shows (made anew when the view moves), the stroke or drag under way,
// the selection drawn over the view, the studio's own copy of what was
// copied, and why a stroke left pixels as they were. It reads the view
// (what it shows, and its layout) and edits the document's edits; the
// presenter asks the window (the clipboard, the redraw) for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/edit/canvas_tools.h"
#include "studio/edit/edit_document.h"
#include "studio/pixel_buffer.h"
#include "studio/studio_document.h"
#include "studio/studio_menus.h"
#include "studio/view_state.h"

namespace rxk::studio {

enum class Tool { kNone, kPencil, kLine, kFill, kPicker, kSelect };

// What an action did: nothing to show, the view to draw again, or the edits
// changed (the title too).
enum class EditChange { kNone, kRedraw, kEdited };

class EditingState {
 public:
  EditingState(const StudioDocument& document, ViewState& view)
      : document_(document), view_(view) {}

  Tool tool() const { return tool_; }
  // A tool is chosen (never turned off); another than the selection drops
  // a floating paste where it lies.
  void choose(Tool tool);
  std::uint8_t drawIndex() const { return drawIndex_; }
  void setDrawIndex(unsigned index) { drawIndex_ = static_cast<std::uint8_t>(index); }

  // The canvas let go (another image, or the image saved).
  void reset();
  // The bytes the view shows as a target of edits: the entry from the
  // view's offset, or the file's bytes the view shows. None for a block
  // decoded at an offset, a failing entry, or without edits.
  std::optional<EditTarget> target();
  // The canvas of what the view shows, made anew when the view moved; null
  // when the view cannot be edited.
  CanvasEditor* canvas();
  // The canvas as last made, without making it anew.
  CanvasEditor* lastCanvas() const { return editor_.get(); }

  // The left button, down over the view, dragged and up.
  bool pressed() const { return pressed_.has_value(); }
  EditChange mouseDown(int x, int y, int button);
  EditChange mouseDrag(int x, int y);
  EditChange mouseUp(int x, int y, int button);
  // Enter drops a floating paste; Escape takes it back or lets the
  // selection go. Nothing when there is neither.
  std::optional<EditChange> enter();
  std::optional<EditChange> escape();
  // Undo and Redo, through the view's canvas (which brings its selection
  // back too) when it has one.
  EditChange undo(bool undo);
  // Delete, the flips of the selection, and the flips of the tile under the
  // mouse.
  EditChange apply(Command command);
  // Paste set `clip` down at the selection's corner: the selection tool then.
  EditChange paste(CanvasEditor& editor, const IndexClip& clip);

  // The studio's own copy of what was copied.
  std::optional<IndexClip>& clipboard() { return clipboard_; }

  // Why the stroke under way left pixels as they were, until the mouse moves
  // on with no button down; freshNotice() the one noted since it was last
  // asked.
  const std::optional<std::string>& notice() const { return notice_; }
  void clearNotice() { notice_.reset(); }
  std::optional<std::string> freshNotice() { return std::exchange(fresh_, std::nullopt); }

  // The selection's dashed frame over the view's pixels.
  void drawSelection(PixelBuffer& view);

 private:
  CanvasPoint canvasPoint(int x, int y);
  void noteUnstored(CanvasEditor& editor, CanvasPoint p);

  const StudioDocument& document_;
  ViewState& view_;
  std::unique_ptr<CanvasEditor> editor_;
  Tool tool_ = Tool::kPencil;  // drawing, as an editor starts
  std::uint8_t drawIndex_ = 1;
  std::optional<CanvasPoint> pressed_;  // where the left button went down
  std::vector<CanvasPoint> stroke_;
  bool movingSelection_ = false;
  CanvasPoint lastDrag_;
  std::optional<IndexClip> clipboard_;
  std::optional<std::string> notice_;
  std::optional<std::string> fresh_;
};

}  // namespace rxk::studio
