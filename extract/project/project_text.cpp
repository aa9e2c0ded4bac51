/*
 * Turns a Project into its line-based text and back. formatProject writes the version line, the
 * image line, the palettes, the free ranges and then each entry and candidate with its name, note
 * and view lines below it. ProjectParser goes through a text line by line: take sends a line to
 * the method for its first word, name, note and view gather in item_, and endItem stores that item
 * when the next header or the end of the text arrives. Palettes have to come before items because
 * a view is checked against the palettes read so far.
 */
#include "extract/project/project_text.h"

#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/common/number_text.h"
#include "extract/edit/write_back.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/palette.h"

namespace rxk {
namespace {

std::string viewText(const ProjectView& view) {
  std::string text = "view " + std::string(tileFormatName(view.format)) + " width " +
                     std::to_string(view.tilesPerRow) + " tiles " +
                     std::string(tileArrangementName(view.arrangement)) + " palette ";
  const ViewPalette& palette = view.palette;
  switch (palette.source) {
    case ViewPaletteSource::kGrey:
      text += "grey";
      break;
    case ViewPaletteSource::kImage:
      text += "image " + hexOffset(palette.offset);
      break;
    case ViewPaletteSource::kFound:
      text += "found " + std::to_string(palette.found);
      break;
  }
  if (palette.row != 0) text += " row " + std::to_string(palette.row);
  return text;
}

void appendItem(std::string& text, const std::string& header, const ProjectItem& item) {
  // The parser skips the blank line. Empty fields get no line, because the parser refuses a name
  // or note line without text.
  text += "\n" + header + "\n";
  if (!item.name.empty()) text += "name " + item.name + "\n";
  if (!item.note.empty()) text += "note " + item.note + "\n";
  if (item.view) text += viewText(*item.view) + "\n";
}

// Splits a line at single spaces; nothing when two spaces meet or the line
// begins or ends with one.
std::optional<std::vector<std::string_view>> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (true) {
    const std::size_t space = line.find(' ', at);
    const std::string_view word =
        line.substr(at, space == std::string_view::npos ? space : space - at);
    // A space at either end or two in a row leave an empty word: in 'free  A' the second search
    // finds a space at its own start. An empty line fails too.
    if (word.empty()) return std::nullopt;
    result.push_back(word);
    if (space == std::string_view::npos) return result;
    at = space + 1;
  }
}

// A decimal number, digits only, at most `max`.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
  // Nineteen digits stay below 2^64, so the conversion cannot overflow. Leading zeros count
  // towards the length.
  if (text.empty() || text.size() > 19) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<ImageSha256> sha256FromText(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  ImageSha256 digest{};
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = text[i];
    unsigned value = 0;
    if (c >= '0' && c <= '9')
      value = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value = static_cast<unsigned>(c - 'a' + 10);
    else
      return std::nullopt;
    // Two digits make a byte, the even one its high half: for '9f', 9 << 4 gives 0x90 and 0xF
    // completes 0x9F.
    digest[i / 2] = static_cast<std::uint8_t>(digest[i / 2] | (value << (i % 2 == 0 ? 4 : 0)));
  }
  return digest;
}

