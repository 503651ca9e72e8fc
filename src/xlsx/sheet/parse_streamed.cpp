#include "xlsx/sheet/parse_streamed.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "xlsx/sheet/merged_cells.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// Whether a start tag "<row" (with the part's prefix) begins at lt.
inline bool is_row_tag(const char *lt, const char *end, const tag_prefix *prefix) {
  const char *n = after_prefix(lt + 1, end, prefix);
  return n != nullptr && end - n >= 4 && std::memcmp(n, "row", 3) == 0 && in_class(tag_boundary_class, n[3]);
}

// Where the row whose tag starts at row ends in [row, end): just after its
// end tag, or at the next row tag where a writer left the end tag out,
// passing over comments, CDATA sections and processing instructions. Null
// when its end is not in view; *resume is then where a later search may
// start again (outside any construct).
const char *row_end_in_view(const char *row, const char *from, const char *end, const sheet_tags *tags,
                            const char **resume) {
  const tag_prefix *prefix = &tags->prefix;
  // An empty row ("<row r="9" ht="20"/>") ends with its own tag.
  const char *tag_end = static_cast<const char *>(std::memchr(row, '>', static_cast<size_t>(end - row)));
  if (tag_end != nullptr && tag_end[-1] == '/') return tag_end + 1;
  const char *p = from > row ? from : row + 1;
  for (;;) {
    const char *lt;
    const int step = next_markup_tag(p, end, prefix->len + 12, &lt);
    if (step != step_tag) {
      *resume = step == step_end ? (p < end ? p : end) : lt;
      return nullptr;
    }
    if (lt[1] == '/') {
      const char *n = after_prefix(lt + 2, end, prefix);
      if (n != nullptr && end - n >= 4 && std::memcmp(n, "row>", 4) == 0) return n + 4;
    } else if (is_row_tag(lt, end, prefix)) {
      return lt;
    }
    p = lt + 1;
  }
}

// The last row tag in [p, end) outside comments, CDATA sections and
// processing instructions, found walking forward: the careful cut, for
// parts where such a construct hides a row tag. Null when none is in view.
const char *last_real_row_tag(const char *p, const char *end, const sheet_tags *tags) {
  const char *last = nullptr;
  for (;;) {
    const char *lt;
    if (next_markup_tag(p, end, tags->prefix.len + 12, &lt) != step_tag) return last;
    if (is_row_tag(lt, end, &tags->prefix)) last = lt;
    p = lt + 1;
  }
}

// How a range of rows ended.
enum rows_outcome {
  rows_done = 1,               // at the range's end
  rows_sheet_data_closed = 0,  // at the end of sheetData: nothing after it is read
  rows_failed = -1,            // the range cannot be parsed on its own
  rows_over_limit = -2,        // a row number beyond the format's limit
  rows_open_construct = -3,    // inside a comment, CDATA section or processing instruction between rows
};

// Parses [from, to). A range that ends where a scan found a row's end tag
// (whole_row) must end as the parser reads that row too: a parser that ran
// out inside it read the row's markup otherwise (malformed markup it
// resolves differently), and the range is refused.
int parse_rows(sheet_parser *ps, const char *from, const char *to, int chunked, bool whole_row = false) {
  ps->start = from;
  ps->end = to;
  ps->chunked = chunked;
  ps->open_construct = nullptr;
  ps->sheet_data_closed = nullptr;
  ps->ran_out_in_row = 0;
  parse_sheet_range(ps);
  if (ps->failed || (whole_row && ps->ran_out_in_row)) return rows_failed;
  if (ps->over_limit_row != 0) return rows_over_limit;
  if (ps->sheet_data_closed != nullptr) return rows_sheet_data_closed;
  if (ps->open_construct != nullptr) return rows_open_construct;
  return rows_done;
}

// Between rows, with no row tag in [p, end): passes over white space and
// constructs. Returns 1 at the end of sheetData (*resume is its end tag);
// else *open is a construct that [p, end) leaves open, or null, and
// *resume where the next chunk's search starts (a tag that the chunk's end
// may have cut, or the end).
int pass_between_rows(const char *p, const char *end, const sheet_tags *tags, const char **open, const char **resume) {
  const tag_prefix *prefix = &tags->prefix;
  *open = nullptr;
  for (;;) {
    const char *lt;
    const int step = next_markup_tag(p, end, prefix->len + 12, &lt);
    if (step != step_tag) {
      *resume = step == step_end ? end : lt;
      if (step == step_open) *open = lt;
      return 0;
    }
    if (lt[1] == '/') {
      const char *n = after_prefix(lt + 2, end, prefix);
      if (n != nullptr && end - n >= 10 && std::memcmp(n, "sheetData", 9) == 0 && in_class(tag_boundary_class, n[9])) {
        *resume = lt;
        return 1;
      }
    }
    p = lt + 1;
  }
}

