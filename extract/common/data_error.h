// The failure of an input whose bytes are not what they must be: a palette
// file, an image, a tile sheet. Kept apart from IoError, which is about
// reaching the bytes at all.
#pragma once

#include <exception>
#include <string>

namespace rxk {

class DataError : public std::exception {
 public:
  explicit DataError(std::string text, std::string file = {});

  // What is wrong, without the file ("line 3: expected three numbers").
  const std::string& text() const noexcept { return text_; }
  // The input concerned; empty until someone who knows it attaches it.
  const std::string& file() const noexcept { return file_; }
  // "FILE: TEXT", or the text alone while the file is unknown.
  const char* what() const noexcept override { return message_.c_str(); }

  // The same failure, naming `file`.
  DataError withFile(std::string file) const;

 private:
  std::string text_;
  std::string file_;
  std::string message_;
};

}  // namespace rxk
