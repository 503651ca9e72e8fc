#include "sheet/sheet_parser.h"

#include <cstring>

#include "markup/number.h"
#include "markup/scan.h"
#include "markup/text.h"
#include "runtime/arena.h"

namespace {

// The "t" attribute of a cell.
enum cell_type { type_number, type_shared, type_boolean, type_date_text, type_formula_string,
                 type_inline, type_error };

// Exact values only; anything else leaves the type unchanged.
void read_cell_type(text_span value, int *type) {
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

inline bool is_one_of(char c, char a, char b, char d) { return c == a || c == b || c == d; }

// Spans are 32-bit; a single value of 2 GiB or more (only possible in a
// part of that size) is cut rather than wrapped.
inline int32_t span_length(const char *from, const char *to) {
  const ptrdiff_t n = to - from;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// A range ends where the next range's first row tag begins, but inside a
// row it scans with the bound of the whole part, exactly as a parse of the
// whole part does. When a row runs across the range's end (a value, an
// attribute or a tag left open swallows the next row tag), the range cannot
// be parsed on its own: it fails and the sheet is parsed serially.
inline bool crossed(sheet_parser *ps, const char *p) {
  if (p <= ps->end) return false;
  ps->failed = 1;
  return true;
}

// The scan ran out of bytes inside a row: the end of a serial parse, or in
// any range but the last, a row that runs across the range's end.
inline void end_inside_row(sheet_parser *ps) {
  if (ps->end < ps->part_end) ps->failed = 1;
}

inline void note_row(sheet_parser *ps, int64_t r) {
  if (r < ps->min_row) ps->min_row = r;
  if (r > ps->max_row) ps->max_row = r;
}

// Stores a value element's text by the cell's type.
void store_value(sheet_parser *ps, column_store *store, int32_t c, int64_t r, int type,
                 int32_t style, const char *text, int32_t length) {
  cell_counts &counts = ps->counts[c];
  switch (type) {
    case type_shared: {
      const int32_t index = parse_index(text, length);
      counts.cells++;
      note_row(ps, r);
      if (index >= ps->shared_string_count || ps->shared_string_na[index]) {
        store->kinds[r] = kind_na;
      } else {
        store->kinds[r] = kind_shared;
        store->values[r] = index;
        counts.texts++;
        ps->shared_string_used[index] = 1;
      }
      return;
    }
    case type_boolean:
      counts.cells++;
      note_row(ps, r);
      store->kinds[r] = kind_boolean;
      store->values[r] = length > 0 && (text[0] == '1' || text[0] == 't') ? 1.0 : 0.0;
      counts.booleans++;
      return;
    case type_date_text:
    case type_formula_string:
      store_text_value(ps, store, c, r, text, length);
      return;
    default:
      break;
  }
  if (length == 0) return;
  double value;
  if (!parse_number_text(text, length, &value)) {
    store_text_value(ps, store, c, r, text, length);
    return;
  }
  counts.cells++;
  note_row(ps, r);
  for (int32_t i = 0; i < ps->na->number_count; i++) {
    if (value == ps->na->numbers[i]) {
      store->kinds[r] = kind_na;
      return;
    }
  }
  if (style >= 0 && style < ps->date_style_count && ps->date_styles[style]) {
    store->kinds[r] = kind_date;
    counts.dates++;
  } else {
    store->kinds[r] = kind_number;
    counts.numbers++;
  }
  store->values[r] = value;
}

// An inline string cell, from just after its start tag. Returns where the
// cell loop goes on, or null when the parse ends.
const char *parse_inline_string(sheet_parser *ps, const char *p, column_store *store, int32_t c,
                                int64_t r, int storing) {
  const char *end = ps->part_end;
  const char *cell_end = find_substring(p, end, "</c>");
  const char *is;
  if (cell_end != nullptr) {
    is = find_tag(p, cell_end, "<is");
    if (is == nullptr || !storing) return cell_end + 4;
  } else {
    is = find_tag(p, end, "<is");
    if (is == nullptr || !storing) return nullptr;
    cell_end = end;
  }
  int empty;
  const char *content = end_of_tag(is + 3, cell_end, &empty);
  if (!empty) {
    text_span first;
    text_span second;
    const char *next = next_text_run(content, cell_end, &first);
    if (next == nullptr) {
      store_text_cell(ps, store, c, r, text_span{content, 0}, kind_text);
    } else if (next_text_run(next, cell_end, &second) != nullptr ||
               (first.len > 0 && std::memchr(first.ptr, '&', static_cast<size_t>(first.len)) != nullptr)) {
      store_text_cell(ps, store, c, r, text_span{content, span_length(content, cell_end)}, kind_rich);
    } else {
      store_text_cell(ps, store, c, r, first, kind_text);
    }
  }
  return cell_end == end ? nullptr : cell_end + 4;
}

// One forward scan over the range. Allocation happens only through the
// store growth functions and only with may_grow set; a fixed-size parse
// that meets anything it cannot store sets failed and stops.
void parse_sheet_range(sheet_parser *ps) {
  const char *p = ps->start;
  const char *end = ps->part_end;  // the bound of every scan inside a row
  column_list *list = ps->columns;
  int64_t previous_row = static_cast<int64_t>(ps->range_first_row) - 1;
  xml_attribute attribute;

  for (;;) {
    const char *row = find_tag(p, ps->end, "<row");
    if (row == nullptr) return;
    int has_number = 0;
    int32_t number = 0;
    const char *last = row + 4;
    for (const char *q = last; (q = next_attribute(q, end, &attribute)) != nullptr; last = q) {
      if (attribute.name.len == 1 && attribute.name.ptr[0] == 'r') {
        has_number = 1;
        number = parse_index(attribute.value.ptr, attribute.value.len);
      }
    }
    int empty_row;
    p = end_of_tag(last, end, &empty_row);
    if (crossed(ps, p)) return;

    if (number > row_number_limit) {
      if (ps->may_grow) ps->over_limit_row = number;
      else ps->failed = 1;
      return;
    }
    int64_t row_index;
    if (!has_number || number == 0) {
      if (!ps->may_grow) {
        ps->failed = 1;
        return;
      }
      row_index = previous_row + 1;
    } else {
      row_index = number - 1;
    }
    if (row_index < ps->range_first_row || (ps->range_end_row >= 0 && row_index >= ps->range_end_row)) {
      ps->failed = 1;
      return;
    }

    // Rows outside the window are read with storing off, in a range as in
    // a parse of the whole part: a range that skipped them, or stopped at
    // the window's end, would miss what one pass sees (a later row out of
    // order, back inside the window; a row beyond the format's limit;
    // markup that swallows the next row tag).
    const int storing_row = row_index >= ps->first_row && (ps->end_row < 0 || row_index < ps->end_row);
    previous_row = row_index;
    if (empty_row) continue;

    const int64_t r = row_index - ps->first_row;
    int64_t last_column = -1;
    for (;;) {  // cells of this row
      const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
      if (lt == nullptr || lt + 1 >= end) return end_inside_row(ps);
      if (lt >= ps->end) return;  // the next range's first row tag: this row is over
      const ptrdiff_t left = end - lt;
      if (left >= 6 && std::memcmp(lt, "</row>", 6) == 0) {
        p = lt + 6;
        break;
      }
      if (left >= 5 && std::memcmp(lt, "<row", 4) == 0 && is_one_of(lt[4], ' ', '/', '>')) {
        p = lt;
        break;
      }
      if (lt[1] != 'c' || (left > 2 && !is_one_of(lt[2], ' ', '/', '>'))) {
        p = lt + 1;
        continue;
      }

      // A cell: "r" gives the column (its letters only), "s" the style.
      int64_t column = -1;
      int32_t style = -1;
      int type = type_number;
      last = lt + 2;
      for (const char *q = last; (q = next_attribute(q, end, &attribute)) != nullptr; last = q) {
        if (attribute.name.len != 1) continue;
        const char name = attribute.name.ptr[0];
        if (name == 'r') column = column_index(attribute.value.ptr, attribute.value.len);
        else if (name == 's') style = parse_index(attribute.value.ptr, attribute.value.len);
        else if (name == 't') read_cell_type(attribute.value, &type);
      }
      int empty_cell;
      p = end_of_tag(last, end, &empty_cell);
      if (crossed(ps, p)) return;
      if (column < 0) column = last_column + 1;
      last_column = column;
      const int64_t offset = column - ps->first_col;
      const int storing = storing_row && offset >= 0 && offset < max_columns &&
                          (ps->end_col < 0 || column < ps->end_col);
      const int32_t c = static_cast<int32_t>(offset);
      column_store *store = nullptr;
      if (storing) {
        if (c >= list->count) {
          if (!ps->may_grow) {
            ps->failed = 1;
            return;
          }
          grow_column_list(list, c);
        }
        store = &list->stores[c];
        if (r >= store->capacity) {
          if (!ps->may_grow) {
            ps->failed = 1;
            return;
          }
          grow_column_store(store, r, list->row_hint);
        }
      }
      if (empty_cell) continue;
      if (type == type_inline) {
        p = parse_inline_string(ps, p, store, c, r, storing);
        if (p == nullptr) return end_inside_row(ps);
        if (crossed(ps, p)) return;
        continue;
      }
      if (type == type_error) continue;

      // The value element, passing over formulas.
      const char *v = nullptr;
      for (;;) {
        const char *q = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (q == nullptr || end - q < 4) return end_inside_row(ps);
        if (q[1] == 'v' && (q[2] == '>' || q[2] == ' ')) {
          v = q;
          break;
        }
        if (std::memcmp(q, "</c>", 4) == 0) {
          p = q + 4;
          break;
        }
        if (q[1] == '/' && q[2] == 'r') {
          p = q;
          break;
        }
        if (q[1] == 'f') {
          int empty_formula;
          p = end_of_tag(q + 2, end, &empty_formula);
          if (!empty_formula) {
            const char *close = find_substring(p, end, "</f>");
            if (close == nullptr) return end_inside_row(ps);
            p = close + 4;
          }
          continue;
        }
        p = q + 1;
      }
      if (crossed(ps, p)) return;
      if (v == nullptr) continue;

      int empty_value;
      const char *text = end_of_tag(v + 2, end, &empty_value);
      const bool tag_closed = text > v + 2 && text[-1] == '>';
      if (tag_closed && empty_value) {
        p = text;
        if (crossed(ps, p)) return;
        continue;
      }
      const char *text_end = tag_closed ? static_cast<const char *>(std::memchr(text, '<', static_cast<size_t>(end - text))) : nullptr;
      bool last_cell = false;
      if (text_end == nullptr || end - text_end <= 3) {
        if (text_end == nullptr) text_end = end;
        p = end;
        last_cell = true;
      } else {
        p = text_end + 4;
        if (end - p >= 4 && std::memcmp(p, "</c>", 4) == 0) p += 4;
      }
      if (!tag_closed) {
        text = end;
        text_end = end;
      }
      if (crossed(ps, p)) return;  // also a value that runs to the end of the part from a range
      if (storing) store_value(ps, store, c, r, type, style, text, span_length(text, text_end));
      if (last_cell) return;
    }
  }
}

// The declared used range: the text after the ":" of the "ref" attribute
// gives the last row number and column, clamped to the format's limits.
void read_dimension(const char *bytes, int64_t length, int32_t *last_row, int32_t *last_col) {
  *last_row = -1;
  *last_col = -1;
  const char *end = bytes + length;
  const char *tag = find_tag(bytes, end, "<dimension");
  if (tag == nullptr) return;
  xml_attribute attribute;
  for (const char *q = tag + 10; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (!attribute_is(attribute, "ref")) continue;
    const char *colon = static_cast<const char *>(std::memchr(attribute.value.ptr, ':', static_cast<size_t>(attribute.value.len)));
    if (colon == nullptr) continue;
    const char *t = colon + 1;
    const char *t_end = attribute.value.ptr + attribute.value.len;
    const char *d = t;
    while (d < t_end && (*d < '0' || *d > '9')) d++;
    int32_t row = 0;
    for (; d < t_end && *d >= '0' && *d <= '9'; d++) {
      const int digit = *d - '0';
      if (row > (INT32_MAX - digit) / 10) {
        row = INT32_MAX;
        break;
      }
      row = row * 10 + digit;
    }
    int32_t col = column_index(t, static_cast<int32_t>(t_end - t));
    *last_row = row > row_number_limit ? row_number_limit : row;
    *last_col = col > max_columns - 1 ? max_columns - 1 : col;
  }
}

}  // namespace
