#include "extract/common/data_error.h"

#include <utility>

namespace rxk {

DataError::DataError(std::string text, std::string file)
    : text_(std::move(text)),
      file_(std::move(file)),
      message_(file_.empty() ? text_ : file_ + ": " + text_) {}

DataError DataError::withFile(std::string file) const {
  return DataError(text_, std::move(file));
}

}  // namespace rxk
