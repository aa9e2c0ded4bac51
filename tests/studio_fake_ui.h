// A window for the studio's presenter that keeps what it is shown and
// answers its questions from a script: the presenter's whole behaviour,
// tested without a toolkit.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/studio_ui.h"

namespace rxk::test {

class FakeStudioUi final : public studio::StudioUi {
 public:
  std::string title;
  std::vector<studio::ListColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::optional<std::size_t> selectedRow;
  studio::PixelBuffer view;
  studio::PixelBuffer paletteBar;
  studio::PixelBuffer imageMap;
  int views = 0;  // how many times the view was shown
  int scrollPosition = 0, scrollMaximum = 0, scrollPage = 0;
  std::string status;
  std::map<studio::Field, studio::FieldState> fields;
  std::optional<studio::Field> focused;
  std::map<studio::Command, bool> enabled;
  std::map<studio::Command, bool> checked;
  std::vector<std::string> recent;
  std::vector<std::string> errors;
  std::vector<std::string> information;
  std::vector<std::string> reports;  // showReport's texts (the plan)
  // The answers to the next colour pickers, in order (none left: cancel),
  // and each picker's prompt and the word it started with.
  std::deque<std::uint16_t> colourAnswers;
  std::vector<std::pair<std::string, std::uint16_t>> colourQuestions;
  // The answers to the next name-and-note dialogs (none left: cancel), and
  // each dialog's prompt and the texts it started with.
  std::deque<studio::ItemText> itemTextAnswers;
  std::vector<std::pair<std::string, studio::ItemText>> itemTextQuestions;
  std::vector<studio::Progress> progress;
  bool progressShown = false;
  bool closed = false;

  // The answers to the next dialogs, in order (nothing: cancel).
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> asked;       // each dialog's title
  std::vector<std::string> suggested;   // a save or folder dialog's suggestion
  std::optional<std::size_t> cancelAt;  // showProgress returns false from this many done on
  // The answers to the next questions about unsaved edits (none left: cancel).
  std::deque<studio::StudioUi::SaveChoice> saveChoices;
  std::vector<std::string> saveQuestions;
  std::vector<std::string> yesNoQuestions;  // each question asked, with its yes
  bool answerYes = false;
  // The answers to the next text questions, in order (nothing, or none
  // left: cancel), and each question's title and the text it started with.
  std::deque<std::optional<std::string>> textAnswers;
  std::vector<std::pair<std::string, std::string>> textQuestions;
  // The tick lists asked (title, message, items) and the answers to the
  // next ones, in order (none left: cancel; an answer of no ticks at all
  // keeps the items' own ticks).
  struct CheckQuestion {
    std::string title;
    std::string message;
    std::vector<studio::StudioUi::CheckItem> items;
  };
  std::vector<CheckQuestion> checkQuestions;
  std::deque<std::optional<std::vector<bool>>> checkAnswers;

