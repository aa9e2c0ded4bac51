/*
 * Steps below done_ are in effect and those from done_ on are undone, so undo and redo only run a
 * command and move that boundary. New steps cut off the undone tail first.
 */
#include "studio/edit/edit_history.h"

#include <cassert>

namespace rxk::studio {

void EditHistory::execute(EditDocument& document, std::unique_ptr<EditCommand> command) {
  assert(command);
  command->execute(document);
  // With three steps saved and one undone, 3 > 2: the saved step is about to be dropped, and a new
  // third step must not pass for it.
  if (saved_ && *saved_ > done_) saved_.reset();  // the saved state can no longer come back
  steps_.resize(done_);
  steps_.push_back(std::move(command));
  ++done_;
}

void EditHistory::amendLast(EditDocument& document, std::unique_ptr<EditCommand> command) {
  if (done_ == 0) return execute(document, std::move(command));
  steps_[done_ - 1]->undo(document);
  if (saved_ && *saved_ >= done_) saved_.reset();
  steps_.resize(done_ - 1);
  --done_;
  execute(document, std::move(command));
}

bool EditHistory::undo(EditDocument& document) {
  if (!canUndo()) return false;
  steps_[done_ - 1]->undo(document);
  --done_;
  return true;
}

bool EditHistory::redo(EditDocument& document) {
  if (!canRedo()) return false;
  steps_[done_]->execute(document);
  ++done_;
  return true;
}

std::optional<std::string> EditHistory::undoName() const {
  if (!canUndo()) return std::nullopt;
  return steps_[done_ - 1]->name();
}

std::optional<std::string> EditHistory::redoName() const {
  if (!canRedo()) return std::nullopt;
  return steps_[done_]->name();
}

}  // namespace rxk::studio
