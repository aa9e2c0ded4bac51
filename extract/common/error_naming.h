// Errors that name no file, given the file they concern: the library's
// checks throw without a name (they see bytes, not files), and each caller
// that knows the file names it here, in one way.
#pragma once

#include <string>

#include "extract/common/edit_error.h"
#include "extract/common/io_error.h"

namespace rxk {

// What `body` returns; an IoError or EditError it throws that names no file
// is thrown again naming `path`.
template <typename Body>
auto namingFile(const std::string& path, Body body) {
  try {
    return body();
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  } catch (const EditError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
}

}  // namespace rxk
