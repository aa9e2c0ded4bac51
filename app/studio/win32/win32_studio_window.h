// The studio's window on the Win32 API: what it is made of, for the back end
// itself and its tests.
//
// One top-level window holds the system's controls: a menu, the tool bar's
// fields (COMBOBOX, EDIT, EDIT with an up-down control; the Free ranges
// field with a button that lists every range), the palette bar, the
// image view and the image map's strip under it (a window class of this back
// end that shows a PixelBuffer 1:1 in device pixels), the entries list (a
// report-mode ListView) and a status bar. The process is per-monitor DPI aware (its manifest says
// so): the controls are laid out at the window's DPI, the pixels are never scaled.
#pragma once

#include <windows.h>
// After windows.h, which they need:
#include <commctrl.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/studio/studio_window.h"
#include "studio/field_changes.h"

namespace rxk::studio::win32 {

constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::kCount_);
constexpr std::size_t kCommandCount = static_cast<std::size_t>(Command::kCount_);

// The menu identifiers: a command's is kCommandIdBase plus its number, the
// i-th recent file's kRecentIdBase plus i.
constexpr UINT kCommandIdBase = 1000;
constexpr UINT kRecentIdBase = 2000;
constexpr std::size_t kMostRecentFiles = 20;

// The controls of the colour picker and of the report (their window is
// StudioHandles::dialog while one is shown): a channel's EDIT, its up-down
// control at the id + 1; the stored word's EDIT; the bytes and the swatch
// (STATIC); the report's read-only EDIT. OK and Cancel are IDOK, IDCANCEL.
constexpr int kColourRedId = 300;
constexpr int kColourGreenId = 302;
constexpr int kColourBlueId = 304;
constexpr int kColourWordId = 310;
constexpr int kColourBytesId = 311;
constexpr int kColourSwatchId = 312;
constexpr int kReportTextId = 320;
constexpr int kAskTextId = 330;    // askText's field
constexpr int kCheckListId = 331;  // the tick list's ListView
// The name-and-note dialog's two EDITs.
constexpr int kItemNameId = 332;
constexpr int kItemNoteId = 333;

// The window's controls, as the tests look at them.
struct StudioHandles {
  HWND main = nullptr;
  HWND view = nullptr;
  HWND paletteBar = nullptr;
  HWND imageMap = nullptr;
  HWND list = nullptr;
  HWND status = nullptr;
  HMENU menu = nullptr;
  HMENU recentMenu = nullptr;
  std::array<HWND, kFieldCount> fields{};  // the COMBOBOX or EDIT of each field
  std::array<HWND, kFieldCount> labels{};  // the STATIC before it
  std::array<HWND, kFieldCount> spins{};   // number fields: the up-down control
  HWND freeRangesButton = nullptr;         // beside the Free ranges field: opens the list
  HMENU freeRangesMenu = nullptr;          // the list of every free range, while it is open
  HWND progressWindow = nullptr;           // while a progress is shown
  HWND progressBar = nullptr;
  HWND progressText = nullptr;
  HWND progressCancel = nullptr;
  HWND dialog = nullptr;  // the colour picker, the report or the name dialog, while shown
};

class Win32StudioWindow final : public StudioWindow {
 public:
  Win32StudioWindow();
  ~Win32StudioWindow() override;
  Win32StudioWindow(const Win32StudioWindow&) = delete;
  Win32StudioWindow& operator=(const Win32StudioWindow&) = delete;

  int run(StudioEvents& events) override;

  // run() in two halves, for tests that pump the messages themselves:
  // start() shows the window and sends the sizes and onStarted; then each
  // message goes through handleMessage, as the loop does it (accelerators,
  // the wheel to the control under the mouse, dialog keys).
  void start(StudioEvents& events);
  void handleMessage(MSG& message);

  const StudioHandles& handles() const { return h_; }
  // The menus' shortcuts (studio_menus.h) as the window takes them.
  HACCEL accelerators() const { return accelerators_; }
  UINT dpi() const { return dpi_; }
  // What the view and the palette bar show now.
  const PixelBuffer& viewPixels() const { return view_; }
  const PixelBuffer& paletteBarPixels() const { return paletteBar_; }
  const PixelBuffer& imageMapPixels() const { return imageMap_; }
  // How many times the window has changed one of its controls for the
  // presenter (a part of a field, the status bar, the scroll bar, the list):
  // each is changed only where it shows something else, so a redraw that
  // changes nothing changes none.
  std::size_t controlUpdates() const { return controlUpdates_; }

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
  SaveChoice askSaveChanges(const std::string& message) override;
  bool askYesNo(const std::string& question, const std::string& yes) override;
  bool hasClipboard() const override { return true; }
  bool setClipboardImage(const ClipboardImage& image) override;
  std::optional<ClipboardImage> clipboardImage() override;
  void showError(const std::string& message) override;
  void showInformation(const std::string& title, const std::string& message) override;
  void showReport(const std::string& title, const std::string& text) override;
  std::optional<std::uint16_t> askColour(const std::string& prompt, std::uint16_t colour) override;
  std::optional<std::string> askText(const std::string& title, const std::string& prompt,
                                     const std::string& text) override;
  std::optional<std::vector<bool>> askChecks(const std::string& title, const std::string& message,
                                             const std::vector<CheckItem>& items) override;
  std::optional<ItemText> askItemText(const std::string& prompt, const ItemText& now) override;
  std::optional<std::string> askOpenFile(const std::string& title,
                                         const std::vector<FileFilter>& filters) override;
  std::optional<std::string> askSaveFile(const std::string& title, const std::string& suggestedPath,
                                         const std::vector<FileFilter>& filters) override;
  std::optional<std::string> askFolder(const std::string& title,
                                       const std::string& suggestedPath) override;
  bool showProgress(const Progress& progress) override;
  void hideProgress() override;
  void close() override;

