// SPDX-License-Identifier: MIT
// How a refused open maps onto the program's diagnostics: the same table on
// every system, since each system's layer reports its errors as <cerrno>
// values.
#include <cerrno>

#include "platform/platform.h"

namespace platform {

OpenFailure classify_open_failure(int os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return {29, false};  // file not found
    case EEXIST:
      return {10, false};  // cannot overwrite existing file
    case EACCES:
    case EPERM:
    case EROFS:
      return {9, false};  // permission to access file denied
    case ENAMETOOLONG:
    case EINVAL:           // also a name holding a NUL byte
    case EILSEQ:           // also a name that is not UTF-8
      return {43, false};  // malformed or too long name
    case ENXIO:
    case ENODEV:
      return {42, false};  // no such device
    case EMFILE:
    case ENFILE:
      return {30, false};  // open failure: too many files open
    default:
      return {30, true};  // open failure, after the system's own description (EISDIR ...)
  }
}

}  // namespace platform
