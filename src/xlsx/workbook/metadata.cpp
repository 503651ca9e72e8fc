#include "xlsx/workbook/metadata.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "columns/column_store.h"
#include "xlsx/workbook/sheet_list.h"
#include "xlsx/workbook/styles.h"

namespace {

// The table is sized from "uniqueCount" when it is plausible, so a
// well-formed part never grows it: no more items than the part's size
// (from the directory) has room for, each "<si/>" at least. Grown by
// doubling from a guess instead, a table of 2.67 million items took 4
// million slots and the copies of every smaller table before them.
int32_t shared_string_capacity(const char *bytes, const char *end, const tag_prefix *prefix, uint64_t part_size) {
  int32_t unique = 0;
  prefixed_tag tag;
  make_tag(prefix, "<", "sst", &tag);
  const char *sst = find_tag(bytes, end, tag.text);
  if (sst != nullptr) {
    xml_attribute attribute;
    for (const char *q = sst + tag.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
      if (attribute_is(attribute, "uniqueCount")) unique = parse_index(attribute.value.ptr, attribute.value.len);
    }
  }
  const uint64_t room = part_size / 5;
  return unique >= 1 && static_cast<uint64_t>(unique) <= room && unique <= (1 << 24) ? unique : 1024;
}

char *text_room(text_store *store, uint64_t n) {
  if (n > store->left) {
    const uint64_t size = n > (uint64_t{4} << 20) ? n : uint64_t{4} << 20;
    store->block = static_cast<char *>(arena_alloc(size));
    store->left = size;
  }
  return store->block;
}

void text_used(text_store *store, uint64_t n) {
  store->block += n;
  store->left -= n;
  store->total += n;
}

// An item's text: its "<t>" runs decoded and joined (phonetic readings
// left out), copied into the store.
text_span store_item_text(text_store *store, const char *start, const char *end, const tag_prefix *prefix,
                          line_end_finder *line_ends) {
  char *out = text_room(store, static_cast<uint64_t>(end - start));
  int64_t length = 0;
  text_span run;
  for (const char *p = next_text_run(start, end, prefix, &run); p != nullptr; p = next_text_run(p, end, prefix, &run)) {
    // A text of 2 GiB or more cannot become an R string; it is cut.
    if (length + run.len > INT32_MAX) break;
    length += decode_text(run.ptr, run.len, out + length, text_has_line_end(line_ends, run.ptr, run.len));
  }
  text_used(store, static_cast<uint64_t>(length));
  return text_span{out, static_cast<int32_t>(length)};
}

// Returns false when the table holds as many items as an R vector of
// strings can index.
bool add_string(string_table *table, text_span text, const na_set *na) {
  if (table->count == table->capacity) {
    if (table->capacity > INT32_MAX / 2) return false;
    const uint64_t grown = static_cast<uint64_t>(table->capacity) * 2;
    text_span *more = static_cast<text_span *>(arena_alloc(sizeof(text_span) * grown));
    uint8_t *more_na = static_cast<uint8_t *>(arena_alloc(grown));
    std::memcpy(more, table->strings, sizeof(text_span) * static_cast<size_t>(table->count));
    std::memcpy(more_na, table->na, static_cast<size_t>(table->count));
    table->strings = more;
    table->na = more_na;
    table->capacity = static_cast<int32_t>(grown);
  }
  table->strings[table->count] = text;
  const text_span trimmed = trim_span(text);
  table->na[table->count] = static_cast<uint8_t>(is_na_text(na, trimmed.ptr, trimmed.len));
  table->count++;
  return true;
}

// Whether the local name at p, in [p, end), is name followed by a tag
// boundary.
bool local_name_is(const char *p, const char *end, const char *name) {
  const size_t n = std::strlen(name);
  return p != nullptr && static_cast<size_t>(end - p) > n && std::memcmp(p, name, n) == 0 &&
         in_class(tag_boundary_class, p[n]);
}

// What the streamed load keeps from one chunk to the next, besides the
// carried bytes.
struct strings_scan {
  tag_prefix prefix;      // the part's element prefix
  int32_t have_prefix;    // 1 once the sst element was seen
  int32_t pending;        // a construct between items left open by the last chunk
  int32_t done;           // 1 after the end of sst: the rest is only read to its end
  int32_t oversized;      // 1 when an item's markup passed item_markup_limit
  int32_t full;           // 1 when memory for the texts ran out, or the table is full
  int32_t utf16;          // 1 when the part is XML in UTF-16
  double usable;          // memory the session may use, asked once the texts pass 256 MiB (0: not yet, -1: unknown)
  text_store store;
  string_table table;
  line_end_finder line_ends;  // the CRs of the range being scanned
  const string_item_hook *hook;  // the package's item hook (null: texts only)
};

// The items of [p, end) that end in it; returns where the next chunk must
// start again (an item not yet complete, or a tag or construct the chunk's
// end may have cut).
const char *scan_items(strings_scan *scan, const char *p, const char *end, const na_set *na) {
  const tag_prefix *prefix = &scan->prefix;
  reset_line_ends(&scan->line_ends, end);
  for (;;) {
    if (scan->pending != construct_none) {
      const char *terminator = construct_terminator(scan->pending);
      const char *close = find_substring(p, end, terminator);
      const int64_t tail = static_cast<int64_t>(std::strlen(terminator)) - 1;
      if (close == nullptr) return end - p > tail ? end - tail : p;
      p = close + tail + 1;
      scan->pending = construct_none;
    }
    const char *lt;
    // A tag the chunk's end may have cut: a prefix of up to 255 bytes and
    // "sstItem".
    const int step = next_markup_tag(p, end, prefix->len + 12, &lt);
    if (step == step_end) return end;
    if (step == step_cut) return lt;
    if (step == step_open) {
      scan->pending = construct_at(lt, end);
      p = lt + construct_opening(scan->pending);
      continue;
    }
    if (lt[1] == '/') {
      if (local_name_is(after_prefix(lt + 2, end, prefix), end, "sst")) {
        scan->done = 1;
        return end;
      }
      p = lt + 2;
      continue;
    }
    const char *name = after_prefix(lt + 1, end, prefix);
    const char *item_end_name = local_name_is(name, end, "si") ? "si>" : local_name_is(name, end, "sstItem") ? "sstItem>" : nullptr;
    if (item_end_name == nullptr) {
      p = lt + 1;
      continue;
    }
    int empty;
    const char *content = end_of_tag(name + std::strlen(item_end_name) - 1, end, &empty);
    const char *close = nullptr;
    if (!empty) {
      close = find_end_tag(content, end, prefix, item_end_name, static_cast<int>(std::strlen(item_end_name)));
      if (close == nullptr) {
        if (static_cast<uint64_t>(end - lt) > item_markup_limit) scan->oversized = 1;
        return lt;
      }
    }
    if ((scan->table.count & 65535) == 65535) poll_interrupt();
    // The texts must fit beside what R makes of them.
    const uint64_t stored = scan->store.total + static_cast<uint64_t>(content - lt);
    if (stored > (uint64_t{256} << 20) && scan->usable == 0) {
      scan->usable = usable_memory();
      if (scan->usable <= 0) scan->usable = -1;  // unknown: asked once
    }
    if (scan->usable > 0 && 2.0 * static_cast<double>(stored) > scan->usable) {
      scan->full = 1;
      return end;
    }
    const text_span text = empty ? text_span{nullptr, 0} : store_item_text(&scan->store, content, close, prefix, &scan->line_ends);
    if (!add_string(&scan->table, text, na)) {
      scan->full = 1;
      return end;
    }
    if (scan->hook != nullptr && !empty) scan->hook->item(scan->hook->data, scan->table.count - 1, content, close, prefix);
    p = empty ? content : close + 2 + prefix->len + std::strlen(item_end_name);
  }
}

// What streaming the shared strings needs across an unwind guard.
struct strings_load {
  xlsx_package *package;
  part_stream *stream;
  strings_scan *scan;
};

void stream_shared_strings(void *data) {
  strings_load *load = static_cast<strings_load *>(data);
  part_stream *stream = load->stream;
  strings_scan *scan = load->scan;
  carry_buffer carry = {nullptr, 0, 0};
  for (;;) {
    chunk_slot *slot = next_chunk(stream);
    if (slot == nullptr) break;
    if (slot->failed) {
      release_chunk(stream);
      break;
    }
    const int last = slot->last;
    uint64_t length;
    const char *start = join_carry(&carry, slot, stream->headroom, item_markup_limit, &length);
    const char *end = start + length;
    if (!scan->have_prefix) {
      if (is_utf16_xml(start, static_cast<int64_t>(length))) {
        scan->utf16 = 1;
        release_chunk(stream);
        break;
      }
      // The table's element prefix, from the sst element, once its tag is
      // in view (a prefix has at most 255 bytes); its size from
      // "uniqueCount".
      const char *name = find_element_prefix(start, end, "sst", &scan->prefix);
      if (name == nullptr && !last && length < 512) {
        keep_carry(&carry, start, start, end, item_markup_limit);
        release_chunk(stream);
        continue;
      }
      scan->have_prefix = 1;
      const int32_t capacity = shared_string_capacity(start, end, &scan->prefix, stream->expected_size);
      scan->table = string_table{static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity))),
                                 static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(capacity))), 0, capacity};
    }
    const char *keep = scan->done ? end : scan_items(scan, start, end, &load->package->model->na);
    release_chunk(stream);
    if (last || scan->done || scan->oversized || scan->full) break;
    keep_carry(&carry, start, keep, end, item_markup_limit);
  }
}

