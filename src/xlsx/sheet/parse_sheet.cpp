#include "xlsx/sheet/parse_sheet.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// The prefix of a part whose elements carry none (or before it is known).
const tag_prefix no_prefix = {};

void reset_column_list(column_list *list, const tag_prefix *prefix, memory_pool *pool) {
  std::memset(list, 0, sizeof *list);
  list->pool = pool;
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
  ps->date_styles = package->model->date_styles;
  ps->date_style_count = package->model->date_style_count;
  ps->shared_string_na = package->model->shared_string_na;
  ps->shared_string_count = package->model->shared_string_count;
  ps->na = &package->model->na;
  ps->shared_string_used = used;
  ps->counts = static_cast<cell_counts *>(arena_alloc(sizeof(cell_counts) * max_columns));
  std::memset(ps->counts, 0, sizeof(cell_counts) * max_columns);
  ps->min_row = no_min_row;
  ps->max_row = -1;
  ps->previous_row = -1;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->cursor = pool_cursor{list->pool, nullptr, 0};
  ps->on_calling_thread = 1;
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
  list->cells_past_last_column += ps->cells_past_last_column;
  if (used != nullptr && ps->shared_string_used != used) {
    for (int32_t i = 0; i < used_count; i++) used[i] |= ps->shared_string_used[i];
  }
}

const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row);
const char *find_sheet_data(const char *p, const char *end, sheet_tags *tags, const char **open, const char **resume,
                            text_span *first_element);

// A part cut off after its rows lacks the end of its sheetData (outside
// any comment or CDATA section): the rows after the last one read may be
// lost. Returns the row at which the part ends, or 0 when it is complete,
// from what the parse of its last bytes saw: a row it ended inside, the
// end of sheetData (closed), the last row tag read.
int32_t truncated_row(const sheet_parser *ps, bool closed) {
  if (ps->truncated_row != 0) return ps->truncated_row;
  return closed ? 0 : ps->last_row_number;
}

// The whole part in one range: the way back when a streamed parse cannot
// go on (a cut inside a row).
void parse_whole_part(part_buffer part, column_list *list, const sheet_window *window, sheet_tags *tags,
                      const xlsx_package *package, uint8_t *used) {
  // Cells are read inside the sheetData element only, as in a streamed parse.
  const char *end = part.bytes + part.length;
  const char *open;
  const char *resume;
  text_span root;
  const char *name = find_sheet_data(part.bytes, end, tags, &open, &resume, &root);
  if (name == nullptr) {
    // No cells, and no prefix to read them with, as a streamed parse has it.
    make_sheet_tags(part.bytes, 0, tags);
    list->prefix = tags->prefix;
    return;
  }
  list->prefix = tags->prefix;
  int empty;
  const char *rows = end_of_tag(name + 9, end, &empty);
  if (empty) return;
  sheet_parser ps;
  init_parser(&ps, rows, end, tags, list, window, package, used);
  parse_sheet_range(&ps);
  list->over_limit_row = ps.over_limit_row;
  merge_parser(list, &ps, used, package->model->shared_string_count);
  // A row beyond the limit ends the read with an error; what comes after it
  // is never looked at.
  if (ps.over_limit_row == 0) list->truncated_row = truncated_row(&ps, ps.sheet_data_closed != nullptr);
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

// The local name of the part's root element: after the XML declaration,
// comments, processing instructions and a document type declaration (XML
// 1.0, 2.8). Empty when the bytes end first.
text_span root_element_name(const char *p, const char *end) {
  while (p < end) {
    const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (lt == nullptr || end - lt < 2) break;
    const char *close = nullptr;
    if (lt[1] == '?') close = find_substring(lt + 2, end, "?>");
    else if (end - lt >= 4 && std::memcmp(lt, "<!--", 4) == 0) close = find_substring(lt + 4, end, "-->");
    else if (lt[1] == '!') close = static_cast<const char *>(std::memchr(lt, '>', static_cast<size_t>(end - lt)));
    else {
      const char *name = lt + 1;
      const char *q = name;
      while (q < end && !in_class(tag_boundary_class, *q)) q++;
      const char *colon = static_cast<const char *>(std::memchr(name, ':', static_cast<size_t>(q - name)));
      if (colon != nullptr) name = colon + 1;
      return text_span{name, static_cast<int32_t>(q - name)};
    }
    if (close == nullptr) break;
    p = close + 1;
  }
  return text_span{end, 0};
}

bool span_is(text_span s, const char *text) {
  const size_t n = std::strlen(text);
  return static_cast<size_t>(s.len) == n && std::memcmp(s.ptr, text, n) == 0;
}

// What the part's first bytes show it to be (part_form), given whether the
// sheetData tag was found in them.
int32_t sheet_part_form(const char *start, const char *end, bool has_sheet_data) {
  if (has_sheet_data) return form_sheet_data;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(start);
  const int64_t n = end - start;
  if (is_utf16_xml(start, n)) return form_utf16;
  const char *p = start;
  if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) p += 3;
  while (p < end && in_class(white_space_class, *p)) p++;
  if (p == end) return form_empty;
  if (*p != '<') return form_not_xml;
  const text_span root = root_element_name(p, end);
  if (span_is(root, "chartsheet") || span_is(root, "dialogsheet")) return form_no_cells;
  return form_no_sheet_data;
}

