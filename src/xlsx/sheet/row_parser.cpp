#include "xlsx/sheet/sheet_parser.h"

#include <cstring>

#include "columns/cell_text.h"
#include "columns/date_text.h"
#include "columns/number.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "runtime/threads.h"
#include "columns/store_writer.h"
#include "xlsx/sheet/merged_cells.h"

namespace {

// The "t" attribute of a cell.
enum cell_type { type_number, type_shared, type_boolean, type_date_text, type_formula_string,
                 type_inline, type_error };

// Exact values only; anything else leaves the type unchanged.
QUON_HOT void read_cell_type(text_span value, int *type) {
  const char *v = value.ptr;
  switch (value.len) {
    case 1:
      if (*v == 'n') *type = type_number;
      else if (*v == 's') *type = type_shared;
      else if (*v == 'b') *type = type_boolean;
      else if (*v == 'd') *type = type_date_text;
      else if (*v == 'e') *type = type_error;
      break;
    case 3:
      if (std::memcmp(v, "str", 3) == 0) *type = type_formula_string;
      break;
    case 9:
      if (std::memcmp(v, "inlineStr", 9) == 0) *type = type_inline;
      break;
  }
}


// Spans are 32-bit; a single value of 2 GiB or more (only possible in a
// part of that size) is cut rather than wrapped.
inline int32_t span_length(const char *from, const char *to) {
  const ptrdiff_t n = to - from;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// A chunk of a streamed part ends at a cut just before a row tag. A scan
// that stops at the cut without the closing '>' of a tag before it shows
// that the cut lies inside a row (a CDATA section holding "<row", say):
// the chunk cannot be parsed on its own, so it fails and the part is read
// whole.
inline bool cut_inside_tag(sheet_parser *ps, const char *p) {
  if (!ps->chunked || p < ps->end || p[-1] == '>') return false;
  ps->failed = 1;
  return true;
}

// The scan ran out of bytes inside a row: in a chunk, a cut inside the row
// (the chunk fails); at the end of the part, a part that was cut off (the
// row's complete cells are kept, and the read says so).
inline void end_inside_row(sheet_parser *ps, int64_t row_index) {
  if (ps->chunked) {
    ps->failed = 1;
  } else {
    ps->truncated_row = static_cast<int32_t>(row_index + 1);
  }
}

// In a chunk, a start tag must end where its attributes end ('>' or "/>"
// after white space): an attribute scan that stopped early may have met
// the cut, where a parse of the whole part would have read on. Such a
// chunk fails, and the part is read whole.
inline bool attributes_cut(sheet_parser *ps, const char *last, const char *end) {
  if (!ps->chunked) return false;
  while (last < end && (*last == ' ' || *last == '\t' || *last == '\n' || *last == '\r')) last++;
  if (last < end && (*last == '>' || *last == '/')) return false;
  ps->failed = 1;
  return true;
}

// The longest markup of a text that needs decoding (an element's text, or
// an inline string's content) whose NA test decides the cell's part in
// guessing the column's type. A longer one that is NA still reads as NA but
// counts as a text there, which keeps the types that reads of such sheets
// have always given.
const int32_t na_guess_limit = 4096;

// A text that needs decoding, decoded once, here, into the writer's
// text memory; markup is the length of its markup, line_ends whether it
// holds a CR.
void store_decoded_text(sheet_parser *ps, int32_t c, int64_t r, const char *text, int32_t length, int64_t markup,
                        bool line_ends) {
  char *room = text_room(&ps->writer, static_cast<uint64_t>(length));
  if (room == nullptr) return;
  store_text_cell(&ps->writer, c, r, text_span{room, decode_text(text, length, room, line_ends)}, true,
                  markup > na_guess_limit);
}

// A text value: stored as it stands where it needs no decoding.
void store_text_value(sheet_parser *ps, int32_t c, int64_t r, const char *text, int32_t length) {
  const bool line_ends = text_has_line_end(&ps->line_ends, text, length);
  if (!line_ends && !text_needs_decoding(text, length, false))
    return store_text_cell(&ps->writer, c, r, text_span{text, length}, false, false);
  store_decoded_text(ps, c, r, text, length, length, line_ends);
}

// A shared-string index is the whole (trimmed) value in decimal digits;
// anything else, like an index past the table, points at no string.
QUON_HOT int32_t shared_index(const char *text, int32_t length) {
  if (length <= 0) return -1;
  int32_t v = 0;
  for (int32_t i = 0; i < length; i++) {
    const int32_t digit = text[i] - '0';
    if (digit < 0 || digit > 9) return -1;
    v = v > (INT32_MAX - digit) / 10 ? INT32_MAX : v * 10 + digit;
  }
  return v;
}

// Values other than texts are read without surrounding white space. Every
// white-space byte is at most a space, so one compare per end clears the
// values that writers almost always write.
QUON_HOT text_span trimmed_value(const char *text, int32_t length) {
  if (length > 0 && (static_cast<unsigned char>(text[0]) <= ' ' ||
                     static_cast<unsigned char>(text[length - 1]) <= ' '))
    return trim_span(text_span{text, length});
  return text_span{text, length};
}

// A number cell's value; a value that is no number is the cell's text.
QUON_HOT void store_number(sheet_parser *ps, int32_t c, int64_t r, int32_t style, const char *text,
                           int32_t length, text_span value) {
  double number;
  if (!parse_number_text(value.ptr, value.len, &number)) {
    store_text_value(ps, c, r, text, length);
    return;
  }
  store_number_cell(&ps->writer, c, r, style, number);
}

QUON_HOT void store_shared(sheet_parser *ps, int32_t c, int64_t r, text_span value) {
  store_shared_cell(&ps->writer, c, r, shared_index(value.ptr, value.len));
}

// A boolean value: 1 or 0 as writers store it, or true or false in any
// letter case; -1 for anything else.
QUON_HOT int boolean_value(text_span value) {
  if (value.len == 1 && (value.ptr[0] == '1' || value.ptr[0] == '0')) return value.ptr[0] == '1';
  char lower[5];
  if (value.len != 4 && value.len != 5) return -1;
  for (int32_t k = 0; k < value.len; k++) lower[k] = static_cast<char>(value.ptr[k] | 0x20);
  if (value.len == 4 && std::memcmp(lower, "true", 4) == 0) return 1;
  if (value.len == 5 && std::memcmp(lower, "false", 5) == 0) return 0;
  return -1;
}

// A boolean cell whose value is none of those holds no usable value: NA.
QUON_HOT void store_boolean(sheet_parser *ps, int32_t c, int64_t r, text_span value) {
  const int truth = boolean_value(value);
  if (truth < 0) return store_na_cell(&ps->writer, c, r);
  store_boolean_cell(&ps->writer, c, r, truth);
}

// A cell of type "d": an ISO 8601 date or time, stored as the date it
// names (an NA text is NA). Text that names no date is kept as text, so
// that nothing the cell holds is lost.
QUON_COLD void store_date_text(sheet_parser *ps, int32_t c, int64_t r, const char *text, int32_t length) {
  char decoded[128];
  text_span value = {text, length};
  if (text_needs_decoding(text, length)) {
    if (length > static_cast<int32_t>(sizeof decoded)) return store_text_value(ps, c, r, text, length);
    value = text_span{decoded, decode_text(text, length, decoded)};
  }
  value = trim_span(value);
  double serial;
  if (value.len > 0 && is_na_text(ps->writer.na, value.ptr, value.len)) return store_na_cell(&ps->writer, c, r);
  if (!parse_date_text(value.ptr, value.len, ps->writer.date1904, &serial)) return store_text_value(ps, c, r, text, length);
  store_date_cell(&ps->writer, c, r, serial);
}

// The rare cells: texts, dates written as text, errors, empty values, and
// values in CDATA sections (short ones lose their markup; longer numbers
// are text).
QUON_COLD void store_other_value(sheet_parser *ps, int32_t c, int64_t r, int type, int32_t style,
                                 const char *text, int32_t length, bool has_cdata) {
  if (type == type_date_text) return store_date_text(ps, c, r, text, length);
  if (type == type_formula_string) {
    store_text_value(ps, c, r, text, length);
    return;
  }
  if (type == type_error) {
    store_na_cell(&ps->writer, c, r);
    return;
  }
  text_span value = {text, length};
  char decoded[128];
  if (has_cdata) {
    if (length > static_cast<int32_t>(sizeof decoded)) {
      if (type == type_number) store_text_value(ps, c, r, text, length);
      else store_na_cell(&ps->writer, c, r);
      return;
    }
    value = text_span{decoded, decode_text(text, length, decoded)};
  }
  value = trimmed_value(value.ptr, value.len);
  if (type == type_shared) {
    if (length > 0) store_shared(ps, c, r, value);
  } else if (type == type_boolean) {
    store_boolean(ps, c, r, value);
  } else if (length > 0) {
    store_number(ps, c, r, style, text, length, value);
  }
}

// Stores a value element's text by the cell's type. Only a value that is
// stored makes the column's store grow; an empty number or shared-string
// value stores nothing.
QUON_HOT void store_value(sheet_parser *ps, int32_t c, int64_t r, int type, int32_t style, const char *text,
                          int32_t length, bool has_cdata) {
  if (!has_cdata && length > 0) {
    if (type == type_number) return store_number(ps, c, r, style, text, length, trimmed_value(text, length));
    if (type == type_shared) return store_shared(ps, c, r, trimmed_value(text, length));
    if (type == type_boolean) return store_boolean(ps, c, r, trimmed_value(text, length));
  }
  store_other_value(ps, c, r, type, style, text, length, has_cdata);
}

// A formula's cell whose cached number or shared string is empty has no
// result to show, but is a cell all the same: NA, like one without a value
// element. Any other cell stores its value.
QUON_HOT void store_formula_value(sheet_parser *ps, int32_t c, int64_t r, int type, int32_t style,
                                  const char *text, int32_t length, bool has_cdata, bool has_formula) {
  if (has_formula && length == 0 && (type == type_number || type == type_shared)) return store_na_cell(&ps->writer, c, r);
  store_value(ps, c, r, type, style, text, length, has_cdata);
}

// An inline string of several runs (rich text): their texts decoded one
// after another into the writer's text memory, the text the cell
// shows. run is the second run, next where the search for a third starts.
// The markup bounds the room: no decoded text is longer than its markup.
// The joined text, like any span, stops short of 2 GiB.
void store_joined_runs(sheet_parser *ps, int32_t c, int64_t r, const char *content, const char *cell_end,
                       text_span first, text_span run, const char *next) {
  const char *end = content + span_length(content, cell_end);
  char *room = text_room(&ps->writer, static_cast<uint64_t>(end - content));
  if (room == nullptr) return;
  int64_t length = decode_text(first.ptr, first.len, room, text_has_line_end(&ps->line_ends, first.ptr, first.len));
  while (next != nullptr) {
    if (length + run.len > INT32_MAX) break;
    length += decode_text(run.ptr, run.len, room + length, text_has_line_end(&ps->line_ends, run.ptr, run.len));
    next = next_text_run(next, end, ps->prefix, &run);
  }
  store_text_cell(&ps->writer, c, r, text_span{room, static_cast<int32_t>(length)}, true, end - content > na_guess_limit);
}

// An inline string cell, from just after its start tag. Returns where the
// cell loop goes on, p itself when the cell holds no inline string element
// (its value, if any, is then read as text), or null when the part ends
// inside the cell.
const char *parse_inline_string(sheet_parser *ps, const char *p, int32_t c, int64_t r, int storing) {
  const char *end = ps->end;
  const sheet_tags *tags = ps->tags;
  const char *cell_end = find_end_tag(p, end, ps->prefix, "c>", 2);
  const char *is;
  if (cell_end != nullptr) {
    is = find_tag(p, cell_end, tags->inline_string.text);
    if (is == nullptr && storing) return p;
    if (is == nullptr || !storing) return cell_end + tags->cell_end.len;
  } else {
    is = find_tag(p, end, tags->inline_string.text);
    if (is == nullptr || !storing) return nullptr;
    cell_end = end;
  }
  int empty;
  const char *content = end_of_tag(is + tags->inline_string.len, cell_end, &empty);
  if (!empty) {
    text_span first;
    text_span second;
    const char *next = next_text_run(content, cell_end, ps->prefix, &first);
    if (next == nullptr) {
      store_text_cell(&ps->writer, c, r, text_span{content, 0}, false, false);
    } else if ((next = next_text_run(next, cell_end, ps->prefix, &second)) != nullptr) {
      store_joined_runs(ps, c, r, content, cell_end, first, second, next);
    } else if (const bool line_ends = text_has_line_end(&ps->line_ends, first.ptr, first.len);
               line_ends || text_needs_decoding(first.ptr, first.len, false)) {
      store_decoded_text(ps, c, r, first.ptr, first.len, span_length(content, cell_end), line_ends);
    } else {
      store_text_cell(&ps->writer, c, r, first, false, false);
    }
  }
  return cell_end == end ? nullptr : cell_end + tags->cell_end.len;
}

// The local name after "<" or "</" at p: p itself in a part whose elements
// carry no prefix, else the byte after the prefix, or null when the element
// carries another one (or none). Unprefixed parts, nearly all of them, pay
// nothing for this: the prefixed form is a separate instance of the parser.
template <bool prefixed>
inline const char *local_name(const char *p, const char *end, const tag_prefix *prefix) {
  if (!prefixed) return p;
  if (end - p <= prefix->len || std::memcmp(p, prefix->bytes, static_cast<size_t>(prefix->len)) != 0) return nullptr;
  return p + prefix->len;
}

// The next row tag at or after p, passing over comments, CDATA sections and
// processing instructions between rows, whose content may hold anything,
// "<row" included. Null when the range ends first: inside such a construct
// (open_construct says where it opens), or at the end of the sheetData
// element, after which nothing is read (sheet_data_closed says where).
template <bool prefixed>
const char *next_row_tag(sheet_parser *ps, const char *p) {
  const char *end = ps->end;
  const tag_prefix *prefix = ps->prefix;
  for (;;) {
    const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (lt == nullptr) return nullptr;
    if (end - lt >= 2 && lt[1] == '/') {
      const char *n = local_name<prefixed>(lt + 2, end, prefix);
      if (n != nullptr && end - n >= 10 && std::memcmp(n, "sheetData", 9) == 0 && in_class(tag_boundary_class, n[9])) {
        ps->sheet_data_closed = lt;
        return nullptr;
      }
      p = lt + 2;
      continue;
    }
    if (end - lt < 2 || lt[1] == '!' || lt[1] == '?') {
      const int kind = construct_at(lt, end);
      const char *after = construct_end(lt, end, kind);
      if (after == nullptr) {
        // Markup cut by the range's end that cannot be told yet ("<" or
        // "<!" just before it) opens nothing: the range simply ends.
        if (kind != construct_partial) ps->open_construct = lt;
        return nullptr;
      }
      p = after;
      continue;
    }
    const char *n = local_name<prefixed>(lt + 1, end, prefix);
    // A row tag cut by the range's end counts as one, as the whole part's
    // last bytes would (the row then ends inside its tag).
    if (n != nullptr && end - n >= 3 && std::memcmp(n, "row", 3) == 0 && (end - n == 3 || in_class(tag_boundary_class, n[3])))
      return lt;
    p = lt + 1;
  }
}

// Inside a row, at lt ('<'), markup that is neither a cell nor the row's
// end: a comment, CDATA section or processing instruction is passed over
// whole. Returns where the scan goes on, or null when the range ends inside
// the construct (the row then ends there).
inline const char *skip_in_row(const char *lt, const char *end) {
  if (end - lt >= 2 && lt[1] != '!' && lt[1] != '?') return lt + 1;
  return construct_end(lt, end, construct_at(lt, end));
}

// What each step of the scan over a range leaves it to do next. Every step
// returns one of these, so that the scan reads as its sequence of steps.
enum scan_step {
  scan_on = 0,     // go on with the next step of this cell (or, after a row tag, with its cells)
  scan_cell_done,  // the cell is read: on to the next one, or to the row's end
  scan_row_done,   // the row is read: on to the next row tag
  scan_cut,        // the range's end cut the row (end_inside_row says what that means)
  scan_stop,       // the range is done: read to its end, failed, or at a row beyond the limit
};

// Where a scan is, and what it knows of the row and the cell it is in.
struct range_scan {
  const char *p;         // the next byte to read
  const char *end;       // the range's end
  int64_t row_index;     // the row's index (its number less one)
  int64_t r;             // the row's position in the stores
  int64_t last_column;   // the column of the row's last cell so far (-1: none)
  int storing_row;       // the row lies in the read window
  int32_t c;             // the cell's column offset in the stores
  int storing;           // the cell lies in the read window
  int type;              // the cell's cell_type
  int32_t style;         // the cell's style (-1: none)
  bool has_formula;      // a formula element came before the value
  const char *v;         // the byte after the value element's name
};

// Every few thousand rows: R's thread looks for an interrupt (which may
// unwind the read; its cleanup joins the other ranges), the others stop
// when the read is ending. False when this range stops.
QUON_COLD bool still_reading(sheet_parser *ps) {
  if (ps->writer.on_calling_thread) {
    poll_interrupt();
  } else if (cancelled()) {
    ps->failed = 1;
    return false;
  }
  return true;
}

// Takes a row's number (or, without one, the number after the row before)
// and says whether the row's cells are stored. False where the number lies
// beyond the format's limit, which stops the read.
QUON_HOT bool place_row(sheet_parser *ps, range_scan *s, int has_number, int64_t number) {
  if (number > row_number_limit || number < 0) {
    ps->over_limit_row = number;
    return false;
  }
  const bool unnumbered = !has_number || number == 0;
  const int64_t row_index = unnumbered ? ps->previous_row + 1 : number - 1;
  // A row without a number after the last row the format allows is as far
  // beyond the limit as a numbered one (and no store has room for it).
  if (row_index >= row_number_limit) {
    ps->over_limit_row = row_index + 1;
    return false;
  }
  if (ps->range_min_row < 0) {
    ps->range_min_row = row_index;
    ps->range_max_row = row_index;
    ps->range_first_unnumbered = unnumbered;
  } else if (row_index < ps->range_min_row) {
    ps->range_min_row = row_index;
  } else if (row_index > ps->range_max_row) {
    ps->range_max_row = row_index;
  }
  ps->last_row_number = static_cast<int32_t>(row_index + 1);
  // Rows outside the window are read with storing off, in a range as in a
  // parse of the whole part: a range that skipped them, or stopped at the
  // window's end, would miss what one pass sees (a later row out of order,
  // back inside the window; a row beyond the format's limit; markup that
  // swallows the next row tag).
  s->storing_row = row_index >= ps->first_row && (ps->end_row < 0 || row_index < ps->end_row);
  s->row_index = row_index;
  s->r = row_index - ps->first_row;
  s->last_column = -1;
  ps->previous_row = row_index;
  return true;
}

// A row that a filter, an outline or the user hides says so itself, in
// the attributes of its tag, [from, to). Only a read that leaves hidden
// rows out looks: the row loop keeps its one test of "r".
QUON_COLD void mark_listed_row(hidden_marks *marks, int64_t row, const char *from, const char *to) {
  bool hidden = false;
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, to, &attribute)) != nullptr;)
    if (attribute_is(attribute, "hidden")) hidden = schema_true(attribute.value);
  mark_row(marks, row, hidden);
}