// Every string item in part order, streamed from the part so that no more
// of its markup than one item is held: each item's decoded text (runs
// joined, phonetic readings left out), and whether, trimmed, it is an NA
// text. Comments, CDATA sections and processing instructions are passed
// over as XML means them. Returns the stream's state, or the reason the
// load stopped (strings_outcome).
int32_t load_shared_strings(xlsx_package *package, const char *name) {
  package->model->shared_strings = nullptr;
  package->model->shared_string_na = nullptr;
  package->model->shared_string_count = 0;
  strings_scan *scan = static_cast<strings_scan *>(arena_alloc(sizeof(strings_scan)));
  std::memset(scan, 0, sizeof *scan);
  scan->hook = package->item_hook;
  part_stream *stream = static_cast<part_stream *>(arena_alloc(sizeof(part_stream)));
  const int opened = open_part_stream(package, name, stream);
  if (opened == 0) return strings_absent;
  if (opened != 1) return strings_damaged;
  strings_load load = {package, stream, scan};
  host_guard(stream_shared_strings, &load, part_stream_cleanup, stream);
  // What follows the table is only read for the part's size and CRC-32.
  if (scan->done && !scan->oversized && !scan->full) drain_part_stream(stream);
  const int32_t state = stream->state;
  close_part_stream(stream);
  package->model->shared_strings = scan->table.strings;
  package->model->shared_string_na = scan->table.na;
  package->model->shared_string_count = scan->table.count;
  if (scan->utf16) return strings_utf16;
  if (scan->oversized) return strings_oversized_item;
  if (scan->full) return strings_beyond_memory;
  if (state == stream_crc_mismatch) return strings_crc_mismatch;
  return state == stream_complete ? strings_read : strings_damaged;
}

void load_workbook_metadata(xlsx_package *package) {
  const int32_t strings = load_shared_strings(package, package->shared_strings_path);
  part_buffer styles = {nullptr, 0};
  int styles_found = 0;
  if (strings == strings_damaged || strings == strings_crc_mismatch) {
    package->failed_metadata_part = package->shared_strings_path;
    package->failed_metadata_result = strings == strings_crc_mismatch ? extract_crc_mismatch : extract_damaged;
  } else {
    styles_found = extract_markup_part(package, package->styles_path, &styles);
    if (styles_found < 0) {
      package->failed_metadata_part = package->styles_path;
      package->failed_metadata_result = styles_found;
    }
  }
  package->shared_strings_outcome = strings;
  if (strings == strings_utf16) package->utf16_part = package->shared_strings_path;
  if (styles_found == 1 && is_utf16_xml(styles.bytes, styles.length)) package->utf16_part = package->styles_path;
  read_date1904(package);
  load_date_styles(package, styles_found == 1 ? &styles : nullptr);
}

}  // namespace
