// The presenter's state and what each event does to it: the router of
// events. Each part of the studio's state is a class of its own that owns
// it: the document (the image and its edits, studio_document.h), the view
// (view_state.h), the palette colours (palette_colours.h), the editing
// (editing_state.h), the write-back with the image map
// (write_back_state.h), the shipping of the work: the user's Save
// settings, Save as patch, Save and run (studio_shipping.h), and the
// finding (find_state.h); the texts the window shows are made from them
// (studio_texts.h). State holds one of each, each given the parts it reads;
// an event or a command calls into them and then shows what changed.
// Failures of the library become the error shown in one way
// (failure_guard.h). The showing, the view's commands, keys and fields are
// in studio_presenter.cpp; the actions on files, the edits and the
// clipboard in presenter_actions.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/editing_state.h"
#include "studio/find_state.h"
#include "studio/palette_colours.h"
#include "studio/pixel_buffer.h"
#include "studio/project_state.h"
#include "studio/studio_document.h"
#include "studio/studio_presenter.h"
#include "studio/studio_shipping.h"
#include "studio/studio_ui.h"
#include "studio/view_state.h"
#include "studio/write_back_state.h"

namespace rxk::studio {

struct StudioPresenter::State {
  State(StudioUi& window, StudioOptions opts)
      : ui(window),
        options(std::move(opts)),
        document(options.files ? *options.files : systemFileServices()),
        view(document),
        colours(document),
        editing(document, view),
        writeBack(document),
        shipping(ui, document.files(),
                 options.programs ? *options.programs : systemProgramStarter(),
                 options.settingsFolder),
        find(document, view),
        project(document) {}

  StudioUi& ui;
  StudioOptions options;
  StudioDocument document;
  ViewState view;
  PaletteColours colours;
  EditingState editing;
  WriteBackState writeBack;
  Shipping shipping;  // the user's Save settings, Save as patch, Save and run
  FindState find;
  ProjectState project;
  std::vector<std::string> recent;
  unsigned barWidth = 0;
  unsigned barHeight = 0;
  PixelBuffer viewPixels;
  PixelBuffer bar;

  FileServices& files() const { return document.files(); }
  StudioImage* image() const { return document.image(); }
  EditDocument* edits() const { return document.edits(); }
  std::vector<ByteRange>& freeRanges() { return view.settings().freeRanges; }

  // --- showing (studio_presenter.cpp) ----------------------------------------
  void redraw();
  void drawBar();
  // What the strip marks: the selected entry's blocks, the bytes the raw
  // view shows, or the block decoded at an offset.
  std::vector<ByteRange> mapMarks(const ImageMap& map);
  void drawMap();
  void updateStatus();
  void updateList();
  void updateTitle();
  void edited();
  // What an edit did, shown: a stroke's notice first, then the edits or
  // the view drawn again.
  void show(EditChange change);

  // --- the image map ----------------------------------------------------------
  // A click on the strip: the raw view goes there (keeping its phase within
  // a tile); otherwise the entry whose block lies there is selected, the
  // next one of that column at each further click.
  void mapClick(int x, int button);

  // --- settings (the actions, presenter_actions.cpp, to the exports) ----------
  void saveSettings();
  void loadRecent();
  void rememberRecent(const std::string& path);

  // --- editing --------------------------------------------------------------
  void chooseTool(Tool tool);
  // Copy: the clip kept, and on the system clipboard as images in the view's
  // colours.
  void copy(CanvasEditor& editor);
  // Paste: the system clipboard's image in the view's colours, or without a
  // system clipboard the studio's own copy; nothing (said why) when there
  // is none, and an image that does not fit the view's colours is refused.
  void paste(CanvasEditor& editor);
  void editCommand(Command c);
  void importSheet();
  std::optional<WriteBackPlan> plan();
  // Palette > Edit colour: colour `index` of the palette bar, asked for and
  // written into the image's bytes at the palette offset (one step).
  void editColour(unsigned index);
  void showPlan();
  // Save (over the image, once it is seen unchanged on disk) or Save As.
  bool save(bool as);
  // Whether the edits may go: none unsaved, saved now, or the user drops them.
  bool mayDropEdits();
  // The File menu's Save as patch, Save and run and the user's Save settings.
  void ship(Command c);

  // --- the image ------------------------------------------------------------
  // Opens `path` in place of the image shown; `asked`: the user has already
  // said what becomes of its unsaved edits (File > Open asks before its dialog).
  bool open(const std::string& path, bool asked = false);
  void closeImage();
  // Asks about unsaved edits first, as the question concerns the image
  // shown, not the file chosen; a cancelled dialog keeps the image and its
  // edits whatever the answer was.
  void openByDialog();

  // --- the project beside the image (presenter_project.cpp) ------------------
  // The project of the image just opened read, its views laid over the
  // settings; what was wrong with it shown once the image is.
  ProjectOpening readProject();
  void showProjectOpening(const ProjectOpening& opening);
  // File > Save project; Edit > Name entry.
  bool saveProjectFile();
  void nameEntry();
  // Whether names and notes not saved may go: none, saved now, or dropped.
  bool mayDropProjectTexts();
  // The list's column of names, and the status bar's words about the entry.
  void addNames(std::vector<std::vector<std::string>>& rows) const;
  std::string withEntryText(std::string status) const;

  // --- the view (studio_presenter.cpp from here on) -----------------------------
  void setOffset(std::int64_t offset);
  void step(std::int64_t bytes);
  // Reads a palette file once; false (with the error shown) when it fails.
  bool loadPaletteFile(const std::string& path);
  // A view's palette file, read when it is first shown; a file that fails
  // is dropped back to the grey ramp.
  void loadPaletteForView();
  void choosePaletteFile();
  void setPaletteSource(PaletteSource source);
  // The view changed what it shows: its palette file read, its offset kept
  // in range.
  void shown();
  void showEntries();
  void showRaw();
  void selectEntry(std::size_t index);
  // Decodes a block at the raw view's offset (or the loose block's own).
  void decodeHere();

  // --- exports --------------------------------------------------------------
  std::string besideImage(const std::string& name);
  void exportView();
  void exportAll();

  // --- commands, keys and fields ----------------------------------------------
  void command(Command c);
  bool key(const KeyEvent& k);
  void field(Field f, const FieldEdit& edit);
  void wheel(int steps, unsigned modifiers);
  void scrolled(int position);

  // --- the view's steps, each drawn ------------------------------------------
  void setFormat(TileFormat format);
  void cycleFormat(int by);
  void setTilesPerRow(int tiles);
  void setZoom(int zoom);
  void setPaletteOffset(std::int64_t offset);
  void stepPalette(std::int64_t bytes);
  void setPaletteRow(int row);

  // --- finding (studio_presenter.cpp) -------------------------------------------
  // Edit > Offer free space: the image's free runs, to tick; the ticked ones
  // join the free ranges.
  void offerFree();
  void stepFoundPalette(int direction);
  // View > Colour swatches: on in raw mode (the view goes there), or off.
  void toggleSwatches();
  void stepLikelyWidth(int direction);
  // View > Likely widths: the strip on, or off.
  void toggleWidthStrip();
  void takeWidth(unsigned tilesPerRow);
  // The strip's own keys; false for the others.
  bool stripKey(const KeyEvent& k);
  // A click on the swatches takes the palette from there; on the strip, the
  // width under it.
  void findClick(int x, int y);
};

}  // namespace rxk::studio