// The next row tag and its attributes: scan_on before the row's cells,
// scan_row_done for an empty row, scan_stop when no row follows or the
// range cannot go on.
template <bool prefixed>
QUON_HOT int read_row_tag(sheet_parser *ps, range_scan *s) {
  const char *end = s->end;
  const char *row = next_row_tag<prefixed>(ps, s->p);
  if (row == nullptr) return scan_stop;
  if ((++ps->rows_read & 4095) == 0 && !still_reading(ps)) return scan_stop;
  int has_number = 0;
  int64_t number = 0;
  xml_attribute attribute;
  const char *first = row + (prefixed ? ps->tags->row.len : 4);
  const char *last = first;
  for (const char *q = last; (q = next_attribute(q, end, &attribute)) != nullptr; last = q) {
    if (attribute.name.len == 1 && attribute.name.ptr[0] == 'r') {
      has_number = 1;
      number = parse_index64(attribute.value.ptr, attribute.value.len);
    }
  }
  if (attributes_cut(ps, last, end)) return scan_stop;
  int empty_row;
  s->p = end_of_tag(last, end, &empty_row);
  if (cut_inside_tag(ps, s->p)) return scan_stop;
  if (!place_row(ps, s, has_number, number)) return scan_stop;
  if (ps->row_marks != nullptr) mark_listed_row(ps->row_marks, s->row_index, first, last);
  return empty_row ? scan_row_done : scan_on;
}

