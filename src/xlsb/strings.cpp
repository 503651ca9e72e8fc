#include "xlsb/strings.h"

#include <cstring>

#include "runtime/arena.h"
#include "runtime/host.h"
#include "runtime/threads.h"
#include "xlsb/records.h"

namespace {

// The table, sized from BrtBeginSst's count of unique strings (cstUnique,
// its second four bytes) where that is plausible: no more items than the
// part has room for, seven bytes each at least.
void make_string_table(xlsb_strings_scan *scan, const xlsb_record *begin) {
  const uint32_t unique = begin != nullptr && begin->size >= 8 ? read_le32(begin->data + 4) : 0;
  const uint64_t room = scan->part_size / 7;
  const int32_t capacity =
      unique >= 1 && unique <= room && unique <= (1u << 24) ? static_cast<int32_t>(unique) : 1024;
  scan->table = string_table{static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity))),
                             static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(capacity))), 0, capacity};
  scan->have_table = 1;
}

// Whether the texts so far, and n bytes more, still fit beside what R
// makes of them.
bool texts_fit(xlsb_strings_scan *scan, uint64_t n) {
  const uint64_t stored = scan->store.total + n;
  if (stored > (uint64_t{256} << 20) && scan->usable == 0) {
    scan->usable = usable_memory();
    if (scan->usable <= 0) scan->usable = -1;  // unknown: asked once
  }
  return !(scan->usable > 0 && 2.0 * static_cast<double>(stored) > scan->usable);
}

// A BrtSSTItem: a RichStr, whose first byte holds its flags (fRichStr,
// fExtStr), then the text as a wide string; the formatting runs and the
// phonetic runs come after it, counted in the record, and end with it: the
// text is all a cell shows. An item cut short is an empty text, which
// keeps every later index in its place.
void add_sst_item(xlsb_strings_scan *scan, const xlsb_record &record, const na_set *na) {
  const uint8_t *p = record.data + 1;
  xlsb_wide_string text;
  text_span decoded = {nullptr, 0};
  if (record.size >= 1 && read_wide_string(&p, record.data + record.size, &text, false) && text.count > 0) {
    const uint64_t room = static_cast<uint64_t>(text.count) * 3 + 1;
    if (!texts_fit(scan, room)) {
      scan->full = 1;
      return;
    }
    char *out = text_room(&scan->store, room);
    decoded = text_span{out, put_wide_chars(text, out)};
    text_used(&scan->store, static_cast<uint64_t>(decoded.len));
  }
  if (!add_string(&scan->table, decoded, na)) scan->full = 1;
}

// The records of [p, end) that end in it. Returns where the next chunk
// must start again: a record the chunk's end cut (the part's last chunk
// cuts none: it ends inside the record, damage), or end.
const uint8_t *scan_sst_records(xlsb_strings_scan *scan, const uint8_t *p, const uint8_t *end, int last,
                                const na_set *na) {
  for (uint32_t records = 1; !scan->done && !scan->full; records++) {
    const uint8_t *at = p;
    xlsb_record record;
    const int step = next_xlsb_record(&p, end, &record);
    if (step == xlsb_end) return end;
    if (step == xlsb_cut) {
      if (last) scan->damaged = 1;
      else if (static_cast<uint64_t>(end - at) > item_markup_limit) scan->oversized = 1;
      return last ? end : at;
    }
    if (step != xlsb_read) {
      scan->damaged = 1;
      return end;
    }
    if ((records & 65535) == 0) poll_interrupt();
    if (record.type == brt_begin_sst && !scan->have_table) make_string_table(scan, &record);
    else if (record.type == brt_end_sst) scan->done = 1;
    else if (record.type == brt_sst_item) {
      if (!scan->have_table) make_string_table(scan, nullptr);
      add_sst_item(scan, record, na);
    }
  }
  return end;
}

// The part's records chunk by chunk as the source delivers them, the
// record a chunk's end cuts carried to the next one.
void scan_sst_chunks(const chunk_source *source, xlsb_strings_scan *scan, const na_set *na) {
  carry_buffer carry = {nullptr, 0, 0};
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) break;
    if (slot->failed) {
      source->release(source->data);
      break;
    }
    const int last = slot->last;
    uint64_t length;
    const char *start = join_carry(&carry, slot, source->headroom, item_markup_limit, &length);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(start);
    const uint8_t *keep = scan_sst_records(scan, bytes, bytes + length, last, na);
    source->release(source->data);
    if (last || scan->done || scan->damaged || scan->oversized || scan->full) break;
    keep_carry(&carry, start, reinterpret_cast<const char *>(keep), start + length, item_markup_limit);
  }
}

// What streaming the strings needs across an unwind guard.
struct xlsb_strings_load {
  part_stream *stream;
  xlsb_strings_scan *scan;
  const na_set *na;
};

void stream_xlsb_strings(void *data) {
  xlsb_strings_load *load = static_cast<xlsb_strings_load *>(data);
  const chunk_source source = part_stream_source(load->stream);
  scan_sst_chunks(&source, load->scan, load->na);
}

int32_t load_xlsb_shared_strings(xlsx_package *package, const char *name) {
  workbook_model *model = package->model;
  model->shared_strings = nullptr;
  model->shared_string_na = nullptr;
  model->shared_string_count = 0;
  xlsb_strings_scan *scan = static_cast<xlsb_strings_scan *>(arena_alloc(sizeof(xlsb_strings_scan)));
  std::memset(scan, 0, sizeof *scan);
  part_stream *stream = static_cast<part_stream *>(arena_alloc(sizeof(part_stream)));
  const int opened = open_part_stream(package, name, stream);
  if (opened == 0) return strings_absent;
  if (opened != 1) return strings_damaged;
  scan->part_size = stream->expected_size;
  xlsb_strings_load load = {stream, scan, &model->na};
  host_guard(stream_xlsb_strings, &load, part_stream_cleanup, stream);
  // What follows the table is only read for the part's size and CRC-32.
  if (scan->done && !scan->oversized && !scan->full) drain_part_stream(stream);
  const int32_t state = stream->state;
  close_part_stream(stream);
  model->shared_strings = scan->table.strings;
  model->shared_string_na = scan->table.na;
  model->shared_string_count = scan->table.count;
  if (scan->oversized) return strings_oversized_item;
  if (scan->full) return strings_beyond_memory;
  if (state == stream_crc_mismatch) return strings_crc_mismatch;
  if (state != stream_complete) return strings_damaged;
  return scan->damaged ? strings_cut_record : strings_read;
}

}  // namespace