// Whether [p, p + n) is a namespace prefix and its colon, or nothing.
bool is_prefix(const char *p, int64_t n) {
  if (n == 0) return true;
  if (n < 2 || p[n - 1] != ':') return false;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_')) return false;
  for (int64_t i = 1; i < n - 1; i++) {
    const char c = p[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
      return false;
  }
  return true;
}

// The sheetData start tag in [p, end), passing over comments, CDATA
// sections and processing instructions before it. Returns where its name
// starts (after "<" and any prefix), and makes the sheet's tags with that
// prefix; null when not in view. *open is a construct that [p, end) does
// not close (then *resume is its start), else *resume is where a later
// search may start again.
const char *find_sheet_data(const char *p, const char *end, sheet_tags *tags, const char **open, const char **resume,
                            text_span *first_element) {
  *open = nullptr;
  first_element->len = 0;
  for (;;) {
    const char *lt;
    // A prefix has at most 255 bytes: a tag cut by the end may still be it.
    const int step = next_markup_tag(p, end, 256 + 11, &lt);
    if (step != step_tag) {
      *resume = step == step_end ? end : lt;
      if (step == step_open) *open = lt;
      return nullptr;
    }
    const char *q = lt + 1;
    while (q < end && !in_class(tag_boundary_class, *q) && *q != ':') q++;
    const char *name = q < end && *q == ':' ? q + 1 : lt + 1;
    const int64_t prefix_length = name - (lt + 1);  // with its colon
    if (first_element->len == 0 && lt[1] != '/') {
      const char *name_end = name;
      while (name_end < end && !in_class(tag_boundary_class, *name_end)) name_end++;
      *first_element = text_span{name, static_cast<int32_t>(name_end - name)};
    }
    // The tag's own prefix, where it is one a name can have (a letter or
    // "_", then letters, digits, "_", "-", "."), spells every element of
    // the sheet.
    if (end - name > 9 && std::memcmp(name, "sheetData", 9) == 0 && in_class(tag_boundary_class, name[9]) &&
        is_prefix(lt + 1, prefix_length) && prefix_length < static_cast<int64_t>(sizeof tags->prefix.bytes)) {
      std::memcpy(tags->prefix.bytes, lt + 1, static_cast<size_t>(prefix_length));
      tags->prefix.bytes[prefix_length] = '\0';
      tags->prefix.len = static_cast<int32_t>(prefix_length);
      make_prefixed_tags(tags);
      return name;
    }
    p = lt + 1;
  }
}

// Whether the element prefix can be read from a streamed part's first
// bytes: the sheetData tag and the byte after its name are in view, or the
// part ends here (and has none). Makes the tags either way, and says what
// the part is once it knows.
bool sheet_tags_in_view(const char *start, const char *end, int last, sheet_tags *tags) {
  const char *open;
  const char *resume;
  text_span root;
  const char *name = find_sheet_data(start, end, tags, &open, &resume, &root);
  if (name == nullptr && !last) return false;
  if (name == nullptr) make_sheet_tags(start, 0, tags);
  tags->form = sheet_part_form(start, end, name != nullptr);
  return true;
}

// Where a chunk of a streamed part is cut: at its last row tag at or after
// search (at its end when it is the part's last chunk). Null when no whole
// row is in view yet. Between rows there is only white space, so a cut
// after anything but a tag's end lies inside a row, where parsing would
// need to look past it: *inside_row says so.
const char *cut_chunk(const char *start, const char *search, const char *end, int last, const sheet_tags *tags,
                      bool *inside_row) {
  *inside_row = false;
  if (last) return end;
  const char *cut = last_row_tag(search > start ? search : start + 1, end, &tags->row);
  if (cut == nullptr) return nullptr;
  const char *q = cut;
  while (q > start && in_class(white_space_class, q[-1])) q--;
  *inside_row = q > start && q[-1] != '>';
  return cut;
}

// Empties a sheet's stores and marks for a parse that starts again.
void clear_sheet(column_list *list, memory_pool *pool, uint8_t *used, const xlsx_package *package) {
  if (pool != nullptr) pool_release(pool);
  reset_column_list(list, &no_prefix, pool);
  if (used != nullptr) std::memset(used, 0, static_cast<size_t>(package->model->shared_string_count));
}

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
  rows_done = 0,               // at the range's end
  rows_failed = 1,             // the range cannot be parsed on its own
  rows_over_limit = 2,         // a row number beyond the format's limit
  rows_sheet_data_closed = 3,  // at the end of sheetData: nothing after it is read
  rows_open_construct = 4,     // inside a comment, CDATA section or processing instruction between rows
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
// constructs. Returns 1 at the end of sheetData; else *open is a construct
// that [p, end) leaves open, or null, and *resume where the next chunk's
// search starts (a tag that the chunk's end may have cut, or the end).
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
      if (n != nullptr && end - n >= 10 && std::memcmp(n, "sheetData", 9) == 0 && in_class(tag_boundary_class, n[9]))
        return 1;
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
// - after the end of sheetData, the chunks are only read to the end, for
//   the part's size and CRC-32.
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
        const char *name = find_sheet_data(p, end, tags, &open, &resume, &root);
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
        tags->form = form_sheet_data;
        list->prefix = tags->prefix;
        init_parser(&ps, start, end, tags, list, window, package, used);
        ps.copy_texts = 1;
        int empty;
        p = end_of_tag(name + 9, end, &empty);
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
    list->prefix = tags->prefix;
    return 1;
  }
  merge_parser(list, &ps, used, package->model->shared_string_count);
  return 1;
}