// The row's next cell tag, passing over other markup: scan_on with s->p
// just after the cell's name, scan_row_done at the row's end (its end tag,
// or the next row tag where the writer left that out).
template <bool prefixed>
QUON_HOT int find_cell(sheet_parser *ps, range_scan *s) {
  const char *end = s->end;
  const tag_prefix *prefix = ps->prefix;
  const char *p = s->p;
  for (;;) {
    const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    // In a chunk, running out of markup means the row ends at the cut:
    // what follows it is the next row tag.
    if (lt == nullptr && ps->chunked) {
      ps->ran_out_in_row = 1;
      return scan_stop;
    }
    if (lt == nullptr || lt + 1 >= end) return scan_cut;
    const char *n;
    if (lt[1] == '/') {
      n = local_name<prefixed>(lt + 2, end, prefix);
      if (n != nullptr && end - n >= 4 && std::memcmp(n, "row>", 4) == 0) {
        s->p = n + 4;
        return scan_row_done;
      }
      p = lt + 1;
      continue;
    }
    n = local_name<prefixed>(lt + 1, end, prefix);
    if (n == nullptr || n >= end) {
      p = skip_in_row(lt, end);
      if (p == nullptr) return scan_cut;
      continue;
    }
    if (end - n >= 4 && std::memcmp(n, "row", 3) == 0 && in_class(tag_boundary_class, n[3])) {
      s->p = lt;
      return scan_row_done;
    }
    if (n[0] != 'c' || (end - n > 1 && !in_class(tag_boundary_class, n[1]))) {
      p = skip_in_row(lt, end);
      if (p == nullptr) return scan_cut;
      continue;
    }
    s->p = n + 1;
    return scan_on;
  }
}

