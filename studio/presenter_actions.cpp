// The presenter's actions on files, the edits and the clipboard: open,
// close, save, the write-back plan, the exports, the import of a sheet,
// Edit colour, Copy and Paste (presenter_state.h).
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/entries/unpack.h"
#include "studio/colour_word.h"
#include "studio/failure_guard.h"
#include "studio/presenter_state.h"
#include "studio/studio_clipboard.h"
#include "studio/studio_export.h"
#include "studio/studio_texts.h"

namespace rxk::studio {

void StudioPresenter::State::saveSettings() {
  // The file's name comes from the image's path, so open() and closeImage() call this while the
  // old image is still in place. Without a settings folder nothing is written.
  if (!image() || options.settingsFolder.empty()) return;
  writeSettingsFile(files(), imageSettingsPath(options.settingsFolder, image()->path()),
                    formatImageSettings(view.settingsToKeep(), image()->path()));
}

void StudioPresenter::State::loadRecent() {
  if (options.settingsFolder.empty()) return;
  recent = parseRecentFiles(readSettingsFile(files(), recentFilesPath(options.settingsFolder)));
  ui.setRecentFiles(recent);
}

void StudioPresenter::State::rememberRecent(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(utf8Path(path), ec);
  // Stored as a normalised absolute path, so that roms/../a.rom and a.rom, opened from one folder,
  // are the same entry. When the absolute path cannot be had, the path is kept as it was given.
  recent = addRecentFile(recent, ec ? path : utf8String(absolute.lexically_normal()));
  ui.setRecentFiles(recent);
  if (!options.settingsFolder.empty())
    writeSettingsFile(files(), recentFilesPath(options.settingsFolder), formatRecentFiles(recent));
}

void StudioPresenter::State::chooseTool(Tool tool) {
  editing.choose(tool);
  redraw();
}

// Copy: the clip kept, and on the system clipboard as images in the view's
// colours.
void StudioPresenter::State::copy(CanvasEditor& editor) {
  std::optional<IndexClip> clip = editor.copySelection();
  if (!clip) return;
  std::optional<IndexClip>& kept = editing.clipboard();
  // The studio's own copy is set before the system clipboard is tried, so a failure there does not
  // lose the clip.
  kept = std::move(*clip);
  if (!ui.hasClipboard()) return;
  bool written = true;
  // Two kinds of failure are told apart here: an exception is shown by guarded() with the prefix,
  // while a plain false from setClipboardImage() is shown below. The && keeps the user from seeing
  // both.
  if (guarded(
          ui, [&] { written = ui.setClipboardImage(clipboardImageOf(*kept, colours.inUse())); },
          "Copy: ") &&
      !written)
    ui.showError("Copy: the system clipboard could not be written (another program holds it)");
}

// Paste: the system clipboard's image in the view's colours, or without a
// system clipboard the studio's own copy; nothing (said why) when there
// is none, and an image that does not fit the view's colours is refused.
void StudioPresenter::State::paste(CanvasEditor& editor) {
  std::optional<IndexClip> clip;
  // With a system clipboard its image is the only source: the studio's own copy is not consulted,
  // even when the system one is empty or cannot be read.
  if (!ui.hasClipboard()) {
    clip = editing.clipboard();
  } else {
    const std::optional<ClipboardImage> held = ui.clipboardImage();
    // No value means the clipboard could not be read; a value that is empty means it was read and
    // holds no image. Each has its own message.
    if (!held || held->empty()) {
      ui.showError(held ? "Paste: the clipboard holds no image"
                        : "Paste: the system clipboard could not be read");
      return;
    }
    if (!guarded(
            ui,
            [&] {
              clip = clipFromClipboardImage(*held, colours.inUse(), editor.canvas().maxIndex());
            },
            "Paste: ")) {
      redraw();
      return;
    }
  }
  if (clip) show(editing.paste(editor, *clip));
}

void StudioPresenter::State::editCommand(Command c) {
  CanvasEditor* e = editing.canvas();
  if (!e) return;
  // Copy and Paste are handled here because they need the window and the colours in use; the other
  // commands go to the editing state alone.
  if (c == Command::kCopy) return copy(*e);
  if (c == Command::kPaste) return paste(*e);
  show(editing.apply(c));
}

void StudioPresenter::State::importSheet() {
  if (!edits() || view.mode() != ViewMode::kEntries || !view.entry()) return;
  const std::optional<std::string> path =
      ui.askOpenFile("Import PNG sheet", {{"PNG sheets", {"*.png"}}, {"All files", {"*"}}});
  if (!path) return;
  // Taken from source() and not from inUse(), so the import gets the palette before choose() has
  // applied a row to it.
  const Palette colourSource = colours.source(view.current().palette);
  if (!guarded(ui, [&] {
        edits()->importSheetFile(document.entryNumber(*view.entry()), *path, colourSource);
      }))
    return;
  // The import has replaced the entry's contents, so the editing state is reset before the view is
  // put back in range and shown.
  editing.reset();
  view.clamp();
  edited();
}

std::optional<WriteBackPlan> StudioPresenter::State::plan() {
  // A found block that outgrows its room moves: the user ticks which of the
  // pointers the scan found follow it (asked once, until it is saved).
  if (EditDocument* doc = edits())
    for (const int number : doc->editedFoundBlocks()) {
      const EditDocument::FoundBlock& block = doc->foundBlocks()[static_cast<std::size_t>(number)];
      // A block is passed over when pointers have been chosen for it already, when the scan found
      // none to offer, or when it still fits where it is.
      if (!block.chosen.empty() || block.pointers.empty() || doc->foundBlockFits(number)) continue;
      std::vector<StudioUi::CheckItem> items;
      for (const std::int64_t at : block.pointers)
        items.push_back(
            {"the pointer at " + formatDollarHex(static_cast<std::uint64_t>(at)), false});
      const std::optional<std::vector<bool>> ticks = ui.askChecks(
          "Pointers to follow the block",
          "The block found at " + formatDollarHex(static_cast<std::uint64_t>(block.offset)) +
              " no longer fits in its " + std::to_string(block.packedLength) +
              " bytes: it moves to a free range or to the image's end. Tick the pointers to it "
              "that are to follow it; only those change. The scan found them by their bytes "
              "alone: bytes that only look like a pointer to it change all the same when "
              "ticked.",
          items);
      // Cancelling one question gives up the whole plan. save(), showPlan() and ship() then stop
      // without writing anything, but pointers chosen for earlier blocks in this loop stay chosen.
      if (!ticks) return std::nullopt;
      std::vector<std::int64_t> chosen;
      // Ticks belong to pointers by position: with three pointers and the ticks yes, no, yes, the
      // first and third are chosen. A shorter answer leaves the remaining pointers out.
      for (std::size_t i = 0; i < block.pointers.size() && i < ticks->size(); ++i)
        if ((*ticks)[i]) chosen.push_back(block.pointers[i]);
      doc->chooseFoundPointers(number, chosen);
    }
  std::optional<WriteBackPlan> p;
  // When planning throws, guarded() has shown the error and p stays empty. Callers therefore treat
  // a cancelled and a failed plan alike and show nothing more.
  guarded(ui, [&] { p = writeBack.plan(freeRanges(), shipping.saveSettings()); });
  return p;
}

// Palette > Edit colour: colour `index` of the palette bar, asked for and
// written into the image's bytes at the palette offset (one step).
void StudioPresenter::State::editColour(unsigned index) {
  if (!image()) return;
  const PaletteChoice& p = view.current().palette;
  EditDocument* doc = edits();
  // An image that is open but has no edit document is one too large to edit, which is why the two
  // refusals below have different texts.
  if (!doc || p.source != PaletteSource::kImage) {
    ui.showInformation(
        "Edit colour",
        !doc ? "This image is too large to edit: its colours can be viewed only."
             : "Only a palette read from the image can be edited and written back into it. "
               "Choose Palette > 15-bit colours from the image, at the palette's offset "
               "(Ctrl+P); a palette file or the grey ramp is not part of the image.");
    return;
  }
  const unsigned bits = bitsPerPixel(view.layout().format);
  // The index counts within one row: at 4 bits a pixel 0 to 15 are accepted.
  if (index >= (1u << bits)) return;
  // Turns the place in the row into a place in the whole palette. At 4 bits, row 3 and index 5
  // give (3 << 4) + 5 = 53. A row past the end counts as the last one, and at 8 bits the index is
  // used as it is.
  const std::size_t colour =
      (bits == 8 ? 0 : std::size_t{std::min(p.row, paletteRows(bits) - 1)} << bits) + index;
  // The offset is unsigned in the settings and signed in the edit document. Limiting it first
  // keeps a huge value from turning negative in the cast.
  const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(p.imageOffset, INT64_MAX));
  // Asked before paletteColour() reads the word and before the user picks a colour, so an edit
  // that would be refused ends here.
  if (const std::optional<std::string> refusal = doc->paletteColourRefusal(at, colour)) {
    ui.showError("Edit colour: " + *refusal + ".");
    return;
  }
  const std::uint16_t was = doc->paletteColour(at, colour);
  // A colour takes two bytes. With the palette at $200, colour 53 begins 106 bytes on, at $26A,
  // and ends at $26B.
  const std::int64_t byte = at + static_cast<std::int64_t>(colour) * 2;
  const std::optional<std::uint16_t> chosen = ui.askColour(
      "Colour " + std::to_string(colour) + " of the palette at " +
          formatDollarHex(static_cast<std::uint64_t>(at)) + ": bytes " +
          formatDollarHex(static_cast<std::uint64_t>(byte)) + "-" +
          formatDollarHex(static_cast<std::uint64_t>(byte + 1)) + " of the image, now " +
          formatColourWord(was) + " (" + colourBytesText(was) + ")",
      was);
  // Confirming the colour it already has makes no edit, so the image does not become unsaved for
  // nothing.
  if (!chosen || *chosen == was) return;
  if (!guarded(ui, [&] { doc->setPaletteColour(at, colour, *chosen); })) return;
  // The drawing index is the place in the row, not `colour`, which counts from the start of the
  // palette.
  editing.setDrawIndex(index);
  edited();
}

