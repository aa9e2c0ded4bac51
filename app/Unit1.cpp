#include "app/Unit1.h"

#include <cassert>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"

TForm1* Form1 = nullptr;
std::array<std::int32_t, kEntryCapacity + 1> BlockOffsets{};
std::uint16_t BlockCount = 0;

namespace {

using namespace rxk::platform;

// Every line the window logs is enclosed in double-quote characters, which
// are part of the line.
std::string quoted(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line += '"';
  line += text;
  line += '"';
  return line;
}

// The closing line after "Done!".
constexpr std::string_view kCreditLine = "Unpacked by rxk";

// "[12/212] $01A2B0.bin" after entry 12 of 212 at offset 0x1A2B0.
std::string fileWrittenLine(const rxk::UnpackEvent& event) {
  return quoted("[" + std::to_string(event.number) + "/" + std::to_string(event.count) + "] $" +
                rxk::formatOffsetHex(event.blockOffset) + ".bin");
}

}  // namespace

TForm1::TForm1()
    : TForm({.name = "Form1",
             .caption = "RXK",
             .left = 277,
             .top = 215,
             .clientWidth = 257,
             .clientHeight = 201,
             .autoSize = true,
             .color = TFormColor::ButtonFace,
             .borderStyle = TFormBorderStyle::Sizeable,
             .icon = "rxk",
             .font = {.name = "MS Sans Serif", .height = -11}}),
      Memo1(*this, {.name = "Memo1",
                    .bounds = {0, 0, 153, 201},
                    .scrollBars = TScrollStyle::Vertical,
                    .wordWrap = true,
                    .readOnly = false,
                    .tabOrder = 0}),
      Button1(*this, {.name = "Button1",
                      .bounds = {160, 8, 97, 25},
                      .caption = "Load ROM",
                      .enabled = true,
                      .tabOrder = 1}),
      Button2(*this, {.name = "Button2",
                      .bounds = {160, 48, 97, 25},
                      .caption = "Unpack",
                      .enabled = false,
                      .tabOrder = 2}),
      OpenDialog1(*this, {.name = "OpenDialog1"}) {
  Button1.OnClick = std::bind_front(&TForm1::Button1Click, this);
  Button2.OnClick = std::bind_front(&TForm1::Button2Click, this);
}

// An IoError that a command throws goes on to the application's error box.
void TForm1::Button1Click() {
  if (!OpenDialog1.Execute()) return;
  LoadRomFile(OpenDialog1.FileName());
}

void TForm1::LoadRomFile(const std::string& path) {
  OpenDialog1.SetFileName(path);
  // A failed open throws here: the table, the log and the buttons stay as
  // they were.
  const rxk::PointerTable table =
      rxk::readPointerTable(rxk::systemFileServices(), OpenDialog1.FileName());
  BlockCount = 1;
  Memo1.AppendLine(quoted("ROM Loaded"));
  Button2.SetEnabled(true);
  for (const rxk::TableEntry& entry : table.entries) {
    assert(BlockCount <= kEntryCapacity);
    BlockOffsets[BlockCount] = entry.blockOffset;
    ++BlockCount;
  }
  if (table.failure) throw *table.failure;
}

void TForm1::Button2Click() {
  const std::string& path = OpenDialog1.FileName();
  const std::size_t count = BlockCount > 0 ? BlockCount - 1u : 0u;
  const std::span<const std::int32_t> offsets(BlockOffsets.data() + 1, count);
  // The window handles its messages while the files are written; no other
  // command starts meanwhile, so the table stays as it is.
  rxk::unpack(
      rxk::systemFileServices(), path, rxk::defaultOutputFolder(path), offsets,
      [this](const rxk::UnpackEvent& event) {
        if (event.kind == rxk::UnpackEvent::Kind::kFileWritten)
          Memo1.AppendLine(fileWrittenLine(event));
      },
      [] { Application->ProcessMessages(); });
  Memo1.AppendLine(quoted("Done!"));
  Memo1.AppendLine(quoted(kCreditLine));
}
