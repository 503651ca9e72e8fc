// The texts of a character column whose strings are made only when they
// are asked for. Making a string costs R far more than reading the cell
// did: a lookup in R's global string cache, an allocation, and for a sheet
// of distinct texts, garbage collections that walk every string made so
// far. A column of mostly distinct texts (identifiers, comments, numbers
// shown as text) therefore keeps its texts here, in one block of memory of
// its own that outlives the read, and its vector makes each string on
// first use (api/deferred_strings.cpp). Nothing here calls R.
#ifndef QUON_COLUMNS_DEFERRED_TEXTS_H
#define QUON_COLUMNS_DEFERRED_TEXTS_H

#include <cstdint>

#include "quon.h"
#include "columns/column_store.h"
#include "columns/typing.h"

namespace {

// What a row's string is, in 32 bits: 0 is NA, a number flagged with
// deferred_number is an index into `numbers`, any other value is one more
// than the index of a text entry.
const uint32_t deferred_number = 0x80000000u;

// One allocation (alloc_block), whose texts never change once built. The
// vectors that read it (a column's vector and the subsets taken from it)
// share it; it is freed with free_block once the last of them has every
// string made, or once all of them are gone. Per row 4 bytes; per text
// entry 8 bytes and its bytes; per number 8 bytes.
struct deferred_texts {
  int64_t length;       // rows
  int64_t users;        // vectors reading it that have strings still to make
  uint32_t *refs;       // per row, what its string is
  uint64_t *offsets;    // per text entry, where it starts in bytes; one more for the end
  double *numbers;      // numbers, shown as number_text
  char *bytes;          // the texts, one after another
};

// A block for `length` rows, `entries` texts of `bytes` bytes in all and
// `numbers` numbers, every row NA; null where the system refuses it.
deferred_texts *alloc_deferred_texts(int64_t length, int64_t entries, int64_t numbers, int64_t bytes);

// Texts added to a block one entry per row, for rows that are not NA (at
// most the entries and bytes the block was made for, fewer than 2^31).
struct deferred_text_writer {
  deferred_texts *texts;
  uint64_t written;  // bytes
  uint64_t entries;  // entries
};

void add_deferred_text(deferred_text_writer *writer, int64_t row, const char *bytes, int32_t length);

// What a column would cost: counted in one pass, before anything is copied.
struct deferred_plan {
  int64_t entries;      // text entries: distinct shared strings, each inline text, TRUE and FALSE
  int64_t numbers;      // number and date cells
  int64_t bytes;        // bytes of the entries' texts
  int64_t new_strings;  // strings R would make to fill the column now
};

// Counts what the column's data rows hold. `entry_of` has a slot per
// shared string, each -1 on entry; the pass numbers the shared strings the
// column uses in the order it meets them, and build_deferred_texts reads
// those numbers (reset_entry_map sets them back to -1). `made` marks the
// shared strings R has already made in this call.
void plan_deferred_texts(const column_store *store, const sheet_extent *extent, const text_span *shared_strings,
                         int32_t shared_string_count, const uint8_t *made, int32_t *entry_of, deferred_plan *plan);

// Below a few thousand strings a column costs R little whichever way; a
// column of mostly repeated texts (categories) is made faster now, from
// strings made once, than one string lookup per row later. A column has at
// most one new string per row.
const int64_t deferred_min_strings = 4096;

// A sheet whose character columns hold this many cells in all costs R the
// same per string however they are spread: 2,000 columns of 2,000 short
// distinct texts took four fifths of their read making strings (R's
// collections included), where each column alone is too short to defer.
// In such a sheet a column is deferred from this many new strings on.
const int64_t deferred_sheet_cells = 262144;
const int64_t deferred_wide_min_strings = 256;

// Whether making the column's strings as it is read would cost enough to
// be worth deferring: a column of mostly new strings, and at least
// `least` of them.
bool worth_deferring(const deferred_plan *plan, int64_t rows, int64_t least);

// Copies the column's texts into one new allocation, trimmed when `trim`
// is set, after plan_deferred_texts with the same entry_of. Null when the
// system refuses the memory.
deferred_texts *build_deferred_texts(const column_store *store, const sheet_extent *extent,
                                     const text_span *shared_strings, int32_t shared_string_count, int trim,
                                     const int32_t *entry_of, const deferred_plan *plan);

void reset_entry_map(const column_store *store, const sheet_extent *extent, int32_t shared_string_count,
                     int32_t *entry_of);

// The shared strings the rest of the read needs made: those of the header
// row and of the columns that read them as they are filled (once deferred
// columns are taken off the character fill). Replaces `used`.
void mark_needed_strings(const column_list *list, const sheet_extent *extent, const sheet_columns *columns,
                         int32_t shared_string_count, uint8_t *used);

}  // namespace

#endif
