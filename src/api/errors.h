// How failures of the package reader are worded for the user.
#ifndef QUON_API_ERRORS_H
#define QUON_API_ERRORS_H

#include "xls/workbook.h"
#include "xlsx/package/part_reader.h"

namespace {

void note_reading(const char *path, const char *part);
[[noreturn]] void raise_open_failure(const char *path, int result, int error_number);
[[noreturn]] void raise_no_workbook(const char *path, const char *part);
[[noreturn]] void raise_package_kind(const char *path, int kind);
[[noreturn]] void raise_utf16_part(const char *path, const char *part);
// A binary part whose records run past its end, where the part itself is
// whole: no cut-off download makes that, a writer's fault or a hostile file.
[[noreturn]] void raise_cut_record(const char *path, const char *part);
void raise_oversized_part(const char *path, const xlsx_package *package);
[[noreturn]] void raise_legacy_failure(const char *path, int outcome, const legacy_workbook *legacy);
void warn_missing_code_page(const char *path, const legacy_workbook *legacy);
void decrypt_workbook(const char *path, legacy_workbook *legacy, const char *password, workbook_source *out);
[[noreturn]] void raise_decrypt_failure(const char *path, int outcome, int32_t detail, bool password_given);

// A sheet name from the sheet list (UTF-8), for messages: in the session's
// encoding, in R's transient memory.
const char *sheet_label(text_span name);

// Why a part of the package cannot be read (raise_part_failure).
enum part_failure { part_missing, part_bad_crc, part_unreadable };
int part_failure_of(int result);
[[noreturn]] void raise_part_failure(const char *path, const char *part, int failure, const char *sheet);

// Parts in UTF-16 are read as UTF-8 (the scanners' encoding) as they are
// extracted or streamed; one that still starts with "<" beside a zero byte
// after that was written in a four-byte encoding, which XML parsers need
// not read and no writer of spreadsheets writes. It is refused by name.
const char *const utf16_phrase = "is XML in a four-byte encoding (UCS-4), which quon does not read";

}  // namespace

#endif
