// What the frame-timing programs of the studio's windows share (the Qt one,
// studio_qt_frame_timing.cpp, and the Win32 one under Wine,
// windows/studio_frame_timing.cpp): a StudioUi between the presenter and
// the real window that adds up the time each kind of call takes, and the
// rounds of one change kind, timed from the key to the window drawn.
//
// Each change kind prints one line: the frame's median, 90th percentile and
// worst, then the median time of the key (the presenter and the window's
// calls) and of the painting left after it, and the median time a frame
// spends in the window's calls, by what they update (the view, the palette
// bar, the image map, the tool bar's fields, the status bar, the scroll bar,
// the menu's commands, the list).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/studio_ui.h"

namespace rxk::studio::timing {

using Clock = std::chrono::steady_clock;

enum Part : std::size_t {
  kView,
  kBar,
  kMap,
  kFields,
  kStatus,
  kScroll,
  kCommands,
  kList,
  kPartCount
};
inline constexpr std::array<const char*, kPartCount> kPartNames{
    "view", "bar", "map", "fields", "status", "scroll", "commands", "list"};

// Passes every call on to `window`, timing those of a frame.
class TimedUi final : public StudioUi {
 public:
  explicit TimedUi(StudioUi& window) : w_(window) {}
  std::array<double, kPartCount> ms{};  // since the last reset()
  void reset() { ms.fill(0); }

  void setTitle(const std::string& title) override { w_.setTitle(title); }
  void setListColumns(const std::vector<ListColumn>& columns) override {
    w_.setListColumns(columns);
  }
  void setListRows(const std::vector<std::vector<std::string>>& rows) override {
    timed(kList, [&] { w_.setListRows(rows); });
  }
  void selectListRow(std::optional<std::size_t> row) override {
    timed(kList, [&] { w_.selectListRow(row); });
  }
  void showView(const PixelBuffer& pixels) override {
    timed(kView, [&] { w_.showView(pixels); });
  }
  void showPaletteBar(const PixelBuffer& pixels) override {
    timed(kBar, [&] { w_.showPaletteBar(pixels); });
  }
  void showImageMap(const PixelBuffer& pixels) override {
    timed(kMap, [&] { w_.showImageMap(pixels); });
  }
  void setScroll(int position, int maximum, int page) override {
    timed(kScroll, [&] { w_.setScroll(position, maximum, page); });
  }
  void setStatusText(const std::string& text) override {
    timed(kStatus, [&] { w_.setStatusText(text); });
  }
  void setField(Field field, const FieldState& state) override {
    timed(kFields, [&] { w_.setField(field, state); });
  }
  void focusField(Field field) override { w_.focusField(field); }
  void setCommandEnabled(Command command, bool enabled) override {
    timed(kCommands, [&] { w_.setCommandEnabled(command, enabled); });
  }
  void setCommandChecked(Command command, bool checked) override {
    timed(kCommands, [&] { w_.setCommandChecked(command, checked); });
  }
  void setRecentFiles(const std::vector<std::string>& paths) override { w_.setRecentFiles(paths); }
  SaveChoice askSaveChanges(const std::string& message) override {
    return w_.askSaveChanges(message);
  }
  bool askYesNo(const std::string& question, const std::string& yes) override {
    return w_.askYesNo(question, yes);
  }
  bool hasClipboard() const override { return w_.hasClipboard(); }
  bool setClipboardImage(const ClipboardImage& image) override {
    return w_.setClipboardImage(image);
  }
  std::optional<ClipboardImage> clipboardImage() override { return w_.clipboardImage(); }
  void showError(const std::string& message) override {
    std::fprintf(stderr, "error: %s\n", message.c_str());
  }
  void showInformation(const std::string& title, const std::string& message) override {
    w_.showInformation(title, message);
  }
  void showReport(const std::string& title, const std::string& text) override {
    w_.showReport(title, text);
  }
  std::optional<std::uint16_t> askColour(const std::string& prompt, std::uint16_t colour) override {
    return w_.askColour(prompt, colour);
  }
  std::optional<std::string> askOpenFile(const std::string& title,
                                         const std::vector<FileFilter>& filters) override {
    return w_.askOpenFile(title, filters);
  }
  std::optional<std::string> askSaveFile(const std::string& title, const std::string& suggestedPath,
                                         const std::vector<FileFilter>& filters) override {
    return w_.askSaveFile(title, suggestedPath, filters);
  }
  std::optional<std::string> askFolder(const std::string& title,
                                       const std::string& suggestedPath) override {
    return w_.askFolder(title, suggestedPath);
  }
  bool showProgress(const Progress& progress) override { return w_.showProgress(progress); }
  void hideProgress() override { w_.hideProgress(); }
  void close() override { w_.close(); }

 private:
  template <typename F>
  void timed(Part part, F&& call) {
    const Clock::time_point start = Clock::now();
    call();
    ms[part] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  StudioUi& w_;
};

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times `rounds` frames: `step` (a key to the presenter), then `drawn`
// (what the window does until its pixels are on the screen) inside the
// frame; `idle` (the events left over) after it.
inline void measure(const char* what, int rounds, TimedUi& ui, const std::function<void()>& step,
                    const std::function<void()>& drawn, const std::function<void()>& idle) {
  std::vector<double> frames, steps;
  std::array<std::vector<double>, kPartCount> parts;
  for (int i = 0; i < rounds; ++i) {
    ui.reset();
    const Clock::time_point start = Clock::now();
    step();
    const Clock::time_point stepped = Clock::now();
    drawn();
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    steps.push_back(std::chrono::duration<double, std::milli>(stepped - start).count());
    for (std::size_t p = 0; p < kPartCount; ++p) parts[p].push_back(ui.ms[p]);
    idle();
  }
  std::sort(frames.begin(), frames.end());
  std::printf("%-30s median %6.2f ms  p90 %6.2f ms  worst %6.2f ms  (%d rounds)\n", what,
              frames[frames.size() / 2], frames[frames.size() * 9 / 10], frames.back(), rounds);
  std::printf("%-30s key %.3f, then painting %.3f; in the key:", "  of it, medians:", median(steps),
              median(frames) - median(steps));
  for (std::size_t p = 0; p < kPartCount; ++p)
    std::printf(" %s %.3f", kPartNames[p], median(parts[p]));
  std::printf(" ms\n");
  std::fflush(stdout);
}

}  // namespace rxk::studio::timing
