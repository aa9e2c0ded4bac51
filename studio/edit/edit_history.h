// The editor's undo history: every edit is a command object that knows how
// to do itself and how to undo itself; the history keeps them in order, with
// no limit but memory, and knows which step was last saved.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rxk::studio {

class EditDocument;

class EditCommand {
 public:
  virtual ~EditCommand() = default;
  // What the Edit menu calls the step ("Pencil", "Palette colour 3").
  virtual std::string name() const = 0;
  // Does the step (the first time and on every redo) and undoes it; each
  // leaves the document exactly as it was before the other.
  virtual void execute(EditDocument& document) = 0;
  virtual void undo(EditDocument& document) = 0;
};

class EditHistory {
 public:
  // Executes `command` and keeps it as the newest step; the steps undone
  // before are gone.
  void execute(EditDocument& document, std::unique_ptr<EditCommand> command);
  // Undoes the newest step and puts `command` (executed) in its place: one
  // step for an edit that goes on (a selection dragged further).
  void amendLast(EditDocument& document, std::unique_ptr<EditCommand> command);

  bool canUndo() const { return done_ > 0; }
  bool canRedo() const { return done_ < steps_.size(); }
  // False when there was nothing to undo or redo.
  bool undo(EditDocument& document);
  bool redo(EditDocument& document);
  // The step Undo and Redo would take, for the menu's text.
  std::optional<std::string> undoName() const;
  std::optional<std::string> redoName() const;
  // The newest done step, null when none.
  const EditCommand* last() const { return done_ > 0 ? steps_[done_ - 1].get() : nullptr; }

  // The steps done (undone ones not counted) and kept in all.
  std::size_t doneCount() const { return done_; }
  std::size_t size() const { return steps_.size(); }

  // The document as it is now is saved; whether it still is (undo and redo
  // back to this point count as saved again).
  void markSaved() { saved_ = done_; }
  bool atSavedPoint() const { return saved_ == done_; }

 private:
  std::vector<std::unique_ptr<EditCommand>> steps_;
  std::size_t done_ = 0;
  std::optional<std::size_t> saved_ = 0;  // nothing once that point was discarded
};

}  // namespace rxk::studio
