/*
 * Turns a command line into a program and its arguments without a shell. parseRunCommand() checks
 * the text and splits it into words, or gives the reason it refuses, but leaves %f and %% in the
 * words as written. runArguments() fills them in afterwards for a given image, so a path with
 * spaces or quotes stays within one argument.
 */
#include "studio/studio_run_command.h"

namespace rxk::studio {
namespace {

RunCommandWords refused(std::string why) {
  return {{}, std::move(why)};
}

// The word with %f and %% put in (the word is known to hold no other %).
std::string substitute(std::string_view word, std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size()) {
      out += word[i + 1] == 'f' ? path : std::string_view("%");
      ++i;
    } else {
      out += word[i];
    }
  }
  return out;
}

}  // namespace

RunCommandWords parseRunCommand(std::string_view command) {
  if (command.size() > kMaxRunCommandBytes)
    return refused("the command is longer than " + std::to_string(kMaxRunCommandBytes) + " bytes");
  if (command.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
    return refused("the command holds a line break or a NUL character");
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  bool pathInProgram = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '"') {
      // Quotes join rather than split: a"b c"d is the one word ab cd, and "" is an empty word.
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before the next word.
      word.clear();
      inWord = false;
    } else {
      if (c == '%') {
        const char next = i + 1 < command.size() ? command[i + 1] : '\0';
        if (next != 'f' && next != '%')
          return refused("a % must be followed by f (the image's path) or % (a %)");
        // While no word is finished, the one being read is the program's name.
        pathInProgram = pathInProgram || (next == 'f' && words.empty());
        word += c;
        word += next;
        ++i;
      } else {
        word += c;
      }
      inWord = true;
    }
    // Stops early on a long command. Words end only outside quotes here, so the count is what gets
    // reported below.
    if (words.size() > kMaxRunCommandWords) break;
  }
  if (quoted) return refused("a double quote is not closed");
  if (inWord) words.push_back(std::move(word));
  if (words.size() > kMaxRunCommandWords)
    return refused("the command has more than " + std::to_string(kMaxRunCommandWords) + " words");
  if (words.empty() || words.front().empty()) return refused("the command names no program");
  if (pathInProgram)
    return refused("the program's name cannot hold %f: name the program, then %f for the image");
  return {std::move(words), {}};
}

std::vector<std::string> runArguments(std::span<const std::string> words,
                                      const std::string& imagePath) {
#ifdef _WIN32
  // A file named -x would look like an option to the program; with the folder put before it, it
  // reads as a path.
  const std::string path = imagePath.starts_with('-') ? ".\\" + imagePath : imagePath;
#else
  const std::string path = imagePath.starts_with('-') ? "./" + imagePath : imagePath;
#endif
  std::vector<std::string> arguments;
  arguments.reserve(words.size());
  for (const std::string& word : words) arguments.push_back(substitute(word, path));
  return arguments;
}

}  // namespace rxk::studio
