// What the window shows as text, made from the studio's state: the tool
// bar's fields and the menus' enabled and checked commands, the status bar,
// the list of entries, the title, the image map's texts and the write-back
// plan's report. Each reads the state it is given and changes nothing.
#pragma once

#include <string>
#include <vector>

#include "extract/edit/write_back.h"
#include "extract/tiles/palette.h"
#include "studio/edit/image_map.h"
#include "studio/editing_state.h"
#include "studio/studio_document.h"
#include "studio/studio_ui.h"
#include "studio/view_state.h"
#include "studio/write_back_state.h"

namespace rxk::studio {

// The last part of `path` ("game.rom"), or the path itself when it has none.
std::string fileNameOf(const std::string& path);

// The tool bar's ten fields and the commands' states.
void showFields(StudioUi& ui, const StudioDocument& document, ViewState& view,
                const EditingState& editing);

// The status bar: what the view shows and what lies under the mouse (in the
// view or over the image map), or why an entry or a stroke fails.
std::string statusText(const StudioDocument& document, ViewState& view, EditingState& editing,
                       const WriteBackState& writeBack, const Palette& inUse);

// The image map's text for the strip's column x ("Image map: offset $..").
std::string mapText(const ImageMap& map, unsigned width, int x, bool afterPlan);
// One thing of the map ("block of entry 3 $01A2B0-$01A2C0 (16 bytes)").
std::string mapItemText(const MapItem& item);

// The list's rows: number, pointer, block, sharing, block size, size.
std::vector<std::vector<std::string>> entryRows(const StudioDocument& document);
std::string titleText(const StudioDocument& document);

// Write-back plan's report.
std::string planText(const WriteBackPlan& plan);

}  // namespace rxk::studio