// Reads one text and is then spent: its members hold the place in the text, the project so far and
// the open item, and parse moves the project out at the end. A failure throws, so a half-read
// project never leaves it.
class ProjectParser {
 public:
  Project parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxProjectBytes)
      throw DataError(kProjectInvalid, "more than " + std::to_string(kMaxProjectBytes >> 20) +
                                           " MiB, larger than any project file");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t at = 0;
    while (at < text.size()) {
      if (++line_ > kMaxProjectLines)
        fail("more than " + std::to_string(kMaxProjectLines) + " lines");
      const std::size_t end = text.find('\n', at);
      std::string_view content = text.substr(at, end == std::string_view::npos ? end : end - at);
      at = end == std::string_view::npos ? text.size() : end + 1;
      if (content.ends_with('\r')) content.remove_suffix(1);
      if (content.size() > kMaxProjectLine)
        fail("longer than " + std::to_string(kMaxProjectLine) + " bytes");
      take(content);
    }
    // The first line either sets versionSeen_ or throws, so it is still unset here only for a text
    // of no bytes. There is no line to name then.
    if (!versionSeen_) throw DataError(kProjectInvalid, "empty: not a project file");
    if (!imageSeen_) fail("ends before its image line ('image SIZE sha256 DIGEST')");
    endItem();
    return std::move(project_);
  }

 private:
  [[noreturn]] void fail(const std::string& text) const {
    throw DataError(kProjectInvalid, "line " + std::to_string(line_) + ": " + text);
  }
  [[noreturn]] void failAt(std::size_t line, const std::string& text) const {
    throw DataError(kProjectInvalid, "line " + std::to_string(line) + ": " + text);
  }

  // Relies on project_ having its image: take lets no line with an offset through before the image
  // line. The result fits a signed offset because takeImage limits the size to INT64_MAX.
  std::int64_t offset(std::string_view word, const char* what) const {
    const std::optional<std::uint64_t> value = parseByteOffset(word);
    if (!value || *value >= project_.image().size)
      fail(std::string(what) + " '" + std::string(word) + "' is no offset inside the image");
    return static_cast<std::int64_t>(*value);
  }

  void take(std::string_view content) {
    // Tested before blank lines and comments are skipped, so the version has to be on the very
    // first line.
    if (!versionSeen_) {
      takeVersion(content);
      return;
    }
    if (content.find_first_not_of(' ') == std::string_view::npos || content.starts_with('#'))
      return;
    // Names and notes are handled before the line is split, since their text may hold several
    // spaces in a row, which words refuses. Before the first item they fail in requireItem.
    if (content.starts_with("name ") || content == "name") {
      takeText(content, "name", kMaxProjectNameBytes, &ProjectItem::name);
      return;
    }
    if (content.starts_with("note ") || content == "note") {
      takeText(content, "note", kMaxProjectNoteBytes, &ProjectItem::note);
      return;
    }
    const std::optional<std::vector<std::string_view>> split = words(content);
    if (!split) fail("words are separated by one space, with none at either end");
    const std::vector<std::string_view>& w = *split;
    const std::string_view key = w[0];
    // Comments and blank lines may stand between the version and the image line, but nothing else:
    // the offsets and ranges below are checked against the image's size.
    if (!imageSeen_) {
      if (key != "image") fail("the image line ('image SIZE sha256 DIGEST') comes second");
      takeImage(w);
      return;
    }
    if (key == "palette")
      takePalette(w);
    else if (key == "free")
      takeFree(w);
    else if (key == "entry")
      takeEntry(w);
    else if (key == "candidate")
      takeCandidate(w);
    else if (key == "view")
      takeView(w);
    else if (key == "image")
      fail("a second image line");
    else
      fail("unknown line '" + std::string(key.substr(0, 40)) + "'");
  }

  void takeVersion(std::string_view content) {
    constexpr std::string_view kStart = "rxk project ";
    if (!content.starts_with(kStart))
      fail("not a project file: it begins with 'rxk project " + std::to_string(kProjectVersion) +
           "'");
    const std::optional<std::uint64_t> version = decimal(content.substr(kStart.size()), 1u << 30);
    if (!version) fail("not a project file: no version after 'rxk project'");
    if (*version != kProjectVersion)
      fail("a project of version " + std::to_string(*version) + "; this rxk reads version " +
           std::to_string(kProjectVersion));
    versionSeen_ = true;
  }

  void takeImage(const std::vector<std::string_view>& w) {
    if (w.size() != 4 || w[2] != "sha256") fail("expected 'image SIZE sha256 DIGEST'");
    const std::optional<std::uint64_t> size = decimal(w[1], INT64_MAX);
    if (!size || *size == 0) fail("the image's size is a decimal number of bytes above 0");
    const std::optional<ImageSha256> sha256 = sha256FromText(w[3]);
    if (!sha256) fail("the image's SHA-256 is 64 lower-case hexadecimal digits");
    project_ = Project(ImageIdentity{*size, *sha256});
    imageSeen_ = true;
  }

  void beforeItems(const char* what) const {
    // itemLine_ is 0 only until the first header: endItem clears it, but the header that called it
    // sets it again at once through startItem.
    if (itemLine_ != 0) fail(std::string(what) + " lines come before the first entry or candidate");
  }

  void takePalette(const std::vector<std::string_view>& w) {
    beforeItems("palette");
    if (w.size() != 4) fail("expected 'palette N OFFSET COLOURS'");
    // Numbers in the file must equal the ones addPalette will give, since views refer to them:
    // after two palettes the next line has to say 3.
    const std::size_t expected = project_.palettes().size() + 1;
    const std::optional<std::uint64_t> number = decimal(w[1], kMaxProjectPalettes);
    if (!number || *number != expected)
      fail("found palettes are numbered 1, 2, ... in order: expected " + std::to_string(expected));
    const std::int64_t at = offset(w[2], "the palette's");
    const std::optional<std::uint64_t> colours = decimal(w[3], kMaxPaletteColours);
    if (!colours || *colours == 0)
      fail("a palette has 1 to " + std::to_string(kMaxPaletteColours) + " colours");
    // addPalette would answer a repeated offset with the old number and add nothing, so later
    // numbers would no longer match; it is refused here with its line.
    for (const FoundPalette& palette : project_.palettes())
      if (palette.offset == at) fail("a second palette at " + std::string(w[2]));
    project_.addPalette({at, static_cast<std::size_t>(*colours)});
  }

  void takeFree(const std::vector<std::string_view>& w) {
    beforeItems("free");
    if (w.size() != 2) fail("expected 'free A-B'");
    const std::optional<ByteRange> range = parseFreeRange(w[1]);
    if (!range || range->begin < 0 || range->end <= range->begin ||
        static_cast<std::uint64_t>(range->end) > project_.image().size)
      fail("'" + std::string(w[1].substr(0, 40)) +
           "' is no free range A-B inside the image (end exclusive, above A)");
    // setFreeRanges replaces the whole list, so the ranges so far are copied and the new one goes
    // at the end, which keeps their order.
    std::vector<ByteRange> ranges = project_.freeRanges();
    if (ranges.size() >= kMaxFreeRanges)
      fail("more than " + std::to_string(kMaxFreeRanges) + " free ranges");
    ranges.push_back(*range);
    project_.setFreeRanges(std::move(ranges));
  }

  void takeEntry(const std::vector<std::string_view>& w) {
    if (w.size() != 2) fail("expected 'entry K'");
    const std::optional<std::uint64_t> number =
        decimal(w[1], static_cast<std::uint64_t>(kSlotCount));
    if (!number || *number == 0)
      fail("an entry's number is 1 to " + std::to_string(static_cast<std::uint64_t>(kSlotCount)));
    // Stores the item before this header; startItem below clears item_, so this has to come first.
    endItem();
    const int k = static_cast<int>(*number);
    if (const auto seen = entryLines_.find(k); seen != entryLines_.end())
      fail("entry " + std::to_string(k) + " is given twice (first on line " +
           std::to_string(seen->second) + ")");
    // Without this record a repeated entry would overwrite the first one in setEntry without an
    // error.
    entryLines_[k] = line_;
    startItem("entry " + std::to_string(k));
    entryNumber_ = k;
  }

  void takeCandidate(const std::vector<std::string_view>& w) {
    if (w.size() != 2) fail("expected 'candidate OFFSET'");
    const std::int64_t at = offset(w[1], "the candidate's");
    endItem();
    if (const auto seen = candidateLines_.find(at); seen != candidateLines_.end())
      fail("candidate " + std::string(w[1]) + " is given twice (first on line " +
           std::to_string(seen->second) + ")");
    // candidateLines_ has one element for each candidate accepted so far, so this refuses the one
    // past the limit at its own line, before setCandidate would.
    if (candidateLines_.size() >= kMaxProjectCandidates)
      fail("more than " + std::to_string(kMaxProjectCandidates) + " candidates");
    candidateLines_[at] = line_;
    startItem("candidate " + std::string(w[1]));
    // entryNumber_ is still 0 from endItem or from the start, which is how endItem knows this item
    // for a candidate.
    candidateOffset_ = at;
  }

  void startItem(std::string what) {
    itemLine_ = line_;
    itemName_ = std::move(what);
    item_ = ProjectItem{};
    nameLine_ = noteLine_ = viewLine_ = 0;
  }

  void requireItem(const char* what) const {
    if (itemLine_ == 0)
      fail(std::string("a ") + what +
           " belongs to an entry or a candidate: it follows an 'entry K' or 'candidate "
           "OFFSET' line");
  }

  void once(std::size_t& seenOn, const char* what) {
    if (seenOn != 0)
      fail(itemName_ + " has a second " + what + " (the first on line " + std::to_string(seenOn) +
           ")");
    seenOn = line_;
  }

  void takeText(std::string_view content, const char* what, std::size_t maxBytes,
                std::string ProjectItem::*field) {
    requireItem(what);
    once(std::string_view(what) == "name" ? nameLine_ : noteLine_, what);
    // Both keywords have four letters, so the text begins after five characters: 'name Fire' gives
    // 'Fire'. The bare keyword gives an empty text and is refused below.
    const std::string_view text = content.size() > 5 ? content.substr(5) : std::string_view();
    if (text.empty()) fail(std::string("an empty ") + what + ": leave the line out");
    if (auto problem = projectTextProblem(text, what, maxBytes)) fail(*problem);
    item_.*field = std::string(text);
  }

  void takeView(const std::vector<std::string_view>& w) {
    requireItem("view");
    once(viewLine_, "view");
    constexpr const char* kForm =
        "expected 'view FORMAT width W tiles 8x8|8x16|16x16 palette grey|image OFFSET|found N "
        "[row R]'";
    // Eight words is the shortest form, ending in 'palette grey'; the check on the size also makes
    // the fixed indexes up to w[7] valid.
    if (w.size() < 8 || w[2] != "width" || w[4] != "tiles" || w[6] != "palette") fail(kForm);
    ProjectView view;
    const std::optional<TileFormat> format = parseTileFormat(w[1]);
    if (!format) fail("unknown tile format '" + std::string(w[1].substr(0, 40)) + "'");
    view.format = *format;
    const std::optional<std::uint64_t> width = decimal(w[3], kMaxTilesPerRow);
    if (!width || *width == 0) fail("tiles a row must be 1 to " + std::to_string(kMaxTilesPerRow));
    view.tilesPerRow = static_cast<unsigned>(*width);
    const std::optional<TileArrangement> arrangement = parseTileArrangement(w[5]);
    if (!arrangement) fail("tiles are 8x8, 8x16 or 16x16");
    view.arrangement = *arrangement;
    // Index of the first word after the palette's source. 'image' and 'found' take one more word
    // and move it to 9.
    std::size_t next = 8;
    if (w[7] == "grey") {
      view.palette.source = ViewPaletteSource::kGrey;
    } else if (w[7] == "image" && w.size() >= 9) {
      view.palette.source = ViewPaletteSource::kImage;
      view.palette.offset = offset(w[8], "the palette's");
      next = 9;
    } else if (w[7] == "found" && w.size() >= 9) {
      view.palette.source = ViewPaletteSource::kFound;
      // decimal lets 0 through; the check of the probe below refuses it, as well as a number above
      // the palettes read so far.
      const std::optional<std::uint64_t> number = decimal(w[8], kMaxProjectPalettes);
      if (!number) fail("a found palette's number is 1 to " + std::to_string(kMaxProjectPalettes));
      view.palette.found = static_cast<std::size_t>(*number);
      next = 9;
    } else {
      fail(kForm);
    }
    // Either exactly two words are left and the first is 'row', or none: a view ending in 'found 2
    // row 3' has 11 words, with next at 9.
    if (w.size() == next + 2 && w[next] == "row") {
      const std::optional<std::uint64_t> row = decimal(w[next + 1], 255);
      if (!row) fail("a palette row is 0 to 255");
      view.palette.row = static_cast<unsigned>(*row);
    } else if (w.size() != next) {
      fail(kForm);
    }
    // The view is tried in an item of its own, so a bad combination, such as a row with the grey
    // ramp, is reported with this line's number; refused by setEntry or setCandidate, it would
    // have none.
    ProjectItem probe;
    probe.view = view;
    if (auto problem = projectItemProblem(project_, probe)) fail(*problem);
    item_.view = view;
  }

  // Puts the item read so far into the project.
  void endItem() {
    if (itemLine_ == 0) return;
    if (entryNumber_ != 0) {
      // line_ has moved on to the next header or the end, so the error names the item's own header
      // line. Candidates may be empty and have no such check.
      if (item_.empty()) failAt(itemLine_, itemName_ + " says nothing: no name, note or view");
      project_.setEntry(entryNumber_, std::move(item_));
    } else {
      project_.setCandidate(candidateOffset_, std::move(item_));
    }
    itemLine_ = 0;
    entryNumber_ = 0;
    candidateOffset_ = 0;
  }

  Project project_;
  std::size_t line_ = 0;
  bool versionSeen_ = false;
  bool imageSeen_ = false;
  // The item being read: its header's line (0: none yet), what it is.
  std::size_t itemLine_ = 0;
  std::string itemName_;
  int entryNumber_ = 0;  // 0 for a candidate
  std::int64_t candidateOffset_ = 0;
  ProjectItem item_;
  std::size_t nameLine_ = 0;
  std::size_t noteLine_ = 0;
  std::size_t viewLine_ = 0;
  std::map<int, std::size_t> entryLines_;
  std::map<std::int64_t, std::size_t> candidateLines_;
};

}  // namespace

