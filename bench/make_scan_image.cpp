// rxk-scan-image: writes the image the finders are measured on
// (bench/scan_image.h) to a file, for rxk-cli scan and free to be timed on.
//   rxk-scan-image OUT
#include <cstdio>

#include "bench/scan_image.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rxk-scan-image OUT\n");
    return 2;
  }
  const rxk::bench::ScanImage image = rxk::bench::makeScanImage();
  try {
    rxk::systemFileServices().writeFile(argv[1], image.bytes);  // whole or not at all
  } catch (const rxk::IoError& error) {
    std::fprintf(stderr, "rxk-scan-image: %s\n", error.what());
    return 1;
  }
  std::printf("%s: %zu bytes, %zu blocks the table does not name\n", argv[1], image.bytes.size(),
              image.hidden.size());
  return 0;
}