  // The window procedures' work (public for the procedures only).
  LRESULT onMainMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onViewMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onListKey(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  LRESULT onProgressMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  std::optional<std::string> askFile(bool save, const std::string& title,
                                     const std::string& suggestedPath,
                                     const std::vector<FileFilter>& filters);
  void createControls();
  void createMenu();
  void applyFont();
  void layout();
  int scaled(int dips) const { return MulDiv(dips, static_cast<int>(dpi_), 96); }
  void onCommandId(UINT id, UINT code, HWND control);
  LRESULT onNotify(const NMHDR& header);
  void commitText(std::size_t field, bool always);
  bool isTextField(HWND window) const;
  void commitNumber(std::size_t field);
  // Puts back in a field's control what the presenter last set.
  void restoreField(std::size_t field);
  void sendViewKey(const KeyEvent& key);
  // Ends the drags of `buttons` (a bit a button) pressed in the view, at `at`.
  void releaseViewButtons(POINT at, unsigned buttons = 7);
  void sendWheel(int x, int y, int delta, unsigned modifiers);
  // Shows `pixels` in `window` 1:1 from its top-left corner, the rest of it
  // the window's background: on WM_PAINT, now, or on a device context.
  void paintPixels(HWND window, const PixelBuffer& pixels);
  void drawPixelsNow(HWND window, const PixelBuffer& pixels);
  void drawPixels(HWND window, HDC dc, const PixelBuffer& pixels);
  // The picker's and the report's window: made at `width` x `height`
  // (device-independent pixels) over the main window, run modally.
  void createDialog(const std::string& title, int width, int height);
  HWND dialogChild(const wchar_t* windowClass, const std::wstring& text, DWORD style, int id, int x,
                   int y, int width, int height, DWORD exStyle = 0);
  bool runDialog(HWND focus);
  void showColour(bool channels, bool word);
  // The list of every free range, under its button; returns once it closed.
  void showFreeRanges();
  // The image map's messages; none when the default handling applies.
  std::optional<LRESULT> onImageMapMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Runs an event handler: nothing may leave a window procedure (defined in
  // win32_studio_support.h, for every file of the window).
  template <typename F>
  void deliver(F&& f);

  StudioHandles h_;
  StudioEvents* events_ = nullptr;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  PixelBuffer view_;
  PixelBuffer paletteBar_;
  PixelBuffer imageMap_;
  bool trackingMap_ = false;  // the mouse's leaving of the image map is tracked
  std::vector<ListColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
  bool rowsShown_ = false;
  std::size_t controlUpdates_ = 0;
  std::vector<std::wstring> cellText_;  // the text a list cell was last asked for
  std::array<FieldState, kFieldCount> fieldStates_{};
  std::array<bool, kFieldCount> shownOnce_{};  // a field was set by the presenter
  std::array<bool, kCommandCount> commandEnabled_{};
  std::array<bool, kCommandCount> commandChecked_{};
  std::string statusText_;
  std::vector<std::string> recentFiles_;
  int scrollMaximum_ = 0;
  int scrollPage_ = 1;
  int scrollPosition_ = 0;
  bool scrollShown_ = false;
  int wheelRest_ = 0;  // fractions of a notch not yet sent
  bool trackingMouse_ = false;
  unsigned viewButtons_ = 0;  // the buttons pressed in the view and not let go (bit 0 the left)
  POINT lastMouse_{};         // the mouse's last place over the view
  int quiet_ = 0;             // > 0 while the window itself changes a control: no events
  int listWidth_ = 0;         // device pixels, 0 until the first layout
  bool splitting_ = false;
  bool progressCancelled_ = false;
  bool comInitialized_ = false;
  bool destroying_ = false;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was left
  RECT splitter_{};           // between the list and the view
  char32_t highSurrogate_ = 0;
  // The dialog being shown: how it ended, the picker's word and swatch, the
  // tick list's ticks as OK found them.
  struct Dialog {
    bool done = false;
    bool accepted = false;
    std::uint16_t word = 0;
    HBRUSH swatch = nullptr;
    HFONT fixedFont = nullptr;
    int quiet = 0;
    std::wstring text;  // askText's field, as it was when OK was chosen
    std::vector<bool> ticks;
    ItemText typed;  // the name-and-note dialog's texts, read as OK closes it
  };
  Dialog dialog_;
};

}  // namespace rxk::studio::win32