// A cell's attributes: "r" gives the column (its letters only), "s" the
// style, "t" the type. scan_cell_done for an empty cell.
template <bool prefixed>
QUON_HOT int read_cell_tag(sheet_parser *ps, range_scan *s) {
  const char *end = s->end;
  int64_t column = -1;
  int32_t style = -1;
  int type = type_number;
  xml_attribute attribute;
  const char *last = s->p;
  for (const char *q = last; (q = next_attribute(q, end, &attribute)) != nullptr; last = q) {
    if (attribute.name.len != 1) continue;
    const char name = attribute.name.ptr[0];
    if (name == 'r') column = column_index(attribute.value.ptr, attribute.value.len);
    else if (name == 's') style = parse_index(attribute.value.ptr, attribute.value.len);
    else if (name == 't') read_cell_type(attribute.value, &type);
  }
  if (attributes_cut(ps, last, end)) return scan_stop;
  int empty_cell;
  s->p = end_of_tag(last, end, &empty_cell);
  if (cut_inside_tag(ps, s->p)) return scan_stop;
  if (column < 0) column = s->last_column + 1;
  s->last_column = column;
  const int64_t offset = column - ps->first_col;
  s->storing = s->storing_row && offset >= 0 && offset < max_columns && (ps->end_col < 0 || column < ps->end_col);
  s->c = static_cast<int32_t>(offset);
  s->type = type;
  s->style = style;
  if (empty_cell) return scan_cell_done;
  // A cell past XFD (a damaged or hand-made reference) has no column to go
  // to; the read says how many there were rather than drop them without a
  // word.
  if (column >= max_columns && s->storing_row && ps->end_col < 0) ps->cells_past_last_column++;
  return scan_on;
}