// Reads the part whole and parses it in one range, once the stream has
// shown that its bytes are sound (its size and CRC-32 are checked first).
int32_t parse_whole_part_of(xlsx_package *package, const char *part_name, part_stream *stream,
                            column_list *list, const sheet_window *window, sheet_tags *tags, uint8_t *used) {
  drain_part_stream(stream);
  const int32_t state = stream->state;
  close_part_stream(stream);
  if (state != stream_complete) return state;
  clear_sheet(list, list->pool, used, package);
  part_buffer part = {nullptr, 0};
  if (extract_part(package, part_name, &part) != 1) return stream_damaged;
  const char *sheet_data = make_sheet_tags(part.bytes, part.length, tags);
  tags->form = sheet_part_form(part.bytes, part.bytes + part.length, sheet_data != nullptr);
  list->prefix = tags->prefix;
  parse_whole_part(part, list, window, tags, package, used);
  return stream_complete;
}

// Empties the sheet and opens the part's stream again from its first byte.
bool restart_stream(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    memory_pool *pool, uint8_t *used) {
  close_part_stream(stream);
  clear_sheet(list, pool, used, package);
  return open_part_stream(package, part_name, stream) == 1;
}

// The parallel parse: the part is inflated into windows of whole rows (a
// chunk, with the rows carried over from the chunk before it in front, cut
// at its last row tag), and every window is parsed on whichever thread is
// free, into stores that all the threads share. One thread also inflates:
// it makes the next window whenever a slot is free and parses otherwise.
// Windows that cannot be parsed apart (a window whose first row has no
// number, rows not in increasing order across windows, a row longer than a
// window's carry room, a part whose sheetData starts late) send the sheet
// back to the one-thread streamed parse; a cut inside a row's markup, to a
// parse of the whole part.