// The number of the row whose tag starts at row, for messages: its "r", or
// the one after the last row read.
int64_t row_number_at(const char *row, const char *end, const sheet_parser *ps) {
  xml_attribute attribute;
  for (const char *q = row + ps->tags->row.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (attribute.name.len == 1 && attribute.name.ptr[0] == 'r') {
      const int32_t number = parse_index(attribute.value.ptr, attribute.value.len);
      if (number > 0) return number;
    }
  }
  return ps->previous_row + 2;
}

// What a streamed parse keeps from one chunk to the next.
enum stream_phase { phase_before_rows = 0, phase_rows = 1, phase_after_rows = 2 };

// What the part's first bytes showed, for its form when it turns out to
// hold no sheetData: its first byte other than white space (no markup, or
// UTF-16), then its root element (a chartsheet or dialog sheet holds no
// cells by design).
struct part_start {
  int32_t seen;     // 1 once a byte other than white space was seen
  int32_t form;     // the part_form known so far
};

void note_first_bytes(part_start *start, const char *p, const char *end) {
  if (start->seen) return;
  if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF)
    p += 3;
  if (is_utf16_xml(p, end - p)) {
    start->seen = 1;
    start->form = form_utf16;
    return;
  }
  while (p < end && in_class(white_space_class, *p)) p++;
  if (p == end) return;
  start->seen = 1;
  start->form = *p == '<' ? form_no_sheet_data : form_not_xml;
}


