/*
 * Turns a library error into the Failure shown, the error's own file name before the caller's.
 */
#include "studio/failure_guard.h"

namespace rxk::studio {

Failure failureOf(const Error& error, const std::string& file) {
  Failure failure{error.code(), error.file().empty() ? file : error.file(), error.text()};
  if (!failure.file.empty()) failure.text = failure.file + ": " + failure.text;
  return failure;
}

Failure currentFailure(const std::string& file) {
  try {
    // Outside a catch clause this ends the program.
    throw;
  } catch (const Error& error) {
    return failureOf(error, file);
  }
}

}  // namespace rxk::studio
