// The studio's window on Qt 6 Widgets: a menu bar, a tool bar of fields, the
// palette bar, the entries list beside the view and its scroll bar, a status
// bar. Every widget only shows what the presenter sets and passes what the
// user does on as StudioEvents; the widgets carry object names ("view",
// "paletteBar", "imageMap", "entries", "scroll", "status", "field-NAME") for
// the tests.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/studio/studio_window.h"
#include "studio/field_changes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QScrollBar;
class QSplitter;
class QSpinBox;
class QTreeWidget;
class QToolButton;
class QAction;

namespace rxk::studio {

// A widget that shows a PixelBuffer 1:1 in device pixels and reports its
// size, the mouse and (for the view) the keys in device pixels.
class PixelWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PixelWidget(QWidget* parent = nullptr);
  void setEvents(StudioEvents* events, bool isView) {
    events_ = events;
    isView_ = isView;
  }
  void show(const PixelBuffer& pixels);
  // Whether it shows `pixels` already.
  bool shows(const PixelBuffer& pixels) const;
  // The size in device pixels.
  unsigned deviceWidth() const;
  unsigned deviceHeight() const;
  void sendSize();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 protected:
  QPoint devicePoint(const QPointF& point) const;

 private:
  StudioEvents* events_ = nullptr;
  bool isView_ = true;
  PixelBuffer pixels_;
  int wheelRemainder_ = 0;
};

// The image map's strip under the view: shows its PixelBuffer, passes its
// size, clicks and the mouse over it.
class ImageMapWidget final : public PixelWidget {
  Q_OBJECT

 public:
  using PixelWidget::PixelWidget;
  void setMapEvents(StudioEvents* events) { mapEvents_ = events; }
  void sendMapSize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  StudioEvents* mapEvents_ = nullptr;
};

class QtStudioWindow final : public QMainWindow, public StudioWindow {
  Q_OBJECT

 public:
  QtStudioWindow();
  ~QtStudioWindow() override;

  // Shows the window, sends the sizes and onStarted(): run() without the
  // event loop, for the tests.
  void start(StudioEvents& events);
  int run(StudioEvents& events) override;

  void setTitle(const std::string& title) override;
  void setListColumns(const std::vector<ListColumn>& columns) override;
  void setListRows(const std::vector<std::vector<std::string>>& rows) override;
  void selectListRow(std::optional<std::size_t> row) override;
  void showView(const PixelBuffer& pixels) override;
  void showPaletteBar(const PixelBuffer& pixels) override;
  void showImageMap(const PixelBuffer& pixels) override;
  void setScroll(int position, int maximum, int page) override;
  void setStatusText(const std::string& text) override;
  void setField(Field field, const FieldState& state) override;
  void focusField(Field field) override;
  void setCommandEnabled(Command command, bool enabled) override;
  void setCommandChecked(Command command, bool checked) override;
  void setRecentFiles(const std::vector<std::string>& paths) override;
  void showError(const std::string& message) override;
  void showInformation(const std::string& title, const std::string& message) override;
  // A QDialog "report" with a read-only QPlainTextEdit "reportText" in the
  // system's fixed-width font.
  void showReport(const std::string& title, const std::string& text) override;
  // A QDialog "colour": spin boxes "colour-red", "colour-green",
  // "colour-blue", the stored word "colour-word", its bytes "colour-bytes"
  // and the swatch "colour-swatch".
  std::optional<std::uint16_t> askColour(const std::string& prompt, std::uint16_t colour) override;
  // A QDialog "text" with the prompt and a QLineEdit "text-field".
  std::optional<std::string> askText(const std::string& title, const std::string& prompt,
                                     const std::string& text) override;
  // A QDialog "checks": the message, and a QListWidget "checkList" of
  // checkable items.
  std::optional<std::vector<bool>> askChecks(const std::string& title, const std::string& message,
                                             const std::vector<CheckItem>& items) override;
  // A QDialog "itemText" with the line edits "itemName" and "itemNote".
  std::optional<ItemText> askItemText(const std::string& prompt, const ItemText& now) override;
  SaveChoice askSaveChanges(const std::string& message) override;
  bool askYesNo(const std::string& question, const std::string& yes) override;
  bool hasClipboard() const override { return true; }
  bool setClipboardImage(const ClipboardImage& image) override;
  std::optional<ClipboardImage> clipboardImage() override;
  std::optional<std::string> askOpenFile(const std::string& title,
                                         const std::vector<FileFilter>& filters) override;
  std::optional<std::string> askSaveFile(const std::string& title, const std::string& suggestedPath,
                                         const std::vector<FileFilter>& filters) override;
  std::optional<std::string> askFolder(const std::string& title,
                                       const std::string& suggestedPath) override;
  bool showProgress(const Progress& progress) override;
  void hideProgress() override;
  void close() override;

  QAction* action(Command command) const { return actions_[static_cast<std::size_t>(command)]; }
  // How many times the window has changed one of its controls for the
  // presenter (a part of a field, the status bar, the scroll bar, the list):
  // each is changed only where it shows something else, so a redraw that
  // changes nothing changes none.
  std::size_t controlUpdates() const { return controlUpdates_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 protected:
  // The entry list keeps the keys that move through it; the view's other
  // keys reach the view's handler while the list has the keyboard.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void buildFields(QWidget* bar);
  // What a field shows, for the user's change to it.
  FieldState& userChanged(Field field);

  StudioEvents* events_ = nullptr;
  bool updating_ = false;  // a change made by the presenter, not the user
  PixelWidget* view_ = nullptr;
  PixelWidget* paletteBar_ = nullptr;
  ImageMapWidget* imageMap_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QSplitter* splitter_ = nullptr;          // the list beside the view
  QToolButton* freeRangesList_ = nullptr;  // lists every free range
  QLabel* status_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  std::array<QAction*, static_cast<std::size_t>(Command::kCount_)> actions_{};
  std::array<QWidget*, static_cast<std::size_t>(Field::kCount_)> fields_{};
  std::unique_ptr<QProgressDialog> progress_;
  std::vector<bool> alignRight_;  // by list column
  // What the controls show, as the presenter set them or the user changed them.
  std::array<std::optional<FieldState>, static_cast<std::size_t>(Field::kCount_)> shownFields_;
  std::string statusText_;
  bool statusShown_ = false;
  std::vector<std::vector<std::string>> rows_;
  bool rowsShown_ = false;
  std::size_t controlUpdates_ = 0;
};

}  // namespace rxk::studio
