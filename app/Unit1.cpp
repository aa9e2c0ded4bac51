#include "app/Unit1.h"

#include <functional>
#include <string>

#include "extract/unpack.h"

TForm1* Form1 = nullptr;
rxk::BlockOffsetArray BlockOffsets{};
std::uint16_t BlockCount = 0;

namespace {

using namespace rxk::platform;

// What a command reports goes to the window: its lines to the log, and Load
// ROM's go-ahead to the Unpack button.
class WindowReport final : public rxk::CommandReport {
 public:
  explicit WindowReport(TForm1& form) : form_(form) {}
  void appendLog(const std::string& line) override { form_.Memo1.AppendLine(line); }
  void enableUnpack() override { form_.Button2.SetEnabled(true); }

 private:
  TForm1& form_;
};

rxk::EntryTable entryTable() {
  return rxk::EntryTable{BlockOffsets, BlockCount};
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

// The commands themselves are the library's; an IoError they throw goes on to
// the application's error box.
void TForm1::Button1Click() {
  if (!OpenDialog1.Execute()) return;
  LoadRomFile(OpenDialog1.FileName());
}

void TForm1::LoadRomFile(const std::string& path) {
  OpenDialog1.SetFileName(path);
  WindowReport report(*this);
  rxk::loadRom(rxk::systemFileServices(), OpenDialog1.FileName(), entryTable(), report);
}

void TForm1::Button2Click() {
  const std::string& path = OpenDialog1.FileName();
  WindowReport report(*this);
  rxk::unpack(rxk::systemFileServices(), path, rxk::defaultOutputFolder(path), entryTable(),
              report);
}