void StudioPresenter::State::showPlan() {
  if (!edits()) return;
  if (const std::optional<WriteBackPlan> p = plan()) {
    // Handed over before drawMap(), which draws the map from the write-back state. No file is
    // written here, as document.save() is not called.
    writeBack.applied(*p, freeRanges());
    drawMap();
    ui.showReport("Write-back plan", planText(*p));
  }
}

// Save (over the image, once it is seen unchanged on disk) or Save As.
bool StudioPresenter::State::save(bool as) {
  if (!edits()) return false;
  // The plan comes before the file dialog and before any write, so a cancelled pointer question or
  // a failed plan leaves the file alone.
  const std::optional<WriteBackPlan> p = plan();
  if (!p) return false;
  // Written under the present path and before the dialog, so the view's settings are kept even
  // when Save As is cancelled.
  saveSettings();
  std::optional<std::string> path;
  if (as) {
    path = ui.askSaveFile(
        "Save image as", edits()->path(),
        {{"ROM images", {"*.rom", "*.bin", "*.sfc", "*.smc"}}, {"All files", {"*"}}});
    if (!path) return false;
  }
  // Runs at most twice. The read-only question is put only while replaceReadOnly is false, so a
  // second failure of any kind falls through to the error and ends the save with the edits kept.
  for (bool replaceReadOnly = false;;) {
    const std::optional<Failure> failure =
        attempt([&] { document.save(*p, path, replaceReadOnly); });
    if (!failure) break;
    if (failure->code == kFileReadOnly && !replaceReadOnly &&
        ui.askYesNo(fileNameOf(failure->file) +
                        " is read-only: no one may write it. Replace it all the same? Its "
                        "permissions stay as they are.",
                    "Replace")) {
      replaceReadOnly = true;
      continue;
    }
    ui.showError(failure->text);
    return false;
  }
  editing.reset();
  colours.imageChanged();
  rememberRecent(edits()->path());
  updateTitle();
  updateList();
  view.clamp();
  redraw();
  return true;
}

