// The studio's settings files on any bytes: reading never fails and keeps
// only values inside their limits; what it kept, written and read again, is
// the same; the recent files and the user's settings likewise. The bytes as
// a Save and run command: taken apart or refused with a reason, never more
// words or bytes than the limits, and the image's path one argument.
#include <cstdint>
#include <span>
#include <string>

#include "extract/rom/pointer_table.h"
#include "studio/studio_run_command.h"
#include "studio/studio_settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Gives the same bytes to both parsers, image settings first and then recent files, and checks
// each result's limits before its round trip; a failed check aborts the process. The span made
// here borrows the string's memory, so the string must outlive its parse.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void checkView(const rxk::studio::ViewSettings& view) {
  RXK_FUZZ_CHECK(view.tilesPerRow >= 1 && view.tilesPerRow <= rxk::studio::kMaxViewTilesPerRow);
  RXK_FUZZ_CHECK(view.palette.row <= 255);
  RXK_FUZZ_CHECK(view.palette.file.size() <= 4096);
  RXK_FUZZ_CHECK(view.palette.file.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rxk::studio;
  const std::span<const std::uint8_t> bytes(data, size);
  const ImageSettings settings = parseImageSettings(bytes);
  RXK_FUZZ_CHECK(settings.zoom >= kMinZoom && settings.zoom <= kMaxZoom);
  RXK_FUZZ_CHECK(settings.entry >= 0 && settings.entry <= rxk::kSlotCount);
  RXK_FUZZ_CHECK(settings.entries.size() <= static_cast<std::size_t>(rxk::kSlotCount));
  checkView(settings.raw);
  for (const auto& [number, view] : settings.entries) {
    RXK_FUZZ_CHECK(number >= 1 && number <= rxk::kSlotCount);
    checkView(view);
  }
  const std::string text = formatImageSettings(settings, std::string(bytes.begin(), bytes.end()));
  RXK_FUZZ_CHECK(parseImageSettings(bytesOf(text)) == settings);

  const std::vector<std::string> recent = parseRecentFiles(bytes);
  RXK_FUZZ_CHECK(recent.size() <= kMaxRecentFiles);
  RXK_FUZZ_CHECK(parseRecentFiles(bytesOf(formatRecentFiles(recent))) == recent);

  const UserSettings user = parseUserSettings(bytes);
  RXK_FUZZ_CHECK(user.runCommand.size() <= kMaxRunCommandBytes);
  RXK_FUZZ_CHECK(parseRunCommand(user.runCommand).error.empty() == !user.runCommand.empty());
  RXK_FUZZ_CHECK(parseUserSettings(bytesOf(formatUserSettings(user))) == user);

  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const RunCommandWords command = parseRunCommand(typed);
  RXK_FUZZ_CHECK(command.error.empty() != command.words.empty());
  if (command.error.empty()) {
    RXK_FUZZ_CHECK(size <= kMaxRunCommandBytes);
    RXK_FUZZ_CHECK(command.words.size() <= kMaxRunCommandWords);
    RXK_FUZZ_CHECK(!command.words.front().empty());
    const std::string path = "/a b\\\"c;%f%%$(x)";
    const std::vector<std::string> arguments = runArguments(command.words, path);
    RXK_FUZZ_CHECK(arguments.size() == command.words.size());
    // The program is the same whatever the path.
    RXK_FUZZ_CHECK(arguments.front() == runArguments(command.words, "/b").front());
  }
  return 0;
}
