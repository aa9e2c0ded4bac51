// The one way the studio turns the library's failures into what the window
// shows: an action runs, and an IoError, DataError, EditError or
// EncodeError it throws becomes a Failure with one message rule ("FILE:
// TEXT", or the text alone while no file is known). Anything else is no
// failure of the user's input and goes on up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extract/common/error_codes.h"
#include "studio/studio_ui.h"

namespace rxk::studio {

struct Failure {
  int code = 0;      // the error's code (extract/common/error_codes.h)
  std::string file;  // the file concerned; empty when unknown
  std::string text;  // what the user is shown
};

// The failure `error` is, naming `file` when it names none itself.
Failure failureOf(const Error& error, const std::string& file = {});

// The failure being handled, inside a catch clause: one of the library's
// errors, naming `file` when it names none itself; anything else is thrown on.
Failure currentFailure(const std::string& file = {});

// Runs `action`; the failure it ends with, or nothing when it succeeds.
template <typename Action>
std::optional<Failure> attempt(Action&& action, const std::string& file = {}) {
  try {
    action();
    return std::nullopt;
  } catch (...) {
    return currentFailure(file);
  }
}

// Runs `action`; a failure is shown as an error, after `prefix` ("Copy: ").
// False when it failed.
template <typename Action>
bool guarded(StudioUi& ui, Action&& action, std::string_view prefix = {},
             const std::string& file = {}) {
  const std::optional<Failure> failure = attempt(action, file);
  if (failure) ui.showError(std::string(prefix) + failure->text);
  return !failure;
}

}  // namespace rxk::studio
