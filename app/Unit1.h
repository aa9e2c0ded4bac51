// Unit1: rxk's main window, TForm1, with its two commands: Load ROM
// (Button1Click) and Unpack (Button2Click), and the entry table they share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/platform/forms.h"

class TForm1 : public rxk::platform::TForm {
 public:
  TForm1();

  // The controls, in the order the window declares them (and tabs through).
  rxk::platform::TMemo Memo1;              // the log
  rxk::platform::TButton Button1;          // "Load ROM"
  rxk::platform::TButton Button2;          // "Unpack", enabled by the first load
  rxk::platform::TOpenDialog OpenDialog1;  // its file name is the current ROM path

  // Load ROM: the user picks the image in OpenDialog1; its pointer table fills
  // the entry table, "ROM Loaded" is logged and Unpack enabled.
  void Button1Click();
  // Unpack: decodes every entry's block into the folder GFX beside the image,
  // logging each file, then "Done!" and the credit line.
  void Button2Click();
};

extern TForm1* Form1;

// The entry table, from start-up to the end of the process: the offsets of
// the blocks to decode, numbered from 1 (element 0 is never used), and the
// number the next entry gets: 0 before the first load, 1 for an empty table.
// One load adds at most 248 entries, so the table never fills.
inline constexpr std::size_t kEntryCapacity = 4095;
extern std::array<std::int32_t, kEntryCapacity + 1> BlockOffsets;
extern std::uint16_t BlockCount;
