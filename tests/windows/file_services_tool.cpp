// The Win32 file services driven from a shell script, for the cases a test
// in one process cannot make (a folder reached through a link made on the
// Linux side, a holder killed while it holds a lock):
//   file_services_tool image PATH     writes an image of two entries with
//                                     room after their blocks (16 MiB, so
//                                     that a run on it takes a while)
//   file_services_tool hold PATH      locks PATH, says "held" and keeps the
//                                     lock until its standard input ends
//   file_services_tool lock PATH MS   locks PATH, waiting up to MS
//                                     milliseconds: exit 0 taken, 3 refused
//                                     as locked (kFileLocked)
//   file_services_tool same A B       exit 0 when sameFile(A, B), else 1
// Any other failure: its message, exit 2.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "extract/common/error_codes.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "tests/rom_builder.h"

namespace {

using rxk::test::literalBlock;
using rxk::test::text;

int run(const std::string& command, int argc, char** argv) {
  rxk::FileServices& files = rxk::systemFileServices();
  if (command == "image" && argc == 3) {
    rxk::test::RomBuilder rom;
    rom.addBlock(0, 0x30000, literalBlock(text("first entry")))
        .addBlock(1, 0x31000, literalBlock(text("second entry")))
        .resize(16u << 20);
    rom.writeTo(argv[2]);
    return 0;
  }
  if (command == "hold" && argc == 3) {
    const std::unique_ptr<rxk::FileLock> lock = files.lockFile(argv[2]);
    std::cout << "held" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  if (command == "lock" && argc == 4) {
    try {
      files.lockFile(argv[2], std::chrono::milliseconds(std::stoi(argv[3])));
    } catch (const rxk::IoError& error) {
      if (error.code() != rxk::kFileLocked) throw;
      std::cout << error.what() << std::endl;
      return 3;
    }
    return 0;
  }
  if (command == "same" && argc == 4) return files.sameFile(argv[2], argv[3]) ? 0 : 1;
  std::fprintf(stderr, "usage: %s image PATH | hold PATH | lock PATH MS | same A B\n", argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? argv[1] : "", argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 2;
  }
}
