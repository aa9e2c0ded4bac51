// The studio's window on Qt 6 Widgets.
#include <QApplication>
#include <QMainWindow>

#include "app/studio/studio_window.h"

namespace rxk::studio {
namespace {

class QtStudioWindow final : public StudioWindow {
 public:
  QtStudioWindow(int& argc, char** argv) : app_(argc, argv) {}

  int run(StudioEvents& events) override {
    window_.show();
    events.onStarted();
    return QApplication::exec();
  }
  void setTitle(const std::string& title) override {
    window_.setWindowTitle(QString::fromStdString(title));
  }
  void setListColumns(const std::vector<ListColumn>&) override {}
  void setListRows(const std::vector<std::vector<std::string>>&) override {}
  void selectListRow(std::optional<std::size_t>) override {}
  void showView(const PixelBuffer&) override {}
  void showPaletteBar(const PixelBuffer&) override {}
  void setScroll(int, int, int) override {}
  void setStatusText(const std::string&) override {}
  void setField(Field, const FieldState&) override {}
  void focusField(Field) override {}
  void setCommandEnabled(Command, bool) override {}
  void setCommandChecked(Command, bool) override {}
  void setRecentFiles(const std::vector<std::string>&) override {}
  void showError(const std::string&) override {}
  void showInformation(const std::string&, const std::string&) override {}
  std::optional<std::string> askOpenFile(const std::string&,
                                         const std::vector<FileFilter>&) override {
    return {};
  }
  std::optional<std::string> askSaveFile(const std::string&, const std::string&,
                                         const std::vector<FileFilter>&) override {
    return {};
  }
  std::optional<std::string> askFolder(const std::string&, const std::string&) override {
    return {};
  }
  bool showProgress(const Progress&) override { return true; }
  void hideProgress() override {}
  void close() override { window_.close(); }

 private:
  QApplication app_;
  QMainWindow window_;
};

}  // namespace

std::unique_ptr<StudioWindow> createStudioWindow(int& argc, char** argv) {
  return std::make_unique<QtStudioWindow>(argc, argv);
}

}  // namespace rxk::studio
