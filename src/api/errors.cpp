// How failures of the R-free core reach the user.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstring>

#include "api/errors.h"
#include "markup/r_text.h"
#include "package/part_reader.h"
#include "runtime/arena.h"

namespace {

[[noreturn]] void arena_exhausted(uint64_t size) {
  Rf_error("cannot allocate %lu bytes", static_cast<unsigned long>(size));
}

// Why a file could not be opened as a package: what it is not, and what
// its first bytes show it is instead.
[[noreturn]] void raise_open_failure(const char *path, int result, int error_number) {
  const char *not_workbook = "'%s' is not an Excel workbook (xlsx): %s";
  switch (result) {
    case open_not_regular:
      Rf_error("'%s' is not a regular file (a directory, named pipe, device or socket); "
               "give the path of an xlsx file", path);
    case open_ole2:
      Rf_error("'%s' is an OLE2 compound file, not an xlsx (ZIP) workbook: most likely a "
               "password-protected (encrypted) xlsx file or a legacy binary spreadsheet (.xls). "
               "Neither is supported; save it unencrypted as .xlsx.", path);
    case open_unreadable:
      Rf_error("cannot read '%s': %s", path, error_number != 0 ? std::strerror(error_number) : "unknown error");
    case open_empty:
      Rf_error(not_workbook, path, "it is empty");
    case open_text:
      Rf_error(not_workbook, path, "it holds plain text (such as CSV), not a ZIP archive");
    case open_markup:
      Rf_error(not_workbook, path, "it holds markup (such as an HTML page or XML), not a ZIP archive");
    case open_damaged_zip:
      Rf_error("'%s' is damaged: it begins as a ZIP archive but its directory cannot be read "
               "(a download or copy cut short?)", path);
    default:
      Rf_error(not_workbook, path, "it is not a ZIP archive");
  }
}

// A ZIP package without a workbook part: another Office document, or any
// other ZIP archive.
[[noreturn]] void raise_no_workbook(const char *path, const char *part) {
  part = message_text(part);
  Rf_error("'%s' is not an Excel workbook (xlsx): its ZIP archive holds no workbook part ('%s')", path, part);
}

}  // namespace