std::string sha256Text(const ImageSha256& digest) {
  return formatDigest(digest);
}

std::string formatProject(const Project& project) {
  std::string text = "rxk project " + std::to_string(kProjectVersion) + "\n";
  text += "image " + std::to_string(project.image().size) + " sha256 " +
          sha256Text(project.image().sha256) + "\n";
  for (std::size_t i = 0; i < project.palettes().size(); ++i) {
    const FoundPalette& palette = project.palettes()[i];
    text += "palette " + std::to_string(i + 1) + " " + hexOffset(palette.offset) + " " +
            std::to_string(palette.colours) + "\n";
  }
  for (const ByteRange& range : project.freeRanges())
    text += "free " + hexOffset(range.begin) + "-" + hexOffset(range.end) + "\n";
  // Items follow the palettes and free ranges, as beforeItems demands. The maps iterate by rising
  // key, so equal projects give equal text, which updateProject relies on to skip a needless
  // write.
  for (const auto& [number, item] : project.entries())
    appendItem(text, "entry " + std::to_string(number), item);
  for (const auto& [offset, item] : project.candidates())
    appendItem(text, "candidate " + hexOffset(offset), item);
  return text;
}

Project parseProject(std::span<const std::uint8_t> bytes) {
  return ProjectParser().parse(bytes);
}

}  // namespace rxk
