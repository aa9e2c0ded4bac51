// The rules of the window layer that every back end shares: the texts of the
// default error box and the auto-size rule. Toolkit-free, so that they are
// tested once for all back ends.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/platform/forms.h"

namespace rxk::platform {

// The error box's text: the error's message, with a full stop added unless it
// already ends in a character at or below '.' in character order (so "Done."
// and "(3)" stay as they are, "File not found" gets one). An empty message
// stays empty.
std::string errorBoxText(std::string_view message);

// The application's title from the executable's path: its file name without
// the folder, cut before its first '.', every character after the first in
// lower case ("/usr/bin/rxk" gives "rxk", "/opt/RXK.EXE" gives "Rxk"). On
// Windows a backslash separates folders too.
std::string applicationTitle(std::string_view executablePath);

// The client size that auto-size gives: just large enough for the controls,
// that is, the largest right and bottom edges among their bounds.
struct TClientSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const TClientSize&, const TClientSize&) = default;
};
TClientSize autoSizeClientArea(std::span<const TBounds> controls);

}  // namespace rxk::platform
