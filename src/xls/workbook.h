// A legacy workbook file opened for reading: an OLE2 compound file (a .xls
// workbook's "Workbook" or "Book" stream, or the "EncryptionInfo" and
// "EncryptedPackage" of a password-protected xlsx package), or a bare BIFF
// stream with no container, as some old writers saved them. The whole
// file is read into memory: its container, unlike a ZIP archive's, gives
// no directory at its end to read parts from.
#ifndef QUON_XLS_WORKBOOK_H
#define QUON_XLS_WORKBOOK_H

#include <cstdint>

#include "cfb/compound_file.h"
#include "model/workbook.h"
#include "quon.h"
#include "xls/globals.h"

namespace {

// What open_legacy_workbook found, beyond the xls_outcome values that
// reading the globals ends with.
enum legacy_outcome {
  legacy_xls = 1,                // a .xls workbook, its globals read into the model
  legacy_encrypted_package = 2,  // a password-protected xlsx package (the caller decrypts it)
  legacy_bad_container = -10,    // the compound file is damaged (container_outcome says how)
  legacy_no_workbook = -11,      // a compound file with no workbook stream (a Word or other document)
  legacy_unreadable = -12,       // the file cannot be read (error_number says why)
};

struct legacy_workbook {
  const char *image;         // the whole file
  int64_t image_size;
  compound_file file;        // its container (not for a bare BIFF stream)
  part_buffer stream;        // the workbook stream
  xls_globals globals;       // what its globals say
  int32_t container_outcome; // the cfb_outcome of a damaged container
  int32_t error_number;      // errno of a failed read
};

// The model's NA set must be filled first (the shared strings are marked
// against it). `image` is the file's bytes, or null to read them from path.
// Whatever it returns, close_legacy_workbook must follow, on every path
// out (it releases what the globals hold open: a code page's converter).
[[maybe_unused]] int open_legacy_workbook(const char *path, const char *image, int64_t image_size,
                                          workbook_model *model, legacy_workbook *out);
[[maybe_unused]] void close_legacy_workbook(legacy_workbook *workbook);

}  // namespace

#endif
