// How failures of the R-free core reach the user.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstdio>
#include <cstring>

#include "api/errors.h"
#include "api/host.h"
#include "api/r_text.h"
#include "crypto/decrypt.h"
#include "xlsx/package/package_kind.h"
#include "xlsx/package/part_reader.h"
#include "runtime/arena.h"
#include "runtime/progress.h"
#include "runtime/timing.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// What a read is doing, for the message of a memory failure: the workbook
// and the part being read. Set by the pipeline as it goes, cleared when an
// entry point ends (the strings live no longer than the call).
struct read_context {
  const char *path;  // how messages name the workbook, or null
  const char *part;  // the part being read, or null
};
read_context reading = {nullptr, nullptr};

void note_reading(const char *path, const char *part) {
  reading.path = path;
  reading.part = part;
}

// Memory refused by the system (or by a limit on this session): the
// message says which file and part needed it, how much, and what the
// session may use, so that a user can tell a damaged or hostile file from
// a machine too small for a real one.
[[noreturn]] void arena_exhausted(uint64_t size) {
  const double mib = 1024.0 * 1024.0;
  const double usable = usable_memory();
  char limit[96] = "";
  if (usable > 0) std::snprintf(limit, sizeof limit, "; this session may use %.1f GiB", usable / (mib * 1024));
  char needed[48];
  if (size < (uint64_t{1} << 20)) std::snprintf(needed, sizeof needed, "%llu bytes", static_cast<unsigned long long>(size));
  else std::snprintf(needed, sizeof needed, "%.1f MiB", static_cast<double>(size) / mib);
  if (reading.path != nullptr && reading.part != nullptr)
    host_error("'%s': not enough memory to read part '%s' (%s more were needed%s)", reading.path, reading.part,
             needed, limit);
  if (reading.path != nullptr)
    host_error("'%s': not enough memory to read it (%s more were needed%s)", reading.path, needed, limit);
  host_error("not enough memory: %s more were needed%s", needed, limit);
}

// Why a file could not be opened as a package: what it is not, and what
// its first bytes show it is instead.
[[noreturn]] void raise_open_failure(const char *path, int result, int error_number) {
  const char *not_workbook = "'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): %s";
  switch (result) {
    case open_not_regular:
      host_error("'%s' is not a regular file (a directory, named pipe, device or socket); "
               "give the path of an xlsx file", path);
    case open_unreadable:
      host_error("cannot read '%s': %s", path, error_number != 0 ? std::strerror(error_number) : "unknown error");
    case open_empty:
      host_error(not_workbook, path, "it is empty");
    case open_text:
      host_error(not_workbook, path, "it holds plain text (such as CSV), not a ZIP archive");
    case open_markup:
      host_error(not_workbook, path, "it holds markup (such as an HTML page or XML), not a ZIP archive");
    case open_damaged_zip:
      host_error("'%s' is damaged: it begins as a ZIP archive but its directory cannot be read "
               "(a download or copy cut short?)", path);
    default:
      host_error(not_workbook, path, "it is not a ZIP archive");
  }
}

// Why a legacy workbook (a compound file or a bare BIFF stream) cannot be
// read.
[[noreturn]] void raise_legacy_failure(const char *path, int outcome, const legacy_workbook *legacy) {
  switch (outcome) {
    case legacy_unreadable:
      host_error("cannot read '%s': %s", path,
               legacy->error_number != 0 ? std::strerror(legacy->error_number) : "unknown error");
    case legacy_bad_container:
      host_error("'%s' is damaged: its OLE2 compound-file container cannot be read (%s)", path,
               cfb_outcome_text(legacy->container_outcome));
    case legacy_no_workbook:
      host_error("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): it is an OLE2 compound file that holds no "
               "workbook stream (another kind of document, such as a Word file?)", path);
    case xls_old_biff: {
      static const char *const releases[] = {"", "", "2.x", "3.0", "4.0"};
      const int version = legacy->globals.old_biff >= 2 && legacy->globals.old_biff <= 4 ? legacy->globals.old_biff : 4;
      host_error("'%s' is an Excel %s workbook (BIFF%d), a format older than Excel 95 that quon does not read; "
               "open it in a spreadsheet application and save it as .xlsx", path, releases[version], version);
    }
    case xls_encrypted:
      host_error("'%s' is a password-protected (encrypted) .xls workbook, which quon cannot decrypt; "
               "open it in a spreadsheet application and save it as .xlsx, with or without a password", path);
    case xls_not_biff:
      host_error("'%s' is damaged: its workbook stream does not begin with a BOF record", path);
    default:
      host_error("'%s' is damaged: its workbook stream is cut short, or a record in it runs past its end", path);
  }
}

// A BIFF5 workbook whose code page this system cannot convert reads as
// Windows-1252, which is right for its ASCII texts only: said once a read.
void warn_missing_code_page(const char *path, const legacy_workbook *legacy) {
  if (legacy->globals.converter.missing)
    r_warning("'%s': its texts are in code page %d, which this system cannot convert; they are read as "
               "Windows-1252", path, static_cast<int>(legacy->globals.converter.code_page));
}

