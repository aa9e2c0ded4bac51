/*
 * Passes each data error to a base constructor with Naming::kWhenKnown, so the file precedes the
 * text in what() only when one is given.
 */
#include "extract/common/data_error.h"

#include <utility>

namespace rxk {

DataError::DataError(std::string text, std::string file)
    : DataError(kInvalidData, std::move(text), std::move(file)) {}

DataError::DataError(ErrorCode code, std::string text, std::string file)
    : Error(code, std::move(text), std::move(file), Naming::kWhenKnown) {}

DataError DataError::withFile(std::string file) const {
  return DataError(static_cast<ErrorCode>(code()), text(), std::move(file));
}

}  // namespace rxk
