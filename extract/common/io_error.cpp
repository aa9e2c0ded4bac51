#include "extract/common/io_error.h"

#include <utility>

namespace rxk {

std::string ioErrorText(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kFileAccessDenied:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    default:
      return "I/O error " + std::to_string(code);
  }
}

IoError::IoError(int code, std::string text, std::string file, bool namesFile)
    : code_(code),
      text_(std::move(text)),
      file_(std::move(file)),
      namesFile_(namesFile),
      message_(namesFile_ ? file_ + ": " + text_ : text_) {}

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
  return IoError(code_, text_, std::move(file), namesFile_);
}

}  // namespace rxk
