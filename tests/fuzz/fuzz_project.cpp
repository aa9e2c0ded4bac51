// The project file's reader on any bytes: a DataError kProjectInvalid
// naming a line (or the whole file), or a project within every limit whose
// text reads back to the same project and is written the same again.
#include <cstdint>
#include <span>
#include <string>

#include "extract/common/data_error.h"
#include "extract/edit/write_back.h"
#include "extract/project/project_text.h"
#include "extract/rom/pointer_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The span borrows the string's bytes without copying them, so the string must outlive every use;
// the caller keeps it in a named local rather than passing a temporary.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Shared by numbered entries and candidates. It takes the whole project because an item's palette
// is resolved against it.
void checkItem(const rxk::Project& project, const rxk::ProjectItem& item) {
  RXK_FUZZ_CHECK(item.name.size() <= rxk::kMaxProjectNameBytes);
  RXK_FUZZ_CHECK(item.note.size() <= rxk::kMaxProjectNoteBytes);
  RXK_FUZZ_CHECK(item.name.find_first_of("\r\n\t") == std::string::npos);
  RXK_FUZZ_CHECK(item.note.find_first_of("\r\n\t") == std::string::npos);
  RXK_FUZZ_CHECK(!rxk::projectItemProblem(project, item));
  if (item.view) {
    RXK_FUZZ_CHECK(item.view->tilesPerRow >= 1 && item.view->tilesPerRow <= rxk::kMaxTilesPerRow);
    // No offset is a valid answer and is passed over; one that is given is only held to be
    // non-negative, with no upper bound.
    if (const auto at = rxk::paletteOffsetOf(project, item.view->palette, item.view->format))
      RXK_FUZZ_CHECK(*at >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::Project project;
  try {
    // Only a DataError counts as a refusal; any other exception leaves the function and ends the
    // run as a failure.
    project = rxk::parseProject({data, size});
  } catch (const rxk::DataError& error) {
    RXK_FUZZ_CHECK(error.code() == rxk::kProjectInvalid);
    RXK_FUZZ_CHECK(error.text().starts_with("line ") || error.text().starts_with("empty") ||
                   error.text().starts_with("more than"));
    return 0;
  }
  RXK_FUZZ_CHECK(project.image().size > 0);
  RXK_FUZZ_CHECK(project.palettes().size() <= rxk::kMaxProjectPalettes);
  RXK_FUZZ_CHECK(project.freeRanges().size() <= rxk::kMaxFreeRanges);
  RXK_FUZZ_CHECK(project.candidates().size() <= rxk::kMaxProjectCandidates);
  for (const rxk::FoundPalette& palette : project.palettes())
    RXK_FUZZ_CHECK(palette.offset >= 0 &&
                   static_cast<std::uint64_t>(palette.offset) < project.image().size);
  // The end is exclusive and may equal the image size: in an image of 256 bytes, 240 to 256 passes
  // and 256 to 256 fails as empty. The sign tests come first, since a negative value cast to
  // unsigned would turn huge.
  for (const rxk::ByteRange& range : project.freeRanges())
    RXK_FUZZ_CHECK(range.begin >= 0 && range.begin < range.end &&
                   static_cast<std::uint64_t>(range.end) <= project.image().size);
  for (const auto& [number, item] : project.entries()) {
    RXK_FUZZ_CHECK(number >= 1 && number <= rxk::kSlotCount);
    RXK_FUZZ_CHECK(!item.empty());
    checkItem(project, item);
  }
  for (const auto& [offset, item] : project.candidates()) {
    RXK_FUZZ_CHECK(offset >= 0 && static_cast<std::uint64_t>(offset) < project.image().size);
    checkItem(project, item);
  }
  const std::string text = rxk::formatProject(project);
  // Outside any try on purpose: text the formatter wrote must parse, so a DataError here fails the
  // run.
  const rxk::Project again = rxk::parseProject(bytesOf(text));
  RXK_FUZZ_CHECK(again == project);
  // Compared with the first formatted text, not the input, which need not be in the formatter's
  // own form.
  RXK_FUZZ_CHECK(rxk::formatProject(again) == text);
  return 0;
}
