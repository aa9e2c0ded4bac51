// The settings files: a line per setting, fields separated by tabs, strings
// percent-encoded so that any path fits on a line.
//
//   rxk-studio-settings 1
//   image   /home/me/game.rom          (for a reader; not read back)
//   mode    entries                    (or raw)
//   entry   5
//   zoom    3
//   grid    0
//   free    $33000-$34000, $38000-$38800  (where written-back blocks may go)
//   view    raw   format=4bpp  width=16  tiles=8x8  palette=grey  palette-offset=0  palette-file=
//   palette-row=0  offset=0 view    5     ...the same fields, for entry 5
#include "studio/studio_settings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "studio/edit/edit_document.h"

namespace rxk::studio {
namespace {

namespace fs = std::filesystem;

// Written as the first line of an image's settings. It holds no tab, so parseImageSettings gets a
// single field from it and passes it over: reading does not depend on it.
constexpr std::string_view kHeader = "rxk-studio-settings 1";
// Compared with a path after decoding, so the length of its percent escapes does not count. A
// longer path is dropped, not cut, since a cut path would name another file.
constexpr std::size_t kMaxPathBytes = 4096;

// Escapes control bytes, the space, DEL, % and =, so the result can hold neither a tab nor a line
// break, which separate fields and lines in these files: "a b%" becomes "a%20b%25". Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string encodeText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the <= 0x20 test
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '%' || c == '=') {
      out += '%';
      out += hexDigits(u, 2);
    } else {
      out += c;
    }
  }
  return out;
}

// Takes both letter cases, as a file may be edited by hand; -1 marks anything that is not a hex
// digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes encodeText in a single pass, so decoded text is not decoded again: "%2541" gives "%41",
// not "A". A % without two hex digits after it stays as it is, as in "100%". The result may hold
// any byte, even NUL (from %00), so callers check it before they keep it as a path.
std::string decodeText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length is tested first, so that both digits exist before they are read: for "%20", i + 2
    // is 2 and the size 3.
    if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Takes decimal text only when the whole of it is a number within the bounds, both included. Empty
// text, "12a" and a number too large for T give nullopt, and so does "-1" for an unsigned T. A
// value out of range is refused, not clamped, so the caller's default stays.
template <typename T>
std::optional<T> parseNumber(std::string_view text, T lowest, T highest) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// Empty fields are dropped, so tabs in a row count as one separator: "grid", two tabs and "1" give
// two fields. The views point into `line` and last no longer than its bytes.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // Runs one step past the last character, so that the end of the line closes the last field as a
  // tab would.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == '\t') {
      if (i > start) fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// Calls `visit` with each line, without its line break; blank lines are passed on too, and a last
// line needs no '\n'. The views point into `bytes`. Whatever lies past kMaxSettingsFileBytes is
// not looked at.
template <typename Visit>
void forEachLine(std::span<const std::uint8_t> bytes, const Visit& visit) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()),
                             std::min(bytes.size(), kMaxSettingsFileBytes));
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    // Lines that end in CR LF read the same as those with LF; otherwise the '\r' would stick to
    // the last value and spoil it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    start = end + 1;
  }
}

// Each field brings its own leading tab, so the result can follow "view" and its name directly.
// The keys and value names must stay those parseView reads, or the setting falls back to its
// default. The palette file is free text and so the one value that is encoded.
std::string formatView(const ViewSettings& view) {
  std::string out;
  out += "\tformat=" + std::string(tileFormatName(view.format));
  out += "\twidth=" + std::to_string(view.tilesPerRow);
  out += "\ttiles=" + std::string(tileArrangementName(view.arrangement));
  out += "\tpalette=" + std::string(paletteSourceName(view.palette.source));
  out += "\tpalette-offset=" + std::to_string(view.palette.imageOffset);
  out += "\tpalette-file=" + encodeText(view.palette.file);
  out += "\tpalette-row=" + std::to_string(view.palette.row);
  out += "\toffset=" + std::to_string(view.offset);
  return out;
}

