// The File menu's ways of shipping the work: the user's settings of how Save
// writes (the header's checksum kept, the image never grown, a backup kept),
// Save as patch (BPS or IPS, against the image as opened or a chosen
// original), and the command Save and run starts after a Save. The
// presenter hands these commands on; the settings are the user's, kept in
// the settings folder whatever image is open.
#pragma once

#include <string>

#include "extract/rom/file_services.h"
#include "extract/rom/program_start.h"
#include "studio/edit/edit_document.h"
#include "studio/studio_settings.h"
#include "studio/studio_ui.h"

namespace rxk::studio {

class Shipping {
 public:
  // Reads the user's settings from `settingsFolder` (none there, or an empty
  // folder name: the defaults, and nothing is written).
  Shipping(StudioUi& ui, FileServices& files, ProgramStarter& programs, std::string settingsFolder);

  const UserSettings& settings() const { return settings_; }
  // How Save writes, for the plan.
  SaveSettings saveSettings() const;

  // The check items' states (kKeepChecksum, kNoGrow, kBackup).
  void showChecks();
  // Turns the setting of kKeepChecksum, kNoGrow or kBackup over and keeps
  // it; false for any other command.
  bool toggle(Command command);

  // File > Save and run command...: asks for the command (again, with what
  // was typed, while it is refused), keeps it; an empty one clears it.
  // Whether a command is set after it.
  bool askRunCommand();
  bool hasRunCommand() const { return !settings_.runCommand.empty(); }
  // Starts the command for the image at `imagePath` (after a Save); a
  // program that cannot be started is shown as an error.
  void run(const std::string& imagePath);

  // File > Save as patch (`againstOriginal`: ... against an original): asks
  // for the original (when against one) and the patch's name, writes the
  // patch from `plan` (planned with saveSettings()) and says what it wrote,
  // or why it did not. A patch from the image as opened of an image with no
  // edits is refused before anything is asked.
  void savePatch(const EditDocument& document, const WriteBackPlan& plan, bool againstOriginal);

 private:
  void keep();

  StudioUi& ui_;
  FileServices& files_;
  ProgramStarter& programs_;
  std::string folder_;
  UserSettings settings_;
};

}  // namespace rxk::studio