// An inline string cell's string element: scan_cell_done once it is read,
// scan_on (as a text cell) where the cell holds none.
QUON_HOT int read_inline_cell(sheet_parser *ps, range_scan *s) {
  const char *next = parse_inline_string(ps, s->p, s->c, s->r, s->storing);
  if (ps->writer.refused) return scan_stop;
  if (next == nullptr) return scan_cut;
  if (next == s->p) {
    // No inline string element but a value, as some writers put it: the
    // value is the cell's text.
    s->type = type_formula_string;
    return scan_on;
  }
  s->p = next;
  return cut_inside_tag(ps, next) ? scan_stop : scan_cell_done;
}

// The cell's value element, passing over formulas: scan_on with s->v
// after its name, scan_cell_done for a cell that holds none.
template <bool prefixed>
QUON_HOT int find_value(sheet_parser *ps, range_scan *s) {
  const char *end = s->end;
  const tag_prefix *prefix = ps->prefix;
  const char *p = s->p;
  const char *v = nullptr;
  bool has_formula = false;
  for (;;) {
    const char *q = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (q == nullptr || end - q < 4) return scan_cut;
    // The value element first: it is what nearly every cell holds next.
    const char *n = local_name<prefixed>(q + 1, end, prefix);
    if (n != nullptr && n[0] == 'v' && (!prefixed || end - n >= 2) && in_class(tag_boundary_class, n[1])) {
      v = n + 1;
      break;
    }
    if (q[1] == '/') {
      n = local_name<prefixed>(q + 2, end, prefix);
      if (n != nullptr && n[0] == 'c' && end - n >= 2 && n[1] == '>') {
        p = n + 2;
        break;
      }
      if (n != nullptr && n[0] == 'r') {
        p = q;
        break;
      }
      p = q + 1;
      continue;
    }
    if (n != nullptr && n[0] == 'f') {
      has_formula = true;
      int empty_formula;
      p = end_of_tag(n + 1, end, &empty_formula);
      if (!empty_formula) {
        const char *close = find_end_tag(p, end, prefix, "f>", 2);
        if (close == nullptr) return scan_cut;
        p = close + (prefixed ? ps->tags->formula_end.len : 4);
      }
      continue;
    }
    p = skip_in_row(q, end);
    if (p == nullptr) return scan_cut;
  }
  s->p = p;
  if (cut_inside_tag(ps, p)) return scan_stop;
  if (v == nullptr) {
    // A formula without its cached result (a writer that leaves the
    // computing to the spreadsheet) still makes a cell: NA, counted like
    // an error cell.
    if (has_formula && s->storing) {
      store_na_cell(&ps->writer, s->c, s->r);
      if (ps->writer.refused) return scan_stop;
    }
    return scan_cell_done;
  }
  s->v = v;
  s->has_formula = has_formula;
  return scan_on;
}

