// The shared strings part of an .xlsb package (xl/sharedStrings.bin):
// every BrtSSTItem's text, in order, into the workbook model, streamed
// from the part as it inflates so that no more of it than one record is
// held at once, as the xlsx format's table is.
#ifndef QUON_XLSB_STRINGS_H
#define QUON_XLSB_STRINGS_H

#include <cstdint>

#include "quon.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/workbook/metadata.h"

namespace {

// What the streamed load keeps from one chunk to the next, besides the
// carried bytes of a record the chunk's end cut.
struct xlsb_strings_scan {
  string_table table;
  text_store store;
  uint64_t part_size;   // the part's size from the directory, which bounds the table
  int32_t have_table;   // 1 once the table is made (at BrtBeginSst, or at the first item)
  int32_t done;         // 1 after BrtEndSst: the rest is only read to its end
  int32_t damaged;      // 1 where a record's header is malformed, or the part ends inside a record
  int32_t oversized;    // 1 where a record passed item_markup_limit
  int32_t full;         // 1 where memory for the texts ran out, or the table is full
  double usable;        // memory the session may use, asked once the texts pass 256 MiB (0: not yet, -1: unknown)
};

const uint8_t *scan_sst_records(xlsb_strings_scan *scan, const uint8_t *p, const uint8_t *end, int last,
                                const na_set *na);
void scan_sst_chunks(const chunk_source *source, xlsb_strings_scan *scan, const na_set *na);
// Returns a strings_outcome, as load_shared_strings does for xlsx.
int32_t load_xlsb_shared_strings(xlsx_package *package, const char *name);

}  // namespace

#endif
