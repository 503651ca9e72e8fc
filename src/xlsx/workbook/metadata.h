// Loading of the workbook-wide parts: shared strings, styles and date
// system.
#ifndef QUON_XLSX_WORKBOOK_METADATA_H
#define QUON_XLSX_WORKBOOK_METADATA_H

#include <cstdint>

#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"
#include "quon.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// The most markup one string item may take: a cell holds at most 32,767
// characters, and an item's rich-text runs and phonetic readings keep any
// item a writer makes far below this. It bounds what the streamed load
// holds at once, whatever the part's bytes are.
const uint64_t item_markup_limit = uint64_t{64} << 20;

// How loading the shared strings ended.
enum strings_outcome {
  strings_read = 1,
  strings_absent = 0,            // the workbook has no shared strings part
  strings_damaged = -1,          // the part cannot be read, or its size is wrong
  strings_crc_mismatch = -2,     // its CRC-32 is wrong
  strings_oversized_item = -3,   // an item's markup passed the limit the load holds
  strings_beyond_memory = -4,    // the texts would not fit in memory (or the table is full)
  strings_utf16 = -5,            // the part is XML in UTF-16
  strings_cut_record = -6,       // (a binary part) a record runs past the part's end, which was whole
};

// Decoded item texts, in arena blocks: a span stays valid until the read
// ends. An item takes room for its raw markup (no decoded text is longer)
// and gives back what its text did not use.
struct text_store {
  char *block;
  uint64_t left;
  uint64_t total;  // bytes of text stored
};

// The table as it fills.
struct string_table {
  text_span *strings;
  uint8_t *na;
  int32_t count;
  int32_t capacity;
};

// What a read of cells takes of each string item beyond its text (the
// runs of rich text): the item's markup [start, end), handed over as the
// load reads it, on the calling thread.
struct string_item_hook {
  void (*item)(void *data, int32_t index, const char *start, const char *end, const tag_prefix *prefix);
  void *data;
};

char *text_room(text_store *store, uint64_t n);
void text_used(text_store *store, uint64_t n);
bool add_string(string_table *table, text_span text, const na_set *na);

int32_t load_shared_strings(xlsx_package *package, const char *name);
// Loads the shared strings, styles and date system; a part that cannot be
// read is left in the package's failed_metadata_part.
void load_workbook_metadata(xlsx_package *package);

}  // namespace

#endif
