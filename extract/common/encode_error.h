// The encoder's failures: what kind, and the text a user is shown. The kinds
// keep the numbers 200 to 202 they had as codes (next to the reader's 2 to
// 131, io_error.h).
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace rxk {

enum class EncodeErrorKind : int {
  kInputTooLarge = 200,    // more bytes than a block's 16-bit size can hold
  kBaseOutOfRange = 201,   // a forced base length above 127
  kRoundTripFailed = 202,  // a block that did not decode to its input
};

class EncodeError : public std::exception {
 public:
  EncodeError(EncodeErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  EncodeErrorKind kind() const noexcept { return kind_; }
  // The kind's stable number.
  int code() const noexcept { return static_cast<int>(kind_); }
  // What the user is shown, without the file: "input of 65536 bytes: ...".
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  EncodeErrorKind kind_;
  std::string text_;
};

}  // namespace rxk
