// The one kind of failure that ends a command: a numeric code with its text,
// and the file it concerns.
#pragma once

#include <string>
#include <utility>

#include "extract/common/error_codes.h"

namespace rxk {

// "File not found" for 2, ..., as error_codes.h lists them for 2 to 131, and
// "I/O error N" for any other code.
std::string ioErrorText(int code);

class IoError : public Error {
 public:
  // A failure reading the ROM image: the text is the code's own text.
  static IoError fromCode(int code, std::string file = {});
  // A failure the operating system reported with a number that has no text of
  // its own here: the text is "I/O error N" whatever N is.
  static IoError unnamed(int code, std::string file = {});
  // A failure on the output side: the message names the file and the reason.
  static IoError output(int code, std::string file, std::string reason);

  // code(): the list's code or the system's number. text(): the error's own
  // text ("File not found", or an output failure's reason). what(): the
  // text, preceded by the file for output failures (namesFile()).

  // Attaches the file concerned, keeping everything else.
  IoError withFile(std::string file) const;

 private:
  IoError(int code, std::string text, std::string file, bool namesFile)
      : Error(code, std::move(text), std::move(file),
              namesFile ? Naming::kAlways : Naming::kNever) {}
};

}  // namespace rxk
