// RXK Studio's behaviour: the open image, the view's settings, what each key,
// click and command does, and what the window shows. It drives a window only
// through StudioUi and hears of it only through StudioEvents, so it runs the
// same under Qt, under Win32 and in the tests (with a fake window).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "extract/rom/file_services.h"
#include "extract/rom/program_start.h"
#include "studio/studio_ui.h"

namespace rxk::studio {

struct StudioOptions {
  // The file services the image, palettes and exports go through; the
  // system's when null.
  FileServices* files = nullptr;
  // The folder of the studio's settings (the recent files, each image's view
  // settings); empty: nothing is read or written there.
  std::string settingsFolder;
  // The image to open once the window is shown (rxk-studio FILE).
  std::optional<std::string> openAtStart;
  // What starts File > Save and run's command; the system's when null.
  ProgramStarter* programs = nullptr;
};

class StudioPresenter final : public StudioEvents {
 public:
  StudioPresenter(StudioUi& ui, StudioOptions options);
  ~StudioPresenter() override;
  StudioPresenter(const StudioPresenter&) = delete;
  StudioPresenter& operator=(const StudioPresenter&) = delete;

  void onStarted() override;
  bool onKey(const KeyEvent& key) override;
  void onViewResized(unsigned width, unsigned height) override;
  void onPaletteBarResized(unsigned width, unsigned height) override;
  void onViewMouseMove(int x, int y, unsigned modifiers) override;
  void onViewMouseLeave() override;
  void onViewMouseDown(int x, int y, int button, unsigned modifiers) override;
  void onViewMouseUp(int x, int y, int button, unsigned modifiers) override;
  void onViewWheel(int x, int y, int steps, unsigned modifiers) override;
  void onPaletteBarClick(int x, int y, int button, unsigned modifiers) override;
  void onPaletteBarDoubleClick(int x, int y) override;
  void onImageMapResized(unsigned width, unsigned height) override;
  void onImageMapClick(int x, int y, int button, unsigned modifiers) override;
  void onImageMapMouseMove(int x, int y) override;
  void onImageMapMouseLeave() override;
  void onScrolled(int position) override;
  void onEntrySelected(std::size_t row) override;
  void onCommand(Command command) override;
  void onRecentFile(std::size_t index) override;
  void onFieldEdited(Field field, const FieldEdit& edit) override;
  void onFilesDropped(const std::vector<std::string>& paths) override;
  bool onCloseRequested() override;

  // Opens the image at `path` (as File > Open does); false, with the error
  // shown, when it cannot be opened.
  bool openImage(const std::string& path);

 private:
  struct State;
  StudioUi& ui_;
  std::unique_ptr<State> state_;
};

// The folder of the studio's settings: $XDG_CONFIG_HOME/rxk-studio (or
// ~/.config/rxk-studio) on Linux, %APPDATA%\rxk-studio on Windows; empty
// when neither variable is set.
std::string defaultSettingsFolder();

}  // namespace rxk::studio
