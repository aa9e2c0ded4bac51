// The failures of placing and inserting new blocks into an image
// (block_placement.h, block_insertion.h): a code of error_codes.h (300 to
// 310) and the text a user is shown. Kept apart from IoError: nothing here
// failed to reach a file; the image as it is cannot take the change.
#pragma once

#include <string>
#include <utility>

#include "extract/common/error_codes.h"

namespace rxk {

class EditError : public Error {
 public:
  // `text` says what is wrong, without the file: "no room for entry 3's
  // block of ..."; what() is "FILE: TEXT" once a file is named.
  EditError(ErrorCode code, std::string text, std::string file = {})
      : Error(code, std::move(text), std::move(file), Naming::kWhenKnown) {}

  // The same failure, naming `file`.
  EditError withFile(std::string file) const {
    return {static_cast<ErrorCode>(code()), text(), std::move(file)};
  }
};

}  // namespace rxk