// The fields after "view NAME": each KEY=VALUE it knows and can take.
ViewSettings parseView(std::span<const std::string_view> fields) {
  // Starts from the defaults, so a field that is missing or refused leaves its default and does
  // not disturb the others. When a key is repeated, the last value taken wins.
  ViewSettings view;
  for (const std::string_view field : fields) {
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, equals);
    const std::string_view value = field.substr(equals + 1);
    if (key == "format") {
      if (const auto format = parseTileFormat(value)) view.format = *format;
    } else if (key == "width") {
      if (const auto width = parseNumber<unsigned>(value, 1, kMaxViewTilesPerRow))
        view.tilesPerRow = *width;
    } else if (key == "tiles") {
      if (const auto arrangement = parseTileArrangement(value)) view.arrangement = *arrangement;
    } else if (key == "palette") {
      if (const auto source = parsePaletteSource(value)) view.palette.source = *source;
    } else if (key == "palette-offset") {
      if (const auto offset = parseNumber<std::uint64_t>(value, 0, UINT64_MAX))
        view.palette.imageOffset = *offset;
    } else if (key == "palette-file") {
      std::string file = decodeText(value);
      // Tested on the decoded text, because "%00" turns into a NUL only then.
      if (file.size() <= kMaxPathBytes && file.find('\0') == std::string::npos)
        view.palette.file = std::move(file);
    } else if (key == "palette-row") {
      if (const auto row = parseNumber<unsigned>(value, 0, 255)) view.palette.row = *row;
    } else if (key == "offset") {
      if (const auto offset = parseNumber<std::uint64_t>(value, 0, UINT64_MAX))
        view.offset = *offset;
    }
  }
  return view;
}

// The result names the image's settings file, so any change to this function would leave the files
// already written unfound.
std::uint64_t hashPath(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

// An empty folder gives the bare name, not "/name", which would point at the root. A separator
// already at the end is not doubled.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
#ifdef _WIN32
  return folder + "\\" + name;
#else
  return folder + "/" + name;
#endif
}

}  // namespace

// Line breaks come before each line after the header, and one closes the text. Lines the settings
// do not need, such as "free" without ranges, are left out, and parsing then keeps the default.
std::string formatImageSettings(const ImageSettings& settings, const std::string& imagePath) {
  std::string out(kHeader);
  out += "\nimage\t" + encodeText(imagePath);
  out += std::string("\nmode\t") + (settings.rawMode ? "raw" : "entries");
  out += "\nentry\t" + std::to_string(settings.entry);
  out += "\nzoom\t" + std::to_string(settings.zoom);
  out += std::string("\ngrid\t") + (settings.grid ? "1" : "0");
  if (!settings.freeRanges.empty()) out += "\nfree\t" + formatFreeRanges(settings.freeRanges);
  out += "\nview\traw" + formatView(settings.raw);
  // The map is ordered by entry number, so equal settings with the same path give the same text.
  for (const auto& [number, view] : settings.entries)
    out += "\nview\t" + std::to_string(number) + formatView(view);
  out += "\n";
  return out;
}

ImageSettings parseImageSettings(std::span<const std::uint8_t> bytes) {
  ImageSettings settings;
  forEachLine(bytes, [&](std::string_view line) {
    const std::vector<std::string_view> fields = splitFields(line);
    // Passes over blank lines, the header and keys without a value. Below this point fields[0] and
    // fields[1] exist.
    if (fields.size() < 2) return;
    const std::string_view key = fields[0];
    const std::string_view value = fields[1];
    if (key == "mode") {
      if (value == "raw" || value == "entries") settings.rawMode = value == "raw";
    } else if (key == "entry") {
      // 0 is taken here, as it means no entry selected; a view line needs an entry from 1.
      if (const auto entry = parseNumber<int>(value, 0, kSlotCount)) settings.entry = *entry;
    } else if (key == "zoom") {
      if (const auto zoom = parseNumber<unsigned>(value, kMinZoom, kMaxZoom)) settings.zoom = *zoom;
    } else if (key == "grid") {
      if (value == "0" || value == "1") settings.grid = value == "1";
    } else if (key == "free") {
      if (auto ranges = parseFreeRanges(value)) settings.freeRanges = std::move(*ranges);
    } else if (key == "view") {
      // At least two fields are known to exist, so the pointer is at most one past the last and
      // the span may be empty, which gives a view of defaults.
      const std::span<const std::string_view> rest(fields.data() + 2, fields.size() - 2);
      if (value == "raw") {
        settings.raw = parseView(rest);
      } else if (const auto entry = parseNumber<int>(value, 1, kSlotCount)) {
        // A second line for the same entry replaces the whole view; the two are not merged.
        settings.entries[*entry] = parseView(rest);
      }
    }
  });
  return settings;
}