// Whether the edits may go: none unsaved, saved now, or the user drops them.
bool StudioPresenter::State::mayDropEdits() {
  // Names and notes are asked about first; a cancel there ends the matter before the question
  // about the image's edits is put.
  if (!mayDropProjectTexts()) return false;
  if (!document.hasUnsavedEdits()) return true;
  switch (ui.askSaveChanges("The image has edits that are not saved. Save them first?")) {
    case StudioUi::SaveChoice::kSave:
      // A save that fails or is cancelled counts as a refusal, so the caller goes no further and
      // the edits stay.
      return save(false);
    case StudioUi::SaveChoice::kDiscard:
      return true;
    case StudioUi::SaveChoice::kCancel:
      return false;
  }
  return false;
}

void StudioPresenter::State::ship(Command c) {
  if (shipping.toggle(c)) return;
  // Handled before the check for edits, so the run command can be set with no image open.
  if (c == Command::kRunCommand) {
    shipping.askRunCommand();
    return;
  }
  if (!edits()) return;
  if (c == Command::kSaveAndRun) {
    // The order matters: a missing run command is asked for first, so cancelling that leaves the
    // image unsaved, and the program starts only after save() has succeeded.
    if ((shipping.hasRunCommand() || shipping.askRunCommand()) && save(false))
      shipping.run(edits()->path());
  } else if (const std::optional<WriteBackPlan> p = plan()) {
    shipping.savePatch(*edits(), *p, c == Command::kSavePatchOriginal);
  }
}