// Slots for windows; the carry room in front of each, and so the longest
// row the parallel parse takes.
const int32_t window_slot_count = 6;
const int32_t max_parse_threads = max_threads;
const uint64_t window_carry_room = 1 << 20;

enum window_slot_state { slot_free = 0, slot_filling, slot_ready, slot_parsing };

struct window_slot {
  chunk_slot chunk;    // carry room, the inflated chunk, a NUL
  int32_t state;       // a window_slot_state
  int64_t index;       // the window's number
  const char *start;   // the window: carried rows and the chunk up to its cut
  const char *end;
  int32_t last;        // the part's last window
};

// What a window's parse found, by window number.
struct window_result {
  int64_t min_row;            // row indices of its row tags (-1: none)
  int64_t max_row;
  int32_t first_unnumbered;   // its first row tag has no usable number
  int32_t failed;             // its cut lies inside a row, or the read is ending
  int64_t over_limit_row;     // a row number beyond the limit (-1: beyond INT64_MAX)
  int32_t truncated_row;      // (last window) the row in which the part ends
  int32_t sheet_data_closed;  // the window holds the end of sheetData: windows after it hold no rows
  int32_t last_row_number;    // number of its last row tag, 0 when none
};

// Why a parallel parse gave up.
enum window_outcome { windows_done = 1, windows_whole_part = 0, windows_one_thread = -1 };

struct window_run;

struct window_worker {
  window_run *run;
  sheet_parser ps;      // counters, rows and marks of every window this thread parsed
  int32_t producer;     // 1: this thread also makes the windows
};

struct window_run {
  part_stream *stream;
  sheet_tags *tags;
  window_slot slots[window_slot_count];
  window_result *results;     // one per window
  int64_t result_capacity;
  pthread_mutex_t lock;       // guards everything below (and slot states)
  pthread_cond_t changed;
  int64_t produced;           // windows made
  int64_t parsed;             // windows parsed
  int32_t producing_done;     // the last window is made, or the stream failed
  int32_t give_up;            // a window_outcome other than done, once one is known
  int32_t stop;               // the read is unwinding
  // The producer's own state.
  char *carry;                // bytes from the last cut on (window_carry_room)
  uint64_t carry_length;
  int32_t have_tags;
};

void give_up(window_run *run, int32_t outcome) {
  if (run->give_up == windows_done || outcome == windows_whole_part) run->give_up = outcome;
}

// Makes the next window in a free slot: 1 made, 0 none (the stream failed,
// ended with nothing left, or the parse must give up: run->give_up says).
// Runs on the producer thread without the lock; touches the stream, the
// slot and the producer's own fields only.
int make_window(window_run *run, window_slot *slot, int32_t *outcome) {
  part_stream *stream = run->stream;
  for (;;) {
    const int32_t state = fill_slot(stream, &slot->chunk);
    stream->state = state;
    if (slot->chunk.failed) return 0;
    char *data = slot->chunk.bytes + stream->headroom;
    char *start = data - run->carry_length;
    if (run->carry_length > 0) std::memcpy(start, run->carry, run->carry_length);
    char *end = data + slot->chunk.length;
    const int last = slot->chunk.last;
    if (!run->have_tags) {
      if (!sheet_tags_in_view(start, end, last, run->tags)) {
        *outcome = windows_one_thread;
        return 0;
      }
      run->have_tags = 1;
    }
    bool inside_row;
    const char *cut = cut_chunk(start, start, end, last, run->tags, &inside_row);
    if (inside_row) {
      *outcome = windows_whole_part;
      return 0;
    }
    const char *keep = cut != nullptr ? cut : start;
    const uint64_t kept = static_cast<uint64_t>(end - keep);
    if (kept > window_carry_room) {
      *outcome = windows_one_thread;
      return 0;
    }
    std::memmove(run->carry, keep, kept);
    run->carry_length = kept;
    if (cut == nullptr) continue;  // no whole row yet: all of it waits for the next chunk
    slot->start = start;
    slot->end = cut;
    slot->last = last;
    return 1;
  }
}

