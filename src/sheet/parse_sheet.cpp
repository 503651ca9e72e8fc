#include "sheet/parse_sheet.h"

#include <cstring>

#define R_NO_REMAP
#include <Rinternals.h>

#include "markup/scan.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "package/part_stream.h"
#include "sheet/sheet_parser.h"

namespace {

void reset_column_list(column_list *list, const tag_prefix *prefix) {
  std::memset(list, 0, sizeof *list);
  list->min_row = no_min_row;
  list->max_row = -1;
  list->prefix = *prefix;
}

void init_parser(sheet_parser *ps, const char *start, const char *end, const sheet_tags *tags, column_list *list,
                 const sheet_window *window, const xlsx_package *package, uint8_t *used) {
  std::memset(ps, 0, sizeof *ps);
  ps->start = start;
  ps->end = end;
  ps->tags = tags;
  ps->prefix = &tags->prefix;
  ps->columns = list;
  ps->date_styles = package->date_styles;
  ps->date_style_count = package->date_style_count;
  ps->shared_string_na = package->shared_string_na;
  ps->shared_string_count = package->shared_string_count;
  ps->na = &package->na;
  ps->shared_string_used = used;
  ps->counts = static_cast<cell_counts *>(arena_alloc(sizeof(cell_counts) * max_columns));
  std::memset(ps->counts, 0, sizeof(cell_counts) * max_columns);
  ps->min_row = no_min_row;
  ps->max_row = -1;
  ps->previous_row = -1;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
}

// Adds a finished parser's counters, rows and shared-string marks to the sheet.
void merge_parser(column_list *list, const sheet_parser *ps, uint8_t *used, int32_t used_count) {
  for (int32_t c = 0; c < list->count; c++) {
    cell_counts &to = list->stores[c].counts;
    const cell_counts &from = ps->counts[c];
    to.numbers += from.numbers;
    to.dates += from.dates;
    to.booleans += from.booleans;
    to.texts += from.texts;
    to.cells += from.cells;
  }
  if (ps->min_row < list->min_row) list->min_row = ps->min_row;
  if (ps->max_row > list->max_row) list->max_row = ps->max_row;
  list->missing_strings += ps->missing_strings;
  if (used != nullptr && ps->shared_string_used != used) {
    for (int32_t i = 0; i < used_count; i++) used[i] |= ps->shared_string_used[i];
  }
}

const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row);

// A part cut off between rows lacks the end of its sheetData after its last
// row: the rows after the last one read may be lost. Returns the row at
// which the part ends, or 0 when it is complete; [start, end) holds the
// part from (at least) its last row tag on.
int32_t truncated_row(const char *start, const char *end, const sheet_tags *tags, const sheet_parser *ps) {
  if (ps->truncated_row != 0) return ps->truncated_row;
  if (ps->last_row_number == 0) return 0;
  const char *last_row = last_row_tag(start, end, &tags->row);
  if (find_last_substring(last_row != nullptr ? last_row : start, end, tags->sheet_data_end.text) != nullptr)
    return 0;
  return ps->last_row_number;
}

// The whole part in one range: the way back when a streamed parse cannot
// go on (a cut inside a row).
void parse_whole_part(part_buffer part, column_list *list, const sheet_window *window, const sheet_tags *tags,
                      const xlsx_package *package, uint8_t *used) {
  sheet_parser ps;
  init_parser(&ps, part.bytes, part.bytes + part.length, tags, list, window, package, used);
  parse_sheet_range(&ps);
  list->over_limit_row = ps.over_limit_row;
  merge_parser(list, &ps, used, package->shared_string_count);
  // A row beyond the limit ends the read with an error; what comes after it
  // is never looked at.
  if (ps.over_limit_row == 0) list->truncated_row = truncated_row(part.bytes, part.bytes + part.length, tags, &ps);
}

// The start of the last row tag in [from, end) whose end is in view, or
// null. Bytes before from were searched before.
const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row) {
  const char *p = end;
  while (p > from) {
    const char *lt = static_cast<const char *>(memrchr(from, '<', static_cast<size_t>(p - from)));
    if (lt == nullptr) return nullptr;
    const char *after = lt + row->len;
    if (after < end && std::memcmp(lt, row->text, static_cast<size_t>(row->len)) == 0 &&
        in_class(tag_boundary_class, *after))
      return lt;
    p = lt;
  }
  return nullptr;
}

// What a streamed parse carries from one chunk to the next: the bytes from
// the last cut on (a row not yet complete), in arena memory.
struct carry_buffer {
  char *bytes;
  uint64_t length;
  uint64_t capacity;
};

void carry_reserve(carry_buffer *carry, uint64_t n) {
  if (n <= carry->capacity) return;
  uint64_t capacity = carry->capacity > 0 ? carry->capacity : 1 << 16;
  while (capacity < n) capacity *= 2;
  char *bytes = static_cast<char *>(arena_alloc(capacity));
  if (carry->length > 0) std::memcpy(bytes, carry->bytes, carry->length);
  carry->bytes = bytes;
  carry->capacity = capacity;
}

