// The failure of an input whose bytes are not what they must be: a palette
// file, an image, a tile sheet. Kept apart from IoError, which is about
// reaching the bytes at all.
#pragma once

#include <string>

#include "extract/common/error_codes.h"

namespace rxk {

// code(): kInvalidData, or one of its own (error_codes.h, 400 on). text():
// what is wrong, without the file ("line 3: expected three numbers").
// file(): the input concerned, empty until someone who knows it attaches it.
// what(): "FILE: TEXT", or the text alone while the file is unknown.
class DataError : public Error {
 public:
  // A failure with the code kInvalidData.
  explicit DataError(std::string text, std::string file = {});
  // A failure with a code of its own.
  DataError(ErrorCode code, std::string text, std::string file = {});

  // The same failure, naming `file`.
  DataError withFile(std::string file) const;
};

}  // namespace rxk
