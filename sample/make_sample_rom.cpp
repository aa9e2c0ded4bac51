// Writes the sample ROM image: rxk-make-sample-rom OUT
#include <iostream>
#include <string>

#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "sample/sample_rom.h"

int main(int argc, char** argv) {
  // The program name counts as an argument, so 2 means exactly one path. Wrong usage returns 2, a
  // failure 1.
  if (argc != 2) {
    std::cerr << "usage: rxk-make-sample-rom OUT\n";
    return 2;
  }
  try {
    // The image is built whole before writing starts, so a failed build leaves OUT untouched.
    const rxk::sample::SampleRom rom = rxk::sample::buildSampleRom();
    rxk::systemFileServices().writeFile(argv[1], rom.image);
  } catch (const rxk::IoError& error) {
    std::cerr << "rxk-make-sample-rom: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "rxk-make-sample-rom: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
