// Runs saved fuzz inputs through a target without libFuzzer:
//   replay_NAME FILE_OR_FOLDER...
// Every file named, and every file inside a folder named, is one input. The
// run fails (the target aborts) at the first input that breaks a property.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<std::uint8_t> readInput(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
    std::exit(1);
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) inside.push_back(entry.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER... (no inputs found)\n", argv[0]);
    return 1;
  }
  // Read everything first: a target may change the current folder.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  for (const auto& file : files) inputs.emplace_back(file.string(), readInput(file));
  for (const auto& [name, bytes] : inputs) {
    std::fprintf(stderr, "replay %s (%zu bytes)\n", name.c_str(), bytes.size());
    // A copy of exactly the input's size, so that a read past its end is caught.
    const std::vector<std::uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
