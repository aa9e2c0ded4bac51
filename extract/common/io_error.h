// The one kind of failure that ends a command: a numeric code with its text,
// and the file it concerns.
#pragma once

#include <exception>
#include <string>

namespace rxk {

// Error codes with a text of their own. 2 to 5 and 131 are the numbers the
// Windows file services use for these conditions; 100 is the reader's own.
enum IoErrorCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kReadBeyondEnd = 100,
  kNegativeSeek = 131,
};

// "File not found" for 2, ..., and "I/O error N" for any code without a text.
std::string ioErrorText(int code);

class IoError : public std::exception {
 public:
  // A failure reading the ROM image: the text is the code's own text.
  static IoError fromCode(int code, std::string file = {});
  // A failure the operating system reported with a number that has no text of
  // its own here: the text is "I/O error N" whatever N is.
  static IoError unnamed(int code, std::string file = {});
  // A failure on the output side: the message names the file and the reason.
  static IoError output(int code, std::string file, std::string reason);

  int code() const noexcept { return code_; }
  // The error's own text ("File not found", or an output failure's reason).
  const std::string& text() const noexcept { return text_; }
  // The file concerned; empty when unknown.
  const std::string& file() const noexcept { return file_; }
  // Whether the message shown to the user must name the file.
  bool namesFile() const noexcept { return namesFile_; }
  // What the user is shown: the text, preceded by the file for output failures.
  const char* what() const noexcept override { return message_.c_str(); }

  // Attaches the file concerned, keeping everything else.
  IoError withFile(std::string file) const;

 private:
  IoError(int code, std::string text, std::string file, bool namesFile);

  int code_;
  std::string text_;
  std::string file_;
  bool namesFile_;
  std::string message_;
};

}  // namespace rxk