// Parses the part chunk by chunk as the stream delivers it. Each chunk is
// parsed up to its last row tag (the cut); the bytes from the cut on are
// carried to the front of the next chunk. Returns 1 when the sheet was
// parsed (or the part turned out damaged: the source says), 0 when
// a chunk could not be parsed on its own and the part must be read whole.
int parse_streamed(const chunk_source *source, column_list *list, const sheet_window *window, sheet_tags *tags,
                   const xlsx_package *package, uint8_t *used) {
  carry_buffer carry = {nullptr, 0, 0};
  sheet_parser ps;
  int have_tags = 0;
  uint64_t searched = 0;  // carried bytes already searched for a row tag
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) return 1;
    const int last = slot->last;
    if (slot->failed) {
      source->release(source->data);
      return 1;
    }
    // The chunk behind the carried bytes: in the room before the chunk's
    // data while they fit, else appended to the carry.
    char *data = slot->bytes + source->headroom;
    char *start;
    if (carry.length <= source->headroom) {
      start = data - carry.length;
      if (carry.length > 0) std::memcpy(start, carry.bytes, carry.length);
    } else {
      carry_reserve(&carry, carry.length + slot->length + 1);
      std::memcpy(carry.bytes + carry.length, data, slot->length);
      carry.bytes[carry.length + slot->length] = '\0';
      start = carry.bytes;
    }
    const uint64_t length = carry.length + slot->length;
    char *end = start + length;

    // The element prefix is read from the sheetData tag, so parsing waits
    // until that tag and the byte after its name are in view (or the part
    // has none).
    if (!have_tags) {
      const char *name = make_sheet_tags(start, static_cast<int64_t>(length), tags);
      if (last || (name != nullptr && name + 9 < end)) {
        list->prefix = tags->prefix;
        init_parser(&ps, start, end, tags, list, window, package, used);
        ps.copy_texts = 1;
        have_tags = 1;
        searched = 0;
      }
    }
    const char *cut = nullptr;
    if (have_tags) {
      if (last) {
        cut = end;
      } else {
        const uint64_t overlap = static_cast<uint64_t>(tags->row.len);
        const uint64_t from = searched > overlap ? searched - overlap : 0;
        cut = last_row_tag(start + (from > 0 ? from : 1), end, &tags->row);
      }
    }
    // Between rows there is only white space: a cut after anything but a
    // tag's end lies inside a row, where lookahead past it would be needed.
    if (cut != nullptr && !last) {
      const char *q = cut;
      while (q > start && in_class(white_space_class, q[-1])) q--;
      if (q > start && q[-1] != '>') {
        source->release(source->data);
        return 0;
      }
    }
    if (cut != nullptr) {
      ps.start = start;
      ps.end = cut;
      ps.chunked = !last;
      parse_sheet_range(&ps);
      if (ps.failed) {
        source->release(source->data);
        return 0;
      }
      if (ps.over_limit_row != 0 || last) {
        if (last && ps.over_limit_row == 0) list->truncated_row = truncated_row(start, end, tags, &ps);
        list->over_limit_row = ps.over_limit_row;
        merge_parser(list, &ps, used, package->shared_string_count);
        source->release(source->data);
        return 1;
      }
    }
    // Carry what the parse left: from the cut on, or all of it.
    const char *keep = cut != nullptr ? cut : start;
    const uint64_t kept = static_cast<uint64_t>(end - keep);
    if (start == carry.bytes) {
      std::memmove(carry.bytes, keep, kept);
    } else {
      carry_reserve(&carry, kept + 1);
      std::memcpy(carry.bytes, keep, kept);
    }
    carry.length = kept;
    searched = cut != nullptr ? 0 : kept;
    source->release(source->data);
  }
}

// Parses a worksheet part into the sheet's stores, streamed; a part that a
// streamed parse cannot cut is read again whole. Returns the stream's
// state: stream_complete, or the damage that stops the read.
int32_t parse_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    const sheet_window *window, uint8_t *used) {
  sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
  tag_prefix none;
  none.len = 0;
  none.bytes[0] = '\0';
  reset_column_list(list, &none);
  const chunk_source source = part_stream_source(stream);
  if (parse_streamed(&source, list, window, tags, package, used)) {
    if (list->over_limit_row != 0) drain_part_stream(stream);
    return stream->state;
  }
  drain_part_stream(stream);
  const int32_t state = stream->state;
  close_part_stream(stream);
  if (state != stream_complete) return state;
  reset_column_list(list, &none);
  if (used != nullptr) std::memset(used, 0, static_cast<size_t>(package->shared_string_count));
  part_buffer part = {nullptr, 0};
  if (extract_part(package, part_name, &part) != 1) return stream_damaged;
  make_sheet_tags(part.bytes, part.length, tags);
  list->prefix = tags->prefix;
  parse_whole_part(part, list, window, tags, package, used);
  return stream_complete;
}

}  // namespace