// Opens `path` in place of the image shown; `asked`: the user has already
// said what becomes of its unsaved edits (File > Open asks before its dialog).
bool StudioPresenter::State::open(const std::string& path, bool asked) {
  if (!asked && !mayDropEdits()) return false;
  std::unique_ptr<StudioImage> opened;
  // The new image is read in full before anything of the present one is given up. A file that
  // cannot be read leaves the image, its edits and its view as they were.
  if (!guarded(ui, [&] { opened = document.read(path); })) return false;
  // Must come before document.open(): afterwards image() is the new image, and the old view's
  // settings would be stored under its path.
  saveSettings();
  editing.reset();
  document.open(std::move(opened));
  // The cached colours are known by offset and revision only, and neither names the image. Without
  // this, a new image with the same pair would be drawn in the old one's colours.
  colours.imageChanged();
  view.start(options.settingsFolder.empty()
                 ? ImageSettings{}
                 : parseImageSettings(
                       readSettingsFile(files(), imageSettingsPath(options.settingsFolder, path))));
  // Comes after view.start(), because the project's views are laid over the settings loaded there,
  // and before loadPaletteForView(), because those views may choose another palette. What it has
  // to report waits until the image is drawn.
  const ProjectOpening projectOpening = readProject();
  // Palette files named by the settings are read as they are needed.
  rememberRecent(path);
  updateTitle();
  updateList();
  loadPaletteForView();
  view.clamp();
  redraw();
  // A table that could not be read does not undo the opening: the image stays open, the error is
  // shown, and the result is still true.
  if (const std::optional<IoError>& failure = image()->tableFailure())
    ui.showError(failureOf(*failure).text);
  showProjectOpening(projectOpening);
  return true;
}

void StudioPresenter::State::closeImage() {
  // Needs the image's path and the view's settings, so it comes before both are cleared. No
  // question about unsaved edits is put here; that is left to the caller.
  saveSettings();
  editing.reset();
  document.close();
  project.close();
  view.clear();
  updateTitle();
  updateList();
  redraw();
}

