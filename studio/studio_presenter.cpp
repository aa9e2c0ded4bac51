// The presenter: what the studio does with each event.
#include "studio/studio_presenter.h"

#include <cstdlib>

namespace rxk::studio {

struct StudioPresenter::State {
  StudioOptions options;
};

StudioPresenter::StudioPresenter(StudioUi& ui, StudioOptions options)
    : ui_(ui), state_(std::make_unique<State>(State{std::move(options)})) {}
StudioPresenter::~StudioPresenter() = default;

void StudioPresenter::onStarted() {
  ui_.setTitle("RXK Studio");
  if (state_->options.openAtStart) openImage(*state_->options.openAtStart);
}
bool StudioPresenter::onKey(const KeyEvent&) {
  return false;
}
void StudioPresenter::onViewResized(unsigned, unsigned) {}
void StudioPresenter::onPaletteBarResized(unsigned, unsigned) {}
void StudioPresenter::onViewMouseMove(int, int, unsigned) {}
void StudioPresenter::onViewMouseLeave() {}
void StudioPresenter::onViewMouseDown(int, int, int, unsigned) {}
void StudioPresenter::onViewMouseUp(int, int, int, unsigned) {}
void StudioPresenter::onViewWheel(int, int, int, unsigned) {}
void StudioPresenter::onPaletteBarClick(int, int, int, unsigned) {}
void StudioPresenter::onScrolled(int) {}
void StudioPresenter::onEntrySelected(std::size_t) {}
void StudioPresenter::onCommand(Command command) {
  if (command == Command::kQuit) ui_.close();
}
void StudioPresenter::onRecentFile(std::size_t) {}
void StudioPresenter::onFieldEdited(Field, const FieldEdit&) {}
void StudioPresenter::onFilesDropped(const std::vector<std::string>& paths) {
  if (!paths.empty()) openImage(paths.front());
}
bool StudioPresenter::onCloseRequested() {
  return true;
}
bool StudioPresenter::openImage(const std::string&) {
  return false;
}

std::string defaultSettingsFolder() {
#ifdef _WIN32
  if (const char* appData = std::getenv("APPDATA"); appData && *appData)
    return std::string(appData) + "\\rxk-studio";
  return {};
#else
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/rxk-studio";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/rxk-studio";
  return {};
#endif
}

}  // namespace rxk::studio
