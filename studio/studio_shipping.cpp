/*
 * Holds the user's settings in memory and carries out the File menu commands that depend on them:
 * the save switches, the run command and saving a patch. The constructor loads the settings once;
 * each change then goes to settings_ first and through keep() to the settings folder. The run
 * command is stored as typed, checked by the parser when it is entered and taken apart again when
 * it is run. Dialogs and messages go through StudioUi, and a cancelled dialog ends the command
 * without a change.
 */
#include "studio/studio_shipping.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "extract/common/utf8_path.h"
#include "patch/patch_formats.h"
#include "studio/failure_guard.h"
#include "studio/studio_run_command.h"

namespace rxk::studio {
namespace {

namespace fs = std::filesystem;

// "All files" lets an image with another extension be chosen as the original.
const std::vector<FileFilter> kImageFilters = {{"ROM images", {"*.rom", "*.bin", "*.sfc", "*.smc"}},
                                               {"All files", {"*"}}};
const std::vector<FileFilter> kPatchFilters = {{"BPS patches", {"*.bps"}},
                                               {"IPS patches", {"*.ips"}}};

// The image's name with .bps in place of its extension.
std::string suggestedPatch(const std::string& imagePath) {
  // Only the last extension is replaced, and the folder stays: /roms/game.v2.sfc suggests
  // /roms/game.v2.bps.
  fs::path path = utf8Path(imagePath);
  path.replace_extension(".bps");
  return utf8String(path);
}

// The image's path as the run command gets it: absolute, so that the
// program finds it wherever it runs from.
std::string absolutePath(const std::string& imagePath) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(utf8Path(imagePath), ec);
  // When no absolute path can be made, the path goes to the program as it was given.
  return ec ? imagePath : utf8String(absolute.lexically_normal());
}

constexpr const char* kRunCommandPrompt =
    "The program File > Save and run starts after each Save, and its arguments; %f stands for "
    "the image's path. Words are separated by spaces; double quotes keep spaces in a word, as in "
    "\"C:\\Program Files\\Emu\\emu.exe\" --fullscreen %f. No shell reads it. Leave it empty for "
    "none.";

}  // namespace

// The body reads folder_, not settingsFolder, which has been moved from by then. With an empty
// folder name nothing is read and settings_ keeps its defaults.
Shipping::Shipping(StudioUi& ui, FileServices& files, ProgramStarter& programs,
                   std::string settingsFolder)
    : ui_(ui), files_(files), programs_(programs), folder_(std::move(settingsFolder)) {
  if (!folder_.empty())
    settings_ = parseUserSettings(readSettingsFile(files_, userSettingsPath(folder_)));
}

SaveSettings Shipping::saveSettings() const {
  // Filled by position, so the order must stay that of SaveSettings: checksum, growth, backup.
  return {settings_.keepChecksum, settings_.noGrow, settings_.backup};
}

void Shipping::showChecks() {
  ui_.setCommandChecked(Command::kKeepChecksum, settings_.keepChecksum);
  ui_.setCommandChecked(Command::kNoGrow, settings_.noGrow);
  ui_.setCommandChecked(Command::kBackup, settings_.backup);
}

// Flips the value, stores it, then sets the check marks from settings_, so the menu shows what is
// in force. A command that is not one of the three returns before anything is written.
bool Shipping::toggle(Command command) {
  switch (command) {
    case Command::kKeepChecksum:
      settings_.keepChecksum = !settings_.keepChecksum;
      break;
    case Command::kNoGrow:
      settings_.noGrow = !settings_.noGrow;
      break;
    case Command::kBackup:
      settings_.backup = !settings_.backup;
      break;
    default:
      return false;
  }
  keep();
  showChecks();
  return true;
}

// The result of the write is not used: when it fails, the change still holds for as long as this
// object lives. An empty folder name means that nothing is written.
void Shipping::keep() {
  if (!folder_.empty())
    writeSettingsFile(files_, userSettingsPath(folder_), formatUserSettings(settings_));
}

// Loops until the command is accepted, cleared or cancelled; the dialog opens with the stored
// command, and after a refusal with the text just typed.
bool Shipping::askRunCommand() {
  std::string typed = settings_.runCommand;
  for (;;) {
    const std::optional<std::string> answer =
        ui_.askText("Save and run command", kRunCommandPrompt, typed);
    // Cancelling keeps the command set before, so the answer is true when there was one.
    if (!answer) return hasRunCommand();
    typed = *answer;
    // Blank text is caught before parsing, since the parser refuses it as having no program, while
    // here it means that the command is to be removed.
    const bool blank = typed.find_first_not_of(" \t") == std::string::npos;
    if (blank) {
      settings_.runCommand.clear();
      keep();
      return false;
    }
    const RunCommandWords words = parseRunCommand(typed);
    if (words.error.empty()) {
      settings_.runCommand = typed;
      keep();
      return true;
    }
    ui_.showError("Save and run command: " + words.error + ".");
  }
}

// With no command set, the parser refuses the empty text and its error is shown, so callers ask
// hasRunCommand() first.
void Shipping::run(const std::string& imagePath) {
  const RunCommandWords words = parseRunCommand(settings_.runCommand);
  if (!words.error.empty()) {
    ui_.showError("Save and run command: " + words.error + ".");
    return;
  }
  // The message begins with the image being saved, so that a failed start is not taken for a
  // failed Save.
  guarded(
      ui_, [&] { programs_.start(runArguments(words.words, absolutePath(imagePath))); },
      "The image was saved, but the run command failed: ");
}

void Shipping::savePatch(const EditDocument& document, const WriteBackPlan& plan,
                         bool againstOriginal) {
  // Applies only to a patch from the image as opened. Against an original, an image without new
  // edits can still differ from it by edits saved earlier.
  if (!againstOriginal && !document.hasUnsavedEdits()) {
    ui_.showError(
        "Save as patch: the image has no edits since it was opened or saved, so a patch of it "
        "would change nothing. Nothing was written.");
    return;
  }
  PatchRequest request;
  if (againstOriginal) {
    request.original = ui_.askOpenFile("Original image the patch applies to", kImageFilters);
    if (!request.original) return;
  }
  const std::optional<std::string> path =
      ui_.askSaveFile("Save as patch", suggestedPatch(document.path()), kPatchFilters);
  if (!path) return;
  request.path = *path;
  std::size_t size = 0;
  if (!guarded(ui_, [&] { size = document.savePatch(plan, request); })) return;
  // Reached once savePatch has gone through, so `size` holds the length it returned.
  const std::string_view format = patchFormatName(*patchFormatOf(request.path));
  // Names the file the patch must be applied to: the chosen original, or else the image's own
  // path.
  ui_.showInformation("Save as patch", request.path + ": written, " + std::to_string(size) +
                                           " bytes (" + std::string(format) + " patch from " +
                                           request.original.value_or(document.path()) +
                                           "). The image is left as it is; its edits are not "
                                           "saved.");
}

}  // namespace rxk::studio