// Asks about unsaved edits first, as the question concerns the image
// shown, not the file chosen; a cancelled dialog keeps the image and its
// edits whatever the answer was.
void StudioPresenter::State::openByDialog() {
  if (!mayDropEdits()) return;
  const std::optional<std::string> path = ui.askOpenFile(
      "Open image", {{"ROM images", {"*.rom", "*.bin", "*.sfc", "*.smc"}}, {"All files", {"*"}}});
  // Passes true because the question was put above; otherwise open() would put it a second time.
  if (path) open(*path, true);
}

std::string StudioPresenter::State::besideImage(const std::string& name) {
  const std::filesystem::path folder = utf8Path(image()->path()).parent_path();
  // An image opened by its bare file name has no parent folder, so the name is returned alone,
  // relative to the current folder.
  return folder.empty() ? name : utf8String(folder / utf8Path(name));
}

void StudioPresenter::State::exportView() {
  if (!view.showsTiles() || view.entryFailed()) return;
  const ViewSettings& v = view.current();
  std::string suggested;
  switch (view.mode()) {
    case ViewMode::kEntries: {
      const TableEntry& e = *image()->entries().view(*view.entry()).entry;
      suggested = outputFileName(static_cast<std::size_t>(e.number), e.blockOffset);
      break;
    }
    case ViewMode::kRaw:
      suggested = fileNameOf(image()->path()) + "@" + hexDigits(v.offset) + ".bin";
      break;
    case ViewMode::kLoose:
      suggested = "block@" + hexDigits(view.loose()->offset) + ".bin";
      break;
    case ViewMode::kFound:
      suggested = "found@" +
                  hexDigits(static_cast<std::uint64_t>(
                      edits()->foundBlocks()[static_cast<std::size_t>(*view.found())].offset)) +
                  ".bin";
      break;
  }
  // Swaps the four characters of the extension: a name ending in .bin then ends in .png.
  suggested = besideImage(suggested.substr(0, suggested.size() - 4) + ".png");
  const std::optional<std::string> path =
      ui.askSaveFile("Export view as PNG sheet", suggested, {{"PNG sheets", {"*.png"}}});
  if (!path) return;
  // Raw bytes: what the view shows; an entry or a block: all of it from
  // the view's offset on; edited as the view shows them.
  const std::span<const std::uint8_t> bytes = view.viewBytes().bytes;
  if (guarded(ui, [&] {
        exportSheet(files(), *path, bytes, v.format, view.layout().tilesPerRow, colours.inUse());
      }))
    ui.setStatusText("Exported " + *path + " (" + std::to_string(bytes.size()) + " bytes, " +
                     std::string(tileFormatName(v.format)) + ")");
}

void StudioPresenter::State::exportAll() {
  if (!image() || image()->entries().size() == 0) return;
  const std::optional<std::string> folder =
      ui.askFolder("Export all entries", defaultOutputFolder(image()->path()));
  if (!folder) return;
  Progress progress;
  progress.total = image()->entries().size();
  progress.text = "Exporting " + fileNameOf(image()->path());
  ui.showProgress(progress);
  bool stopped = false;
  std::size_t written = 0;
  // The user's stop is caught inside attempt(), so it does not come out as a failure and no error
  // is shown for it.
  const std::optional<Failure> failure = attempt([&] {
    try {
      written =
          exportAllEntries(files(), image()->file(), *folder, [&](std::size_t n, std::size_t) {
            // Kept up to date for the message after a stop: `written` is set only when the export
            // returns, so it would still be 0 then.
            progress.done = n;
            progress.text = "Exported " + std::to_string(n) + " of " +
                            std::to_string(progress.total) + " entries";
            // Passes the window's answer back to the export, which is how the user's stop reaches
            // it.
            return ui.showProgress(progress);
          });
    } catch (const ExportCancelled&) {
      stopped = true;  // the user's stop, no failure
    }
  });
  // Reached after success, stop or failure alike, so the progress display is gone before the
  // outcome is shown.
  ui.hideProgress();
  if (failure)
    ui.showError(failure->text);
  else if (stopped)
    ui.setStatusText("Export stopped after " + std::to_string(progress.done) + " entries");
  else
    ui.setStatusText("Exported " + std::to_string(written) + " entries to " + *folder);
}

}  // namespace rxk::studio