void parse_window(window_worker *worker, window_slot *slot, window_result *result) {
  sheet_parser *ps = &worker->ps;
  ps->start = slot->start;
  ps->end = slot->end;
  ps->chunked = !slot->last;
  ps->previous_row = -1;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->range_first_unnumbered = 0;
  ps->failed = 0;
  ps->over_limit_row = 0;
  ps->truncated_row = 0;
  ps->last_row_number = 0;
  ps->open_construct = nullptr;
  ps->sheet_data_closed = nullptr;
  parse_sheet_range(ps);
  result->min_row = ps->range_min_row;
  result->max_row = ps->range_max_row;
  result->first_unnumbered = ps->range_first_unnumbered;
  // A construct left open at the window's end hides the cut: the row tag
  // there was inside it.
  result->failed = ps->failed || (ps->open_construct != nullptr && !slot->last);
  result->sheet_data_closed = ps->sheet_data_closed != nullptr;
  result->over_limit_row = ps->over_limit_row;
  result->truncated_row = ps->truncated_row;
  result->last_row_number = ps->last_row_number;
}

// Waits for a change; on R's thread, looks for an interrupt every few
// milliseconds without the lock held (the check may unwind).
void wait_for_change(window_run *run, const window_worker *worker) {
  timed_wait(&run->changed, &run->lock, 5000000);
  if (worker->ps.on_calling_thread) {
    pthread_mutex_unlock(&run->lock);
    poll_interrupt();
    pthread_mutex_lock(&run->lock);
  }
}

// Every thread's loop: make a window when this is the producer and a slot
// is free, else parse the oldest ready window, else wait; until every
// window made is parsed, or the run gives up.
void run_windows(window_worker *worker) {
  window_run *run = worker->run;
  pthread_mutex_lock(&run->lock);
  for (;;) {
    if (run->stop || run->give_up != windows_done || (!worker->ps.on_calling_thread && cancelled())) break;
    window_slot *free_slot = nullptr;
    window_slot *ready = nullptr;
    for (int32_t i = 0; i < window_slot_count; i++) {
      window_slot *slot = &run->slots[i];
      if (slot->state == slot_free && free_slot == nullptr) free_slot = slot;
      if (slot->state == slot_ready && (ready == nullptr || slot->index < ready->index)) ready = slot;
    }
    if (worker->producer && !run->producing_done && free_slot != nullptr) {
      free_slot->state = slot_filling;
      pthread_mutex_unlock(&run->lock);
      int32_t outcome = windows_done;
      const int made = run->produced < run->result_capacity ? make_window(run, free_slot, &outcome) : 0;
      pthread_mutex_lock(&run->lock);
      if (made) {
        free_slot->index = run->produced++;
        free_slot->state = slot_ready;
        if (free_slot->last) run->producing_done = 1;
      } else {
        free_slot->state = slot_free;
        run->producing_done = 1;
        if (outcome != windows_done) give_up(run, outcome);
        else if (run->stream->state == stream_running) run->stream->state = stream_damaged;
      }
      pthread_cond_broadcast(&run->changed);
      continue;
    }
    if (ready != nullptr) {
      ready->state = slot_parsing;
      window_result *result = &run->results[ready->index];
      pthread_mutex_unlock(&run->lock);
      parse_window(worker, ready, result);
      pthread_mutex_lock(&run->lock);
      ready->state = slot_free;
      run->parsed++;
      if (result->failed) give_up(run, windows_whole_part);
      pthread_cond_broadcast(&run->changed);
      continue;
    }
    if (run->producing_done && run->parsed == run->produced) break;
    wait_for_change(run, worker);
  }
  pthread_cond_broadcast(&run->changed);
  pthread_mutex_unlock(&run->lock);
}