  void setTitle(const std::string& t) override { title = t; }
  void setListColumns(const std::vector<studio::ListColumn>& c) override { columns = c; }
  void setListRows(const std::vector<std::vector<std::string>>& r) override { rows = r; }
  void selectListRow(std::optional<std::size_t> row) override { selectedRow = row; }
  void showView(const studio::PixelBuffer& pixels) override {
    view = pixels;
    ++views;
  }
  void showPaletteBar(const studio::PixelBuffer& pixels) override { paletteBar = pixels; }
  void showImageMap(const studio::PixelBuffer& pixels) override { imageMap = pixels; }
  void setScroll(int position, int maximum, int page) override {
    scrollPosition = position;
    scrollMaximum = maximum;
    scrollPage = page;
  }
  void setStatusText(const std::string& text) override { status = text; }
  void setField(studio::Field field, const studio::FieldState& state) override {
    fields[field] = state;
  }
  void focusField(studio::Field field) override { focused = field; }
  void setCommandEnabled(studio::Command command, bool on) override { enabled[command] = on; }
  void setCommandChecked(studio::Command command, bool on) override { checked[command] = on; }
  void setRecentFiles(const std::vector<std::string>& paths) override { recent = paths; }
  void showError(const std::string& message) override { errors.push_back(message); }
  void showInformation(const std::string&, const std::string& message) override {
    information.push_back(message);
  }
  void showReport(const std::string&, const std::string& text) override { reports.push_back(text); }
  std::optional<std::uint16_t> askColour(const std::string& prompt, std::uint16_t word) override {
    colourQuestions.emplace_back(prompt, word);
    if (colourAnswers.empty()) return std::nullopt;
    const std::uint16_t answer = colourAnswers.front();
    colourAnswers.pop_front();
    return answer;
  }
  std::optional<studio::ItemText> askItemText(const std::string& prompt,
                                              const studio::ItemText& now) override {
    itemTextQuestions.emplace_back(prompt, now);
    if (itemTextAnswers.empty()) return std::nullopt;
    studio::ItemText answer = itemTextAnswers.front();
    itemTextAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> askOpenFile(const std::string& t,
                                         const std::vector<studio::FileFilter>&) override {
    return answer(t, {});
  }
  std::optional<std::string> askSaveFile(const std::string& t, const std::string& s,
                                         const std::vector<studio::FileFilter>&) override {
    return answer(t, s);
  }
  std::optional<std::string> askFolder(const std::string& t, const std::string& s) override {
    return answer(t, s);
  }
  bool showProgress(const studio::Progress& p) override {
    progress.push_back(p);
    progressShown = true;
    return !(cancelAt && p.done >= *cancelAt);
  }
  void hideProgress() override { progressShown = false; }
  void close() override { closed = true; }
  bool askYesNo(const std::string& question, const std::string& yes) override {
    yesNoQuestions.push_back(question + " [" + yes + "]");
    return answerYes;
  }
  std::optional<std::string> askText(const std::string& t, const std::string&,
                                     const std::string& text) override {
    textQuestions.emplace_back(t, text);
    if (textAnswers.empty()) return std::nullopt;
    std::optional<std::string> a = textAnswers.front();
    textAnswers.pop_front();
    return a;
  }
  std::optional<std::vector<bool>> askChecks(const std::string& t, const std::string& message,
                                             const std::vector<CheckItem>& items) override {
    checkQuestions.push_back({t, message, items});
    if (checkAnswers.empty()) return std::nullopt;
    std::optional<std::vector<bool>> a = checkAnswers.front();
    checkAnswers.pop_front();
    if (a && a->empty())
      for (const CheckItem& item : items) a->push_back(item.checked);
    return a;
  }
  SaveChoice askSaveChanges(const std::string& message) override {
    saveQuestions.push_back(message);
    if (saveChoices.empty()) return SaveChoice::kCancel;
    const SaveChoice choice = saveChoices.front();
    saveChoices.pop_front();
    return choice;
  }

  // The system clipboard: `clipboard` what it holds (nothing: it cannot be
  // read), `clipboardRefuses` makes a copy fail, `hasSystemClipboard` false a
  // window without one.
  bool hasSystemClipboard = true;
  bool clipboardRefuses = false;
  std::optional<studio::ClipboardImage> clipboard = studio::ClipboardImage{};
  bool hasClipboard() const override { return hasSystemClipboard; }
  bool setClipboardImage(const studio::ClipboardImage& image) override {
    if (clipboardRefuses) return false;
    clipboard = image;
    return true;
  }
  std::optional<studio::ClipboardImage> clipboardImage() override { return clipboard; }

  const std::string& text(studio::Field field) { return fields[field].text; }
  int value(studio::Field field) { return fields[field].value; }

 private:
  std::optional<std::string> answer(const std::string& t, const std::string& s) {
    asked.push_back(t);
    suggested.push_back(s);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace rxk::test
