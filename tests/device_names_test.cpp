// The names Windows keeps for its devices, told from ordinary file names by
// text alone: the same answers on every platform.
#include "extract/rom/device_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rxk {
namespace {

TEST(DeviceNamesTest, ReservedNamesInEveryFormAreDevices) {
  const struct {
    const char* path;
    const char* device;
  } cases[] = {
      {"CON", "CON"},
      {"prn", "PRN"},
      {"Aux", "AUX"},
      {"NUL", "NUL"},
      {"nul", "NUL"},
      {"COM1", "COM1"},
      {"com9", "COM9"},
      {"COM0", "COM0"},
      {"LPT1", "LPT1"},
      {"lpt9", "LPT9"},
      {"CONIN$", "CONIN$"},
      {"conout$", "CONOUT$"},
      // An extension, or several, does not make it a file.
      {"COM1.rom", "COM1"},
      {"AUX.txt", "AUX"},
      {"nul.tar.gz", "NUL"},
      // Dots and spaces after the name are dropped.
      {"CON.", "CON"},
      {"AUX...", "AUX"},
      {"COM1 ", "COM1"},
      {"LPT2 . rom", "LPT2"},
      {"NUL :stream", "NUL"},
      {"CON:", "CON"},
      // In any folder, however it is written.
      {"Z:\\work\\out\\COM1.rom", "COM1"},
      {"out/sub/aux.bin", "AUX"},
      {"C:PRN", "PRN"},
      {"\\\\?\\C:\\dir\\con", "CON"},
      {"\\\\.\\NUL", "NUL"},
      {"\\\\server\\share\\lpt3.rom", "LPT3"},
      // The superscript digits, in UTF-8.
      {"COM\xC2\xB9", "COM\xC2\xB9"},
      {"lpt\xC2\xB3.rom", "LPT\xC2\xB3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windowsDeviceName(c.path), std::optional<std::string>(c.device)) << c.path;
}

TEST(DeviceNamesTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  for (const char* path : {
           "",
           "game.rom",
           "COM10",    // two digits: a file
           "COM",      // no digit
           "LPT",      //
           "COMA",     //
           "CONSOLE",  // a longer word
           "NULL",     //
           "AUXILIARY.txt",
           " CON",         // a space before the name
           "x.CON",        // the extension does not count
           "CON\\x.rom",   // a folder of the name: the file in it is a file
           "out/NUL/",     // no file name at all
           "COM\xC2\xB4",  // another character after C2
           "COM\xC2\xB9\xC2\xB9",
           "CONIN",
           "C:",
       })
    EXPECT_EQ(windowsDeviceName(path), std::nullopt) << path;
}

TEST(DeviceNamesTest, TheDeviceNamespaceIsToldFromFilePaths) {
  for (const char* path :
       {"\\\\.\\pipe\\rxk", "//./pipe/rxk", "\\\\.\\COM10", "\\\\.\\C:", "\\\\.\\PhysicalDrive0",
        "\\\\?\\GLOBALROOT\\Device\\Null", "\\\\?\\globalroot\\x"})
    EXPECT_TRUE(inWindowsDeviceNamespace(path)) << path;
  for (const char* path :
       {"\\\\.\\C:\\dir\\game.rom", "//./c:/game.rom", "\\\\.\\UNC\\server\\share\\game.rom",
        "\\\\?\\C:\\game.rom", "\\\\server\\share\\game.rom", "C:\\game.rom", "game.rom", "\\\\.",
        ".\\game.rom", "..\\game.rom", ""})
    EXPECT_FALSE(inWindowsDeviceNamespace(path)) << path;
}

}  // namespace
}  // namespace rxk