void *window_thread(void *data) {
  run_windows(static_cast<window_worker *>(data));
  return nullptr;
}

// The team of a parse in windows, and what the guard around it must stop
// and join.
struct window_threads {
  window_run *run;
  window_worker *team;
  int32_t worker_total;
  pthread_t *handles;
  int32_t count;  // threads running (the cleanup joins them and sets it to 0)
  int32_t started;  // 1 when any thread started
};

// Starts the other workers, then takes the calling thread's share. The
// threads start inside the guard, so that whatever unwinds the call after
// the first of them starts passes through the cleanup that joins them.
// Where none starts, the calling thread does not parse in windows alone.
void run_window_team(void *data) {
  window_threads *threads = static_cast<window_threads *>(data);
  for (int32_t w = 1; w < threads->worker_total; w++) {
    if (pthread_create(&threads->handles[threads->count], nullptr, window_thread, &threads->team[w]) != 0) break;
    threads->count++;
  }
  threads->started = threads->count > 0;
  if (threads->started) run_windows(&threads->team[0]);
}

void join_window_threads(void *data, bool jump) {
  window_threads *threads = static_cast<window_threads *>(data);
  if (jump) {
    pthread_mutex_lock(&threads->run->lock);
    threads->run->stop = 1;
    pthread_cond_broadcast(&threads->run->changed);
    pthread_mutex_unlock(&threads->run->lock);
  }
  for (int32_t i = 0; i < threads->count; i++) pthread_join(threads->handles[i], nullptr);
  threads->count = 0;
}

int32_t parse_in_windows(part_stream *stream, column_list *list, const sheet_window *window, sheet_tags *tags,
                         const xlsx_package *package, uint8_t *used, int workers) {
  window_run *run = static_cast<window_run *>(arena_alloc(sizeof(window_run)));
  std::memset(run, 0, sizeof *run);
  run->stream = stream;
  run->tags = tags;
  stream->headroom = window_carry_room;  // the stream's chunks go to the window slots, behind their carry room
  run->carry = static_cast<char *>(arena_alloc(window_carry_room));
  // A part yields at most its claimed size in chunks (more is damage).
  run->result_capacity = static_cast<int64_t>(stream->expected_size / stream->chunk_size) + 3;
  run->results = static_cast<window_result *>(arena_alloc(sizeof(window_result) * static_cast<uint64_t>(run->result_capacity)));
  std::memset(run->results, 0, sizeof(window_result) * static_cast<uint64_t>(run->result_capacity));
  run->give_up = windows_done;
  for (int32_t i = 0; i < window_slot_count; i++)
    run->slots[i].chunk.bytes = static_cast<char *>(arena_alloc(window_carry_room + stream->chunk_size + 1));
  if (pthread_mutex_init(&run->lock, nullptr) != 0) return windows_one_thread;
  if (pthread_cond_init(&run->changed, nullptr) != 0) {
    pthread_mutex_destroy(&run->lock);
    return windows_one_thread;
  }

  // Every store a cell may reach exists before any thread starts, so the
  // list never grows while they run; its count is set from the cells after.
  grow_column_list(list, max_columns - 1);
  const int32_t worker_total = workers < max_parse_threads ? workers : max_parse_threads;
  window_worker *team = static_cast<window_worker *>(arena_alloc(sizeof(window_worker) * static_cast<uint64_t>(worker_total)));
  for (int32_t w = 0; w < worker_total; w++) {
    uint8_t *own_used = used;
    if (w > 0 && used != nullptr) {
      own_used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(package->model->shared_string_count)));
      std::memset(own_used, 0, static_cast<size_t>(package->model->shared_string_count));
    }
    team[w].run = run;
    init_parser(&team[w].ps, nullptr, nullptr, tags, list, window, package, own_used);
    team[w].ps.copy_texts = 1;
    team[w].ps.on_calling_thread = w == 0;
    team[w].producer = w == 1;
  }

  pthread_t handles[max_parse_threads];
  window_threads threads = {run, team, worker_total, handles, 0, 0};
  host_guard(run_window_team, &threads, join_window_threads, &threads);
  pthread_cond_destroy(&run->changed);
  pthread_mutex_destroy(&run->lock);
  if (!threads.started) return windows_one_thread;
  if (run->give_up != windows_done) return run->give_up;
  if (stream->state != stream_complete) return windows_done;  // the caller reports the damage
  list->prefix = tags->prefix;

  // Windows in order: a number beyond the limit ends the read at the first
  // one; otherwise rows must rise from window to window, and a window may
  // not start with a row whose number follows from the window before.
  // Rows after the end of sheetData are no cells; a window that read some
  // (a part that goes on with rows after it) is read again on one thread,
  // which stops there.
  int64_t highest = -1;
  bool closed = false;
  int32_t last_row_number = 0;
  for (int64_t k = 0; k < run->produced; k++) {
    const window_result &result = run->results[k];
    if (closed && result.min_row >= 0) return windows_one_thread;
    if (result.over_limit_row != 0) {
      list->over_limit_row = result.over_limit_row;
      break;
    }
    closed = closed || result.sheet_data_closed;
    if (result.last_row_number != 0) last_row_number = result.last_row_number;
    if (result.min_row < 0) continue;
    if (k > 0 && (result.first_unnumbered || result.min_row <= highest)) return windows_one_thread;
    highest = result.max_row;
  }
  // As truncated_row() has it, over the windows in order: the last one
  // ended inside a row, or sheetData never ended after the last row.
  if (list->over_limit_row == 0 && run->produced > 0) {
    const int32_t inside = run->results[run->produced - 1].truncated_row;
    list->truncated_row = inside != 0 ? inside : closed ? 0 : last_row_number;
  }
  for (int32_t w = 0; w < worker_total; w++) merge_parser(list, &team[w].ps, used, package->model->shared_string_count);
  int32_t count = 0;
  for (int32_t c = 0; c < list->count; c++)
    if (list->stores[c].counts.cells > 0) count = c + 1;
  list->count = count;
  return windows_done;
}

