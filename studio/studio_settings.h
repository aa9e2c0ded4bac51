// What the studio remembers: for each image, the view chosen for each entry
// and for the raw bytes (format, tiles a row, arrangement, palette, offset),
// the mode, the entry and the zoom; the list of recent files; and the user's
// own settings, whatever the image (how Save writes, the command Save and
// run starts). Each image has a small text file of its own in the user's
// settings folder (never beside the image), named by its path; the recent
// files and the user's settings are one more file each.
//
// A settings file may hold anything (it is the user's, and another version's):
// parsing takes any bytes, keeps every line it understands and skips the
// rest, never throws (but for memory) and never keeps more than the limits
// below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "extract/edit/block_placement.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/tile_format.h"
#include "studio/tile_view.h"
#include "studio/view_palette.h"

namespace rxk::studio {

// The view of one entry, or of the raw bytes.
struct ViewSettings {
  TileFormat format = kDefaultTileFormat;
  unsigned tilesPerRow = kDefaultTilesPerRow;
  TileArrangement arrangement = TileArrangement::k8x8;
  PaletteChoice palette;
  std::uint64_t offset = 0;  // the first byte shown (decoded bytes in block mode)
  friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

inline constexpr unsigned kDefaultZoom = 3;

struct ImageSettings {
  bool rawMode = false;
  int entry = 0;  // the entry selected, from 1; 0 for none
  unsigned zoom = kDefaultZoom;
  bool grid = false;
  ViewSettings raw;
  std::map<int, ViewSettings> entries;  // by entry number, 1 to kSlotCount
  std::vector<ByteRange> freeRanges;    // where written-back blocks may go, in order
  friend bool operator==(const ImageSettings&, const ImageSettings&) = default;
};

// The user's settings, for every image.
struct UserSettings {
  bool keepChecksum = false;  // Save leaves a valid header's checksum as it is
  bool noGrow = false;        // Save refuses to grow the image
  bool backup = false;        // Save keeps the image as it was in IMAGE.bak
  // What File > Save and run starts (studio_run_command.h); empty: none set.
  // Only a command that parseRunCommand takes is kept.
  std::string runCommand;
  friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// The largest settings file read; a larger one is passed over whole.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;
// The most recent files kept.
inline constexpr std::size_t kMaxRecentFiles = 10;

// The file's text, and back. parseImageSettings(formatImageSettings(s)) == s
// for every s within the limits; `imagePath` is written into the file too
// (a person reading the folder sees whose it is), and parse ignores it.
std::string formatImageSettings(const ImageSettings& settings, const std::string& imagePath);
ImageSettings parseImageSettings(std::span<const std::uint8_t> bytes);

std::string formatUserSettings(const UserSettings& settings);
UserSettings parseUserSettings(std::span<const std::uint8_t> bytes);

std::string formatRecentFiles(const std::vector<std::string>& paths);
std::vector<std::string> parseRecentFiles(std::span<const std::uint8_t> bytes);
// `paths` with `path` moved (or put) first, at most kMaxRecentFiles.
std::vector<std::string> addRecentFile(std::vector<std::string> paths, const std::string& path);

// The settings file of the image at `imagePath` within `folder`:
// "image-HHHHHHHHHHHHHHHH.txt", the hexadecimal a hash of the image's
// absolute path.
std::string imageSettingsPath(const std::string& folder, const std::string& imagePath);
std::string recentFilesPath(const std::string& folder);
// "studio.txt" within `folder`.
std::string userSettingsPath(const std::string& folder);

// Reads a settings file whole; empty when it cannot be read (missing, a
// folder, unreadable, larger than kMaxSettingsFileBytes: settings are never
// worth an error).
std::vector<std::uint8_t> readSettingsFile(FileServices& files, const std::string& path);
// Writes one (making the folder and its parents first); false when that
// fails, and nothing else happens.
bool writeSettingsFile(FileServices& files, const std::string& path, const std::string& text);

}  // namespace rxk::studio