// Stores the value's text where the cell lies in the window.
QUON_HOT int store_cell(sheet_parser *ps, const range_scan *s, const char *text, int32_t length, bool has_cdata) {
  if (!s->storing) return scan_cell_done;
  store_formula_value(ps, s->c, s->r, s->type, s->style, text, length, has_cdata, s->has_formula);
  return ps->writer.refused ? scan_stop : scan_cell_done;
}

// The value element's text, and the cell's end tag after it.
template <bool prefixed>
QUON_HOT int read_value(sheet_parser *ps, range_scan *s) {
  const char *end = s->end;
  const char *v = s->v;
  int empty_value;
  const char *text = end_of_tag(v, end, &empty_value);
  const bool tag_closed = text > v && text[-1] == '>';
  if (tag_closed && empty_value) {
    // An empty value element is an empty value: a formula whose text
    // result is "" still holds a cell, a number cell holds nothing.
    s->p = text;
    if (cut_inside_tag(ps, text)) return scan_stop;
    return store_cell(ps, s, text, 0, false);
  }
  // The value runs to the next "<", unless that starts a CDATA section, a
  // comment or a processing instruction, whose content may hold any byte
  // (decode_text takes the first as text and leaves the others out).
  const char *text_end = tag_closed ? static_cast<const char *>(std::memchr(text, '<', static_cast<size_t>(end - text))) : nullptr;
  bool has_cdata = false;
  while (text_end != nullptr && end - text_end >= 2 && (text_end[1] == '!' || text_end[1] == '?')) {
    const int kind = construct_at(text_end, end);
    if (kind == construct_declaration) break;
    has_cdata = true;
    const char *after = construct_end(text_end, end, kind);
    text_end = after != nullptr ? static_cast<const char *>(std::memchr(after, '<', static_cast<size_t>(end - after))) : nullptr;
  }
  if (text_end == nullptr) {
    // The part ends inside the value: what it holds may be cut short, so
    // it is not stored.
    s->p = end;
    return cut_inside_tag(ps, end) ? scan_stop : scan_cut;
  }
  const int32_t value_end_length = prefixed ? ps->tags->value_end.len : 4;
  const int32_t cell_end_length = prefixed ? ps->tags->cell_end.len : 4;
  bool last_cell = false;
  if (end - text_end < value_end_length) {
    s->p = end;
    last_cell = true;
  } else {
    s->p = text_end + value_end_length;
    if (end - s->p >= cell_end_length &&
        std::memcmp(s->p, prefixed ? ps->tags->cell_end.text : "</c>", static_cast<size_t>(cell_end_length)) == 0)
      s->p += cell_end_length;
  }
  if (cut_inside_tag(ps, s->p)) return scan_stop;
  const int step = store_cell(ps, s, text, span_length(text, text_end), has_cdata);
  return step == scan_cell_done && last_cell ? scan_cut : step;
}