// A password-protected xlsx package, decrypted with the password given or,
// without one, with the application's default password, as the
// application opens it. The decrypted package is then read from memory as
// a raw vector is: out becomes its bytes, named by `path` in messages.
// The password is never part of a message. With QUON_TIMING set, each
// decryption is a phase of its own ("decrypt").
void decrypt_workbook(const char *path, legacy_workbook *legacy, const char *password, workbook_source *out) {
  const char *key = password != nullptr ? password : default_password;
  part_buffer package = {nullptr, 0};
  int32_t detail = 0;
  const int outcome = decrypt_package(&legacy->file, key, static_cast<int64_t>(std::strlen(key)), &package, &detail);
  timing_mark("decrypt");
  if (outcome == decrypt_done) {
    *out = workbook_source{path, package.bytes, package.length, nullptr};
    return;
  }
  raise_decrypt_failure(path, outcome, detail, password != nullptr);
}

// Why a password-protected workbook did not open; never with the password.
[[noreturn]] void raise_decrypt_failure(const char *path, int outcome, int32_t detail, bool password_given) {
  if ((outcome == decrypt_wrong_password && !password_given) || outcome == decrypt_needs_password)
    host_error("'%s' is password-protected: give its password as `password` (a string, or a function that "
             "returns one, such as askpass::askpass)", path);
  if (outcome == decrypt_wrong_password)
    host_error("'%s' is password-protected, and the password given does not open it", path);
  if (outcome == decrypt_unavailable)
    host_error("'%s' is password-protected, and this build of quon cannot decrypt: reinstall quon where OpenSSL's "
             "libcrypto is installed (Debian: libssl-dev)", path);
  if (outcome == decrypt_damaged)
    host_error("'%s' is a password-protected workbook, but damaged: %s", path, decrypt_outcome_text(outcome, detail));
  host_error("'%s' is a password-protected workbook that quon cannot open: %s", path,
           decrypt_outcome_text(outcome, detail));
}

[[noreturn]] void raise_cut_record(const char *path, const char *part) {
  host_error("'%s' is damaged: a record of part '%s' runs past the part's end", path, message_text(part));
}

[[noreturn]] void raise_utf16_part(const char *path, const char *part) {
  host_error("'%s': part '%s' %s", path, message_text(part), utf16_phrase);
}

// A ZIP package of another kind: an xlsb or OpenDocument spreadsheet, a
// Word document, ...
[[noreturn]] void raise_package_kind(const char *path, int kind) {
  host_error("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): it is %s", path, package_kind_phrase(kind));
}

// A part read whole (workbook, relationships, styles) that claims more than
// any writer makes: refused before it is inflated.
void raise_oversized_part(const char *path, const xlsx_package *package) {
  if (package->oversized_part[0] == '\0') return;
  host_error("'%s': part '%s' claims %.1f MiB, more than the %llu MiB quon reads of such a part; the file is damaged",
           path, message_text(package->oversized_part),
           static_cast<double>(package->oversized_part_size) / (1024.0 * 1024.0),
           static_cast<unsigned long long>(whole_part_limit >> 20));
}

// A ZIP package without a workbook part, of no kind that could be named.
[[noreturn]] void raise_no_workbook(const char *path, const char *part) {
  part = message_text(part);
  host_error("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): its ZIP archive holds no workbook part ('%s')", path, part);
}

// Why a part of the package cannot be read: missing from the archive, or
// damaged (its CRC, or anything else that stops its bytes from coming out).
// The failure an extract_result (or stream_state) below 1 stands for.
int part_failure_of(int result) {
  if (result == 0) return part_missing;
  return result == extract_crc_mismatch ? part_bad_crc : part_unreadable;
}

// `sheet` names the sheet whose worksheet part failed (in the session's
// encoding), or is null for the parts that all sheets share; `part` is the
// part's name as the package spells it (UTF-8).
[[noreturn]] void raise_part_failure(const char *path, const char *part, int failure, const char *sheet) {
  part = message_text(part);
  const char *of = sheet != nullptr ? " of sheet '" : "";
  const char *name = sheet != nullptr ? sheet : "";
  const char *close = sheet != nullptr ? "'" : "";
  if (failure == part_missing)
    host_error("'%s' is damaged: part '%s'%s%s%s is missing from the archive", path, part, of, name, close);
  if (failure == part_bad_crc)
    host_error("'%s' is damaged: CRC mismatch in part '%s'%s%s%s", path, part, of, name, close);
  host_error("'%s' is damaged: part '%s'%s%s%s cannot be read", path, part, of, name, close);
}

// A sheet name from the sheet list, for messages: in the session's
// encoding (message_text).
const char *sheet_label(text_span name) {
  char *label = R_alloc(static_cast<size_t>(name.len) + 1, 1);
  if (name.len > 0) std::memcpy(label, name.ptr, static_cast<size_t>(name.len));
  label[name.len] = '\0';
  return message_text(label);
}

}  // namespace
