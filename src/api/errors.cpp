// How failures of the R-free core reach the user.
#define R_NO_REMAP
#include <Rinternals.h>

#include "api/errors.h"
#include "package/part_reader.h"
#include "runtime/arena.h"

namespace {

[[noreturn]] void arena_exhausted(uint64_t size) {
  Rf_error("cannot allocate %lu bytes", static_cast<unsigned long>(size));
}

// Why a file could not be opened as a package.
[[noreturn]] void raise_open_failure(const char *path, int result) {
  if (result == open_not_regular)
    Rf_error("'%s' is not a regular file (a directory, named pipe, device or socket); "
             "give the path of an xlsx file", path);
  if (result == open_ole2)
    Rf_error("'%s' is an OLE2 compound file, not an xlsx (ZIP) workbook: most likely a "
             "password-protected (encrypted) xlsx file or a legacy binary spreadsheet (.xls). "
             "Neither is supported; save it unencrypted as .xlsx.", path);
  Rf_error("cannot open '%s' as a zip archive", path);
}

}  // namespace