std::string formatRecentFiles(const std::vector<std::string>& paths) {
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < kMaxRecentFiles; ++i)
    out += encodeText(paths[i]) + "\n";
  return out;
}

// Keeps the order of the file, the most recent first. The limit is checked again at each line, so
// a long file adds nothing once kMaxRecentFiles paths are held.
std::vector<std::string> parseRecentFiles(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> paths;
  forEachLine(bytes, [&](std::string_view line) {
    if (line.empty() || paths.size() >= kMaxRecentFiles) return;
    std::string path = decodeText(line);
    if (path.size() > kMaxPathBytes || path.find('\0') != std::string::npos) return;
    // Of two equal paths the earlier, more recent one stays.
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(std::move(path));
  });
  return paths;
}

// Removing the path before it is put in front keeps it from appearing twice: b added to a, b, c
// gives b, a, c. Cutting comes last, so it is the oldest path that falls off, not the new one.
std::vector<std::string> addRecentFile(std::vector<std::string> paths, const std::string& path) {
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  if (paths.size() > kMaxRecentFiles) paths.resize(kMaxRecentFiles);
  return paths;
}

std::string imageSettingsPath(const std::string& folder, const std::string& imagePath) {
  std::error_code ec;
  fs::path absolute = fs::absolute(utf8Path(imagePath), ec);
  // Normalizing makes spellings such as /roms/x/../game.rom and /roms/game.rom share one file. It
  // works on the text alone, so a symbolic link and its target have separate settings. If no
  // absolute path can be had, the path as given is hashed.
  const std::string key = ec ? imagePath : utf8String(absolute.lexically_normal());
  return joinPath(folder, "image-" + hexDigits(hashPath(key), 16) + ".txt");
}

std::string recentFilesPath(const std::string& folder) {
  return joinPath(folder, "recent.txt");
}

std::vector<std::uint8_t> readSettingsFile(FileServices& files, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    std::error_code ec;
    // A folder is answered here as an empty file, before any attempt to open it.
    if (fs::is_directory(utf8Path(path), ec)) return bytes;
    // A larger file is no settings file the studio wrote: a part of it, cut
    // in the middle of a line, could read as other settings.
    if (std::optional<std::vector<std::uint8_t>> whole =
            readFileUpTo(files, path, kMaxSettingsFileBytes))
      bytes = *std::move(whole);
  } catch (const IoError&) {
    bytes.clear();
  }
  return bytes;
}

bool writeSettingsFile(FileServices& files, const std::string& path, const std::string& text) {
  try {
    std::vector<fs::path> missing;
    // Climbs from the file's folder and collects those that do not exist, up to the first that
    // does. The root is its own parent, so without the test at the end of the loop the climb would
    // not stop there; a relative path ends at an empty parent.
    for (fs::path folder = utf8Path(path).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      std::error_code ec;
      // symlink_status does not follow links, so a link whose target is gone counts as existing,
      // and no folder is made in its place.
      if (fs::exists(fs::symlink_status(folder, ec))) break;
      missing.push_back(folder);
      if (folder == folder.parent_path()) break;
    }
    // Collected from the innermost outwards, so taken in reverse: a parent must exist before its
    // child is made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
      files.createDirectory(utf8String(*it));
    files.writeFile(path,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return true;
  } catch (const IoError&) {
    return false;
  }
}

}  // namespace rxk::studio
