// The presenter's part of the project beside the image (presenter_state.h,
// project_state.h): read at open, File > Save project, Edit > Name entry,
// the names in the list and the entry's words in the status bar.
#include "extract/common/error_codes.h"
#include "studio/failure_guard.h"
#include "studio/presenter_state.h"
#include "studio/studio_texts.h"

namespace rxk::studio {

ProjectOpening StudioPresenter::State::readProject() {
  // An error or notice is only returned here; open() shows it after the image has been drawn.
  ProjectOpening opening = project.open();
  project.applyViews(view.settings());
  return opening;
}

void StudioPresenter::State::showProjectOpening(const ProjectOpening& opening) {
  if (opening.error) ui.showError(*opening.error);
  if (opening.notice) ui.showInformation("Project", *opening.notice);
}

bool StudioPresenter::State::saveProjectFile() {
  if (!image()) return false;
  // Written first, so the view's settings are kept in the settings folder even if saving the
  // project fails.
  saveSettings();
  const ImageSettings& settings = view.settingsToKeep();
  std::optional<ProjectSaving> saving;
  // The first try does not take over another image's project. Only that one failure, and the
  // user's yes, lead to a second try with true, whose outcome replaces the first. Any other
  // failure, or a no, is shown as it stands.
  std::optional<Failure> failure = attempt([&] { saving = project.save(settings, false); });
  if (failure && failure->code == kProjectForAnotherImage &&
      ui.askYesNo(failure->text + ".\n\nTake it over for " + fileNameOf(image()->path()) +
                      ", keeping its names, notes and views?",
                  "Take over"))
    failure = attempt([&] { saving = project.save(settings, true); });
  if (failure) {
    ui.showError("Save project: " + failure->text);
    return false;
  }
  // The views of a project taken over are shown from now on.
  project.applyViews(view.settings());
  loadPaletteForView();
  view.clamp();
  updateList();
  redraw();
  // `saving` holds a value here, as both tries set it unless they fail, and a failure has returned
  // above.
  const std::string name = fileNameOf(saving->path);
  std::string text =
      saving->written
          ? (saving->tookOver ? "Took over and saved the project " : "Saved the project ") + name
          : "The project " + name + " holds these views already";
  if (!saving->paletteFilesLeftOut.empty()) {
    // For entries 3 and 7 this reads "the palette file of entries 3, 7"; for entry 3 alone, "the
    // palette file of entry 3".
    text += " · not in it: the palette file of entr";
    text += saving->paletteFilesLeftOut.size() > 1 ? "ies " : "y ";
    for (std::size_t i = 0; i < saving->paletteFilesLeftOut.size(); ++i)
      text += (i ? ", " : "") + std::to_string(saving->paletteFilesLeftOut[i]);
    text += " (a project names no file of this computer)";
  }
  ui.setStatusText(text);
  return true;
}

void StudioPresenter::State::nameEntry() {
  if (!image() || view.mode() != ViewMode::kEntries || !view.entry()) return;
  const int number = document.entryNumber(*view.entry());
  ItemText asked = project.itemText(number);
  // Asks until the text is accepted or the dialog is cancelled, which changes nothing.
  for (;;) {
    const std::optional<ItemText> typed =
        ui.askItemText("Entry " + std::to_string(number) + " of " + fileNameOf(image()->path()) +
                           ": its name and note, kept in the project beside the image "
                           "(File > Save project writes it)",
                       asked);
    if (!typed) return;
    const std::optional<std::string> problem = project.setItemText(number, *typed);
    if (!problem) break;
    ui.showError("Name entry: " + *problem + ".");
    // The refused text goes back into the dialog, so the user can correct it without typing it
    // again.
    asked = *typed;
  }
  updateList();
  redraw();
}

bool StudioPresenter::State::mayDropProjectTexts() {
  if (!project.hasUnsavedTexts()) return true;
  switch (ui.askSaveChanges(
      "The names and notes given to entries are not saved in the project yet. Save the project "
      "first?")) {
    case StudioUi::SaveChoice::kSave:
      // A save that fails returns false, so the names and notes are not dropped.
      return saveProjectFile();
    case StudioUi::SaveChoice::kDiscard:
      return true;
    case StudioUi::SaveChoice::kCancel:
      return false;
  }
  return false;
}

void StudioPresenter::State::addNames(std::vector<std::vector<std::string>>& rows) const {
  // Row i must be the document's entry i: the rows have to arrive unsorted and complete, or names
  // land beside the wrong entries.
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i].push_back(project.itemText(document.entryNumber(i)).name);
}

std::string StudioPresenter::State::withEntryText(std::string status) const {
  // The status is passed through unchanged when no entry is shown, and also while
  // writeBack.mouse() is set.
  if (!image() || view.mode() != ViewMode::kEntries || !view.entry() || writeBack.mouse())
    return status;
  const std::string words = itemStatusText(project.itemText(document.entryNumber(*view.entry())));
  // An entry without words adds no separator.
  return words.empty() ? status : status + " · " + words;
}

}  // namespace rxk::studio
