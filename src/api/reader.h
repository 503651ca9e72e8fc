// A workbook format as the read and the listings see it: a record of the
// functions that open a file of the format into the workbook model, find
// and read its sheets into the column stores, add what a listing asks
// beyond the sheet list, and close it. Each format fills one record
// (api/xlsx_format.cpp, api/xlsb_format.cpp, api/ods_format.cpp,
// api/xls_format.cpp);
// open_format chooses it from the file's first bytes (a package's own
// open hands a binary workbook on), and the read pipeline and the
// listings know nothing else of the format.
#ifndef QUON_API_READER_H
#define QUON_API_READER_H

#include <cstdint>

#include "columns/column_store.h"
#include "model/workbook.h"
#include "quon.h"
#include "runtime/pool.h"
#include "xlsx/package/part_reader.h"

namespace {

struct format_reader;

// One opening of a workbook, for a read or a listing.
struct workbook_open {
  const char *path;          // how messages name the workbook
  workbook_source *source;   // where its bytes are; becomes the decrypted package of a password-protected file
  const char *password;      // UTF-8, or null
  workbook_model *model;     // filled by the open: the sheet list and what every sheet needs
  int details;               // a listing's detail_* bits (0: the sheet names alone); 0 for a read
  int listing;               // 1: a listing, which reads on where only the sheets' kinds are lost
  int decrypted;             // out: 1 where the file was a password-protected package, now decrypted
  const format_reader *next; // out: the format a workbook handed on is read by
  const sheet_wishes *wanted; // a read's sheets, where a format may stop its list once it has them; null: all
};

// The sheets a read asks for, in request order, as the model's indices.
struct sheet_requests {
  int64_t count;
  const int64_t *indices;  // the model's sheet per request
  const text_span *names;  // its name (UTF-8)
};

// One sheet of a read, into its stores.
struct sheet_read {
  const char *path;            // how messages name the workbook
  const workbook_model *model; // the workbook
  int64_t request;             // its place among the requests
  const sheet_entry *entry;    // its entry in the model
  const char *sheet_text;      // its name in the session's encoding, for messages
  column_list *list;           // the stores, filled here
  const sheet_window *window;  // the rows and columns the parse keeps
  uint8_t *used;               // marks the shared strings its cells use (null without any)
  memory_pool *pool;           // its row blocks and copied texts
};

// What a format's open found.
enum format_open_result {
  format_opened = 1,     // the model holds the workbook
  format_handed_on = 2,  // the workbook is another format's (open->next): a decrypted package, a binary workbook
};

struct format_reader {
  uint64_t state_size;  // bytes of the format's state, zeroed before open
  // Reads the sheet list and what every sheet needs into the model, or
  // raises the error that says why the file cannot be read.
  int (*open)(void *state, workbook_open *open);
  // A read's requested sheets, before any is read: the format finds where
  // each is, and raises for the first it cannot read.
  void (*prepare)(void *state, const workbook_open *open, const sheet_requests *requests);
  void (*read_sheet)(void *state, const sheet_read *read);
  // A listing's defined names, tables and the sheets' stated ranges, as
  // its details ask.
  void (*add_details)(void *state, workbook_open *open);
  // Releases what the state holds open; runs once, on every path.
  void (*close)(void *state);
  // How the damage warnings name what the format's sheets are cut from,
  // the last column such a sheet has, and the sheet.
  const char *cut_part;     // "its worksheet part"
  const char *last_column;  // "XFD"
  const char *sheet_noun;   // "sheet"
  // How the errors name the limit of a sheet's rows, and the piece of
  // markup a sheet's parse holds whole at most.
  const char *row_limit;    // "the xlsx limit"
  const char *markup_piece; // "row" (or "cell", where a row's cells are held one at a time)
};

// An opened workbook: its format and that format's state (arena memory).
struct format_session {
  const format_reader *reader;  // null until a state is ready to close
  void *state;
};

// The formats' records (api/xlsx_format.cpp, api/xlsb_format.cpp,
// api/ods_format.cpp, api/xls_format.cpp).
extern const format_reader xlsx_format;
extern const format_reader xlsb_format;
extern const format_reader ods_format;
extern const format_reader fods_format;
extern const format_reader xls_format;

void open_format(format_session *session, workbook_open *open);
void close_format(format_session *session);

}  // namespace

#endif