// One forward scan over the range: row tags, and in each row its cells,
// each read in steps (its tag, an inline string, the value past formulas,
// the value's text). A chunk that cannot be parsed on its own sets failed
// and stops.
template <bool prefixed>
void parse_range(sheet_parser *ps) {
  range_scan s;
  s.p = ps->start;
  s.end = ps->end;
  s.row_index = 0;
  int step;
  do {
    step = read_row_tag<prefixed>(ps, &s);
    while (step == scan_on) {
      step = find_cell<prefixed>(ps, &s);
      if (step == scan_on) step = read_cell_tag<prefixed>(ps, &s);
      if (step == scan_on && s.type == type_inline) step = read_inline_cell(ps, &s);
      if (step == scan_on) step = find_value<prefixed>(ps, &s);
      if (step == scan_on) step = read_value<prefixed>(ps, &s);
      if (step == scan_cell_done) step = scan_on;
    }
  } while (step == scan_row_done);
  if (step == scan_cut) end_inside_row(ps, s.row_index);
}

// A range whose writer was refused memory stopped early: it failed. A
// range that runs to the part's end and holds the end of sheetData holds
// the merged areas after it too (a streamed parse that meets that end in
// an earlier chunk reads them chunk by chunk).
void parse_sheet_range(sheet_parser *ps) {
  reset_line_ends(&ps->line_ends, ps->end);
  if (ps->prefix->len > 0) parse_range<true>(ps);
  else parse_range<false>(ps);
  if (ps->merged_areas && ps->sheet_data_closed != nullptr && !ps->chunked && !ps->failed)
    scan_merged_cells(&ps->writer, ps->sheet_data_closed, ps->end);
  if (ps->writer.refused) ps->failed = 1;
}

// The element names of a worksheet part, spelled with the prefix of its
// sheetData element; returns where that element's name was found, or null.
const char *make_sheet_tags(const char *bytes, int64_t length, sheet_tags *out) {
  const char *found = find_element_prefix(bytes, bytes + length, "sheetData", &out->prefix);
  make_prefixed_tags(out);
  return found;
}

// The element names spelled with out->prefix.
void make_prefixed_tags(sheet_tags *out) {
  const tag_prefix *prefix = &out->prefix;
  make_tag(prefix, "<", "row", &out->row);
  make_tag(prefix, "</", "c>", &out->cell_end);
  make_tag(prefix, "</", "v>", &out->value_end);
  make_tag(prefix, "</", "f>", &out->formula_end);
  make_tag(prefix, "<", "is", &out->inline_string);
}

}  // namespace