// Parses the part chunk by chunk as the stream delivers it, holding no more
// than one row's markup (and a few bytes of what may be a tag cut by a
// chunk's end) from one chunk to the next:
// - before the sheetData element, everything but a construct that a chunk
//   leaves open (whose end is then looked for) is passed over;
// - each chunk's rows are parsed up to its last row tag (the cut); the row
//   there is parsed too when its end is in view, and the bytes after it
//   (white space, or the end of sheetData) are passed over; else the row is
//   carried to the next chunk, up to row_markup_limit;
// - after the end of sheetData, the chunks are read to the end, for the
//   part's size and CRC-32 (and its merged areas, where they are kept).
// A comment, CDATA section or processing instruction between rows may hide
// a row tag, so a parse that stops at one goes on after its end. A careful
// parse looks for the cut walking forward over such constructs instead of
// back from the chunk's end; the fast one fails (returns 0) where a
// construct inside a row hides the cut, and the part is parsed again
// carefully. Returns 1 when the sheet was parsed (or the part turned out
// damaged: the source says), 0 when it must be parsed again carefully (or,
// after a careful parse, whole).
int parse_streamed(const chunk_source *source, column_list *list, const sheet_window *window, sheet_tags *tags,
                   const xlsx_package *package, uint8_t *used, int careful) {
  carry_buffer carry = {nullptr, 0, 0};
  sheet_parser ps;
  int phase = phase_before_rows;
  part_start start_bytes = {0, form_empty};
  bool root_known = false;
  int32_t pending = construct_none;  // a construct that the bytes so far left open
  bool in_row = false;               // the carried bytes start with a row whose end is not yet in view
  uint64_t searched = 0;             // carried bytes of that row already searched for its end
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) return 1;
    const int last = slot->last;
    if (slot->failed) {
      source->release(source->data);
      return 1;
    }
    if (phase == phase_after_rows && ps.merged_areas) {
      uint64_t length;
      const char *start = join_carry(&carry, slot, source->headroom, row_markup_limit, &length);
      const char *keep = scan_merged_chunk(&ps.writer, start, start + length, last);
      if (!last) keep_carry(&carry, start, keep, start + length, row_markup_limit);
      source->release(source->data);
      if (last) break;
      continue;
    }
    if (phase == phase_after_rows) {
      source->release(source->data);
      if (last) break;
      continue;
    }
    uint64_t length;
    const char *start = join_carry(&carry, slot, source->headroom, row_markup_limit, &length);
    const char *end = start + length;
    const char *p = start;
    const char *keep = end;  // what the next chunk needs from this one starts here
    note_first_bytes(&start_bytes, p, end);

    for (;;) {
      if (pending != construct_none) {
        const char *terminator = construct_terminator(pending);
        const char *close = find_substring(p, end, terminator);
        if (close == nullptr) {
          // Only a terminator cut by the chunk's end matters of the rest.
          const int64_t tail = static_cast<int64_t>(std::strlen(terminator)) - 1;
          keep = end - p > tail ? end - tail : p;
          break;
        }
        p = close + std::strlen(terminator);
        pending = construct_none;
      }
      if (phase == phase_before_rows) {
        const char *open;
        const char *resume;
        text_span root;
        const char *name = find_sheet_data(p, end, tags, &open, &resume, &root, window->hidden);
        if (!root_known && start_bytes.seen && root.len > 0) {
          root_known = true;
          if (span_is(root, "chartsheet") || span_is(root, "dialogsheet")) start_bytes.form = form_no_cells;
        }
        if (name == nullptr) {
          if (open != nullptr) {
            pending = construct_at(open, end);
            p = open + construct_opening(pending);
            continue;
          }
          keep = resume;
          break;
        }
        // The rows start after the sheetData start tag's ">", as in a parse
        // of the whole part: a tag that the chunk's end cuts is carried,
        // from its "<", until its end is in view; one longer than a row may
        // be sends the read to the whole part.
        if (!last && std::memchr(name + 9, '>', static_cast<size_t>(end - (name + 9))) == nullptr) {
          keep = name - 1 - tags->prefix.len;
          if (static_cast<uint64_t>(end - keep) > row_markup_limit) {
            source->release(source->data);
            return 0;
          }
          break;
        }
        int empty;
        const char *rows = end_of_tag(name + 9, end, &empty);
        tags->form = form_sheet_data;
        init_parser(&ps, start, end, tags, list, window, package, used);
        ps.writer.copy_texts = 1;
        p = rows;
        phase = empty ? phase_after_rows : phase_rows;
        if (phase == phase_after_rows) break;
      }
      // Rows: those before the cut (the last row tag in view) are whole.
      const char *cut;
      if (last) {
        cut = end;
      } else if (careful) {
        cut = last_real_row_tag(p, end, tags);
        if (cut == nullptr && in_row) cut = p;
      } else {
        const uint64_t overlap = static_cast<uint64_t>(tags->row.len);
        cut = last_row_tag(in_row && searched > overlap ? p + (searched - overlap) : p, end, &tags->row);
        if (cut == nullptr && in_row) cut = p;
        // Between rows there is only white space (and the constructs
        // passed over above), so a cut after anything but a tag's end
        // lies inside a row, hidden by markup the fast search cannot see.
        if (cut != nullptr && cut > p) {
          const char *q = cut;
          while (q > p && in_class(white_space_class, q[-1])) q--;
          if (q > p && q[-1] != '>') {
            source->release(source->data);
            return 0;
          }
        }
      }
      const bool same_row = in_row && cut == p;
      if (cut != nullptr && cut > p) {
        // A careful cut comes from a scan whose reading of malformed
        // markup may differ from the parser's; where the parser runs out
        // inside a row, the part is parsed whole instead.
        const int outcome = parse_rows(&ps, p, cut, !last, careful && !last);
        if (outcome == rows_failed) {
          source->release(source->data);
          return 0;
        }
        if (outcome == rows_over_limit) {
          list->over_limit_row = ps.over_limit_row;
          merge_parser(list, &ps, used, package->model->shared_string_count);
          source->release(source->data);
          return 1;
        }
        if (outcome == rows_sheet_data_closed) {
          // A range to the part's end read the merged areas after it.
          if (!last && ps.merged_areas) keep = scan_merged_chunk(&ps.writer, ps.sheet_data_closed, end, 0);
          phase = phase_after_rows;
          break;
        }
        in_row = false;
        if (outcome == rows_open_construct) {
          pending = construct_at(ps.open_construct, end);
          p = ps.open_construct + construct_opening(pending);
          continue;
        }
        p = cut;
      }
      if (last) break;
      if (cut == nullptr) {
        // No row tag in view: white space, or the end of sheetData.
        const char *open;
        const char *resume;
        if (pass_between_rows(p, end, tags, &open, &resume)) {
          if (ps.merged_areas) keep = scan_merged_chunk(&ps.writer, resume, end, 0);
          phase = phase_after_rows;
          break;
        }
        if (open != nullptr) {
          pending = construct_at(open, end);
          p = open + construct_opening(pending);
          continue;
        }
        keep = resume;
        in_row = false;
        break;
      }
      // The row at the cut: parsed now when its end is in view, else carried.
      const char *resume;
      const char *row_end = row_end_in_view(p, same_row ? p + searched : p, end, tags, &resume);
      if (row_end == nullptr) {
        keep = p;
        in_row = true;
        searched = static_cast<uint64_t>(resume - p);
        if (static_cast<uint64_t>(end - p) > row_markup_limit) {
          list->oversized_row = row_number_at(p, end, &ps);
          merge_parser(list, &ps, used, package->model->shared_string_count);
          source->release(source->data);
          return 1;
        }
        break;
      }
      const int outcome = parse_rows(&ps, p, row_end, 1, true);
      if (outcome == rows_failed) {
        source->release(source->data);
        return 0;
      }
      if (outcome == rows_over_limit) {
        list->over_limit_row = ps.over_limit_row;
        merge_parser(list, &ps, used, package->model->shared_string_count);
        source->release(source->data);
        return 1;
      }
      p = row_end;
      in_row = false;
      searched = 0;
    }

    if (last) {
      if (phase != phase_before_rows)
        list->truncated_row = truncated_row(&ps, phase == phase_after_rows);
      source->release(source->data);
      break;
    }
    keep_carry(&carry, start, keep, end, row_markup_limit);
    source->release(source->data);
  }
  if (phase == phase_before_rows) {
    tags->form = start_bytes.form;
    return 1;
  }
  merge_parser(list, &ps, used, package->model->shared_string_count);
  return 1;
}

}  // namespace
