// The command File > Save and run starts after a Save (an emulator, say),
// as the user types it: taken apart once into a program and its arguments,
// which are then started as they are, never through a shell.
//
// The rule: words are separated by spaces (or tabs); a double quote begins
// or ends a quoted part, inside which spaces belong to the word, and the
// quotes themselves are not part of it (`""` alone is an empty word). Nothing
// else is special: no backslash escapes, no variables, no wildcards. In every
// word, %f stands for the image's path and %% for a single %; the path is
// put in after the words are taken apart, so it is one argument (or part of
// one, as in --rom=%f) whatever its name holds.
//
//   "C:\Program Files\Emu\emu.exe" --fullscreen %f
//   snes-emu --rom=%f --save-dir "/home/me/my saves"
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rxk::studio {

// The longest command kept, and the most words in it.
inline constexpr std::size_t kMaxRunCommandBytes = 4096;
inline constexpr std::size_t kMaxRunCommandWords = 64;

struct RunCommandWords {
  std::vector<std::string> words;  // the program first; empty when refused
  std::string error;               // why it is refused; empty when it is not
};

// The command taken apart. Refused: no program (empty, spaces only), a quote
// left open, a % before anything but f or %, %f in the program's name, a
// line break or NUL, more than kMaxRunCommandBytes or kMaxRunCommandWords.
RunCommandWords parseRunCommand(std::string_view command);

// The program and its arguments for the image at `imagePath`: the words
// with %f and %% put in. A path that begins with '-' is given as ./PATH
// (.\PATH on Windows), so that no program reads it as an option.
std::vector<std::string> runArguments(std::span<const std::string> words,
                                      const std::string& imagePath);

}  // namespace rxk::studio
