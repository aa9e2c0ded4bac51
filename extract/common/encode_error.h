// The encoder's failures: what kind, and the text a user is shown. The
// kinds' numbers are their codes in error_codes.h.
#pragma once

#include <string>
#include <utility>

#include "extract/common/error_codes.h"

namespace rxk {

enum class EncodeErrorKind : int {
  kInputTooLarge = kEncodeInputTooLarge,
  kBaseOutOfRange = kEncodeBaseOutOfRange,
  kRoundTripFailed = kEncodeRoundTripFailed,
};

// code(): the kind's number. text(): what the user is shown, without the
// file ("input of 65536 bytes: ..."). file(): the input being encoded, empty
// until someone who knows it attaches it. what(): "FILE: TEXT", or the text
// alone while the file is unknown.
class EncodeError : public Error {
 public:
  EncodeError(EncodeErrorKind kind, std::string text, std::string file = {})
      : Error(static_cast<int>(kind), std::move(text), std::move(file), Naming::kWhenKnown) {}

  EncodeErrorKind kind() const noexcept { return static_cast<EncodeErrorKind>(code()); }

  // The same failure, naming `file`.
  EncodeError withFile(std::string file) const { return {kind(), text(), std::move(file)}; }
};

}  // namespace rxk
