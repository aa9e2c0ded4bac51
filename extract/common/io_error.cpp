/*
 * Creates I/O errors whose origin fixes two things: where the text comes from and whether what()
 * names the file.
 */
#include "extract/common/io_error.h"

#include <utility>

namespace rxk {

std::string ioErrorText(int code) {
  // Listed I/O codes above 131 stop here too: 320 gives "I/O error 320", not its table text.
  if (code <= kNegativeSeek && errorKindOf(code) == ErrorKind::kIo) return errorCodeText(code);
  return "I/O error " + std::to_string(code);
}

IoError IoError::fromCode(int code, std::string file) {
  return IoError(code, ioErrorText(code), std::move(file), false);
}

IoError IoError::unnamed(int code, std::string file) {
  return IoError(code, "I/O error " + std::to_string(code), std::move(file), false);
}

IoError IoError::output(int code, std::string file, std::string reason) {
  return IoError(code, std::move(reason), std::move(file), true);
}

IoError IoError::withFile(std::string file) const {
  return IoError(code(), text(), std::move(file), namesFile());
}

}  // namespace rxk