// Parses a worksheet part into the sheet's stores, streamed: in windows on
// several threads where the read may use them, else chunk by chunk on this
// thread (inflated on another one when it may); a part that a streamed
// parse cannot cut is read again whole. Returns the stream's state:
// stream_complete, or the damage that stops the read.
int32_t parse_sheet_part(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                         const sheet_window *window, uint8_t *used, memory_pool *pool, int workers,
                         sheet_tags *tags) {
  reset_column_list(list, &no_prefix, pool);
  const int threaded = stream_wants_thread(stream, workers);
  int careful = 0;
  // Worker threads take their memory from the pool, never the arena.
  if (threaded && pool != nullptr) {
    const int32_t outcome = parse_in_windows(stream, list, window, tags, package, used, workers);
    if (outcome == windows_done) return stream->state;
    // Start again from the part's first byte, on one thread; carefully
    // where a window was cut inside markup.
    if (!restart_stream(package, part_name, stream, list, pool, used)) return stream_damaged;
    careful = outcome == windows_whole_part;
  }
  for (;; careful++) {
    if (threaded) start_stream_thread(stream);
    const chunk_source source = part_stream_source(stream);
    if (parse_streamed(&source, list, window, tags, package, used, careful)) {
      if (list->over_limit_row != 0 || list->oversized_row != 0) drain_part_stream(stream);
      return stream->state;
    }
    // A careful parse that still cannot go on meets markup that only the
    // whole part can make sense of.
    if (careful) return parse_whole_part_of(package, part_name, stream, list, window, tags, used);
    if (!restart_stream(package, part_name, stream, list, pool, used)) return stream_damaged;
  }
}

// The parse, and what the part turned out to be (list->form), which the
// caller turns into an error where the part holds no cells by damage.
int32_t parse_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
  std::memset(tags, 0, sizeof *tags);
  const int32_t state = parse_sheet_part(package, part_name, stream, list, window, used, pool, workers, tags);
  list->form = tags->form;
  return state;
}

}  // namespace
