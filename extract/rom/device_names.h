// The names Windows keeps for its devices. In any folder, a file name whose
// part before the first dot is one of them opens the device, not a file:
// "out\COM1.rom" is the serial port, "AUX.txt" the auxiliary device. The
// Win32 file services refuse to write such a name, and rxk-cli writes into
// NUL as into /dev/null. Plain text rules, the same on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rxk {

// The device that the last part of `path` names on Windows, as Windows spells
// it ("COM1" for "out\com1.rom", "NUL" for "Nul . txt", "COM¹" for "com¹"),
// or nothing for an ordinary name. The devices: CON, PRN, AUX, NUL, COM0 to
// COM9 and LPT0 to LPT9 (also with ¹, ² or ³ for the digit), and the
// console's CONIN$ and CONOUT$. The part of the name compared ends at the
// first dot or colon, without the spaces before it, in any case; the folders
// before it (separated by \ or /, or a drive "C:") do not count.
std::optional<std::string> windowsDeviceName(std::string_view path);

// Why a write of a file or folder (`what`) with the name of `device` is
// refused: "names the device COM1 (...), not a file; not written".
std::string deviceNameRefusal(std::string_view device, std::string_view what);

// Whether `path` is in the system's namespace of devices rather than a path
// of the file system: "\\.\" (or "//./") followed by anything but a drive and
// a separator or "UNC\" (\\.\pipe\NAME, \\.\COM10, \\.\PhysicalDrive0,
// \\.\C:), or "\\?\GLOBALROOT\".
bool inWindowsDeviceNamespace(std::string_view path);

}  // namespace rxk
