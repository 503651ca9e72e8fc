#include "xlsx/cells/sheet_cells.h"

#include <cmath>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/date_text.h"
#include "columns/number.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "xlsx/cells/cell_markup.h"
#include "xlsx/cells/text_runs.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// Where the walk over the part stands.
enum cells_phase { cells_before = 0, cells_in_data = 1, cells_after = 2 };

// The longest start tag name the walk must see whole to tell it (a prefix
// of up to 255 bytes and "sheetFormatPr").
const int64_t cells_cut_room = 256 + 16;

// Bytes of the part's start kept to tell what a part without sheetData is.
const int32_t head_room = 4096;

// What the walk keeps from one chunk to the next.
struct cells_scan {
  sheet_cells *sheet;
  const workbook_model *model;
  pool_cursor *memory;
  int32_t phase;        // a cells_phase
  int32_t pending;      // a construct the bytes so far left open
  int64_t row;          // the current row's number (0 before the first)
  int64_t last_col;     // the column of the row's last cell (0 before the first)
  bool row_beyond;      // the current row lies past the sheet's last
  uint64_t searched;    // bytes of a carried cell already searched for its end
  char head[head_room]; // the part's first bytes
  int32_t head_length;
};

// An element's tag must be whole to be read: its '>' in view.
const char *tag_close(const char *lt, const char *end) {
  return static_cast<const char *>(std::memchr(lt, '>', static_cast<size_t>(end - lt)));
}

double read_number(text_span value) {
  double v;
  const text_span trimmed = trim_span(value);
  return parse_number_text(trimmed.ptr, trimmed.len, &v) ? v : NAN;
}

// The sheet's defaults (sheetFormatPr).
void read_sheet_format(cells_scan *s, const char *from, const char *to) {
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, to, &attribute)) != nullptr;) {
    const double v = read_number(attribute.value);
    if (std::isnan(v)) continue;
    if (attribute_is(attribute, "defaultRowHeight")) s->sheet->default_height = v;
    else if (attribute_is(attribute, "defaultColWidth")) s->sheet->default_width = v;
  }
}

void read_column(cells_scan *s, const char *from, const char *to) {
  column_record column = {0, 0, -1, NAN};
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, to, &attribute)) != nullptr;) {
    if (attribute_is(attribute, "min")) column.first = parse_index(attribute.value.ptr, attribute.value.len);
    else if (attribute_is(attribute, "max")) column.last = parse_index(attribute.value.ptr, attribute.value.len);
    else if (attribute_is(attribute, "width")) column.width = read_number(attribute.value);
    else if (attribute_is(attribute, "outlineLevel")) column.level = parse_index(attribute.value.ptr, attribute.value.len);
  }
  if (column.first < 1 || column.last < column.first || column.first > last_cell_col) return;
  if (column.last > last_cell_col) column.last = static_cast<int32_t>(last_cell_col);
  *static_cast<column_record *>(push_item(&s->sheet->columns, s->memory)) = column;
}

// A row tag: its number (or the one after the last row's), height and
// outline level.
void read_row(cells_scan *s, const char *from, const char *to) {
  bool numbered = false;
  int64_t number = 0;
  double height = NAN;
  int32_t level = 0;
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, to, &attribute)) != nullptr;) {
    if (attribute.name.len == 1 && attribute.name.ptr[0] == 'r') {
      number = parse_index64(attribute.value.ptr, attribute.value.len);
      numbered = number > 0;
    } else if (attribute_is(attribute, "ht")) {
      height = read_number(attribute.value);
    } else if (attribute_is(attribute, "outlineLevel")) {
      level = parse_index(attribute.value.ptr, attribute.value.len);
    }
  }
  s->row = numbered ? number : s->row + 1;
  if (number < 0) s->row = row_number_limit + 1;
  s->last_col = 0;
  s->row_beyond = s->row > row_number_limit;
  if (s->row_beyond || (std::isnan(height) && level == 0)) return;
  *static_cast<row_record *>(push_item(&s->sheet->rows, s->memory)) =
      row_record{static_cast<int32_t>(s->row), level, height};
  if ((s->sheet->rows.count & 4095) == 0) poll_interrupt();
}

void read_link(cells_scan *s, const char *from, const char *to) {
  link_record link;
  std::memset(&link, 0, sizeof link);
  bool placed = false;
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, to, &attribute)) != nullptr;) {
    if (attribute_is(attribute, "ref")) {
      placed = read_area(attribute.value, &link.first_row, &link.first_col, &link.last_row, &link.last_col);
    } else if (attribute_is(attribute, "location")) {
      link.location = keep_attribute(s->memory, attribute.value);
    } else if (attribute.name.len > 3 && span_is_literal(attribute_local_name(attribute), "id")) {
      link.rid = keep_attribute(s->memory, attribute.value);
    }
  }
  if (placed && (link.location.ptr != nullptr || link.rid.ptr != nullptr))
    *static_cast<link_record *>(push_item(&s->sheet->links, s->memory)) = link;
}

// Where the cell whose start tag's name ends at from ends in [from, end):
// just after "</c>", or, where a writer left that out, at the next cell or
// row tag or the end of the rows. Null when its end is not in view;
// *resume is then where a later search may start again (outside any
// construct).
const char *cell_end(const char *from, const char *end, const char **content_end, const char **resume) {
  const char *p = from;
  for (;;) {
    const char *lt;
    const int step = next_markup_tag(p, end, cells_cut_room, &lt);
    if (step != step_tag) {
      *resume = step == step_end ? end : lt;
      return nullptr;
    }
    element_name name;
    if (!read_element_name(lt, end, &name)) {
      *resume = lt;
      return nullptr;
    }
    const text_span local = name.local;
    if (name.closing && span_is_literal(local, "c")) {
      const char *close = tag_close(lt, end);
      if (close == nullptr) {
        *resume = lt;
        return nullptr;
      }
      *content_end = lt;
      return close + 1;
    }
    if (span_is_literal(local, "c") || span_is_literal(local, "row") || (name.closing && span_is_literal(local, "sheetData"))) {
      *content_end = lt;
      return lt;
    }
    p = name.after;
  }
}

// A boolean value as writers store it (1 or 0), or as text in any letter
// case; 2 (NA) for anything else.
uint8_t boolean_of(text_span value) {
  const text_span v = trim_span(value);
  if (v.len == 1 && (v.ptr[0] == '0' || v.ptr[0] == '1')) return static_cast<uint8_t>(v.ptr[0] - '0');
  char lower[6] = {0};
  for (int32_t k = 0; k < v.len && k < 5; k++) lower[k] = static_cast<char>(v.ptr[k] | 0x20);
  if (v.len == 4 && std::memcmp(lower, "true", 4) == 0) return 1;
  if (v.len == 5 && std::memcmp(lower, "false", 5) == 0) return 0;
  return 2;
}

// A shared-string index is the whole value in decimal digits; anything
// else points at no string.
int32_t item_index(text_span value) {
  const text_span v = trim_span(value);
  if (v.len <= 0 || v.len > 10) return -1;
  int64_t index = 0;
  for (int32_t k = 0; k < v.len; k++) {
    if (v.ptr[k] < '0' || v.ptr[k] > '9') return -1;
    index = index * 10 + (v.ptr[k] - '0');
  }
  return index > INT32_MAX ? -1 : static_cast<int32_t>(index);
}

// The "t" attribute's types.
enum written_type { written_number, written_shared, written_boolean, written_error, written_formula_text, written_inline, written_date };

int written_type_of(text_span t) {
  if (span_is_literal(t, "s")) return written_shared;
  if (span_is_literal(t, "b")) return written_boolean;
  if (span_is_literal(t, "e")) return written_error;
  if (span_is_literal(t, "str")) return written_formula_text;
  if (span_is_literal(t, "inlineStr")) return written_inline;
  if (span_is_literal(t, "d")) return written_date;
  return written_number;
}

// A formula element: its kind, range and group from the attributes, its
// text from [text, text_end).
void read_formula(cells_scan *s, cell_record *cell, const char *from, const char *to, const char *text,
                  const char *text_end) {
  formula_record *f = static_cast<formula_record *>(push_item(&s->sheet->formulas, s->memory));
  f->group = -1;
  f->kind = formula_normal;
  bool shared = false;
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, to, &attribute)) != nullptr;) {
    if (attribute.name.len == 1 && attribute.name.ptr[0] == 't') {
      if (span_is_literal(attribute.value, "shared")) shared = true;
      else if (span_is_literal(attribute.value, "array")) f->kind = formula_array;
      else if (span_is_literal(attribute.value, "dataTable")) f->kind = formula_table;
    } else if (attribute_is(attribute, "ref")) {
      f->ref = keep_attribute(s->memory, attribute.value);
    } else if (attribute_is(attribute, "si")) {
      const text_span v = trim_span(attribute.value);
      if (v.len > 0 && v.ptr[0] >= '0' && v.ptr[0] <= '9') f->group = parse_index(v.ptr, v.len);
    }
  }
  const int32_t length = text_end > text ? static_cast<int32_t>(text_end - text < INT32_MAX ? text_end - text : INT32_MAX) : 0;
  f->text = keep_element_text(s->memory, text, length);
  if (shared && f->group >= 0) f->kind = length > 0 ? formula_shared : formula_member;
  if (f->kind != formula_shared && f->kind != formula_member) f->group = -1;
  cell->formula = static_cast<int32_t>(s->sheet->formulas.count - 1);
}

// The text of the child element whose start tag's name ends at after, up
// to its end tag ("v>" and the like) within [after, end).
void child_text(const char *after, const char *end, const tag_prefix *prefix, const char *closing, int length,
                const char **text, const char **text_end, const char **next) {
  int empty;
  *text = end_of_tag(after, end, &empty);
  if (empty) {
    *text_end = *text;
    *next = *text;
    return;
  }
  const char *close = find_end_tag(*text, end, prefix, closing, length);
  *text_end = close != nullptr ? close : end;
  *next = close != nullptr ? close + 2 + prefix->len + length : end;
}

// The cell's value by its type; an empty value (or none) leaves it blank,
// but a formula's empty text result is a text.
void set_value(cells_scan *s, cell_record *cell, int type, text_span raw) {
  cell->value = keep_element_text(s->memory, raw.ptr, raw.len);
  const text_span value = cell->value;
  if (value.len == 0 && type != written_formula_text) return;
  switch (type) {
    case written_shared:
      cell->kind = held_shared;
      cell->string = item_index(value);
      return;
    case written_boolean:
      cell->kind = held_boolean;
      cell->boolean = boolean_of(value);
      return;
    case written_error:
      cell->kind = held_error;
      return;
    case written_date: {
      const text_span trimmed = trim_span(value);
      double serial;
      if (parse_date_text(trimmed.ptr, trimmed.len, s->model->date1904, &serial)) {
        cell->kind = held_date_text;
        cell->number = serial;
      } else {
        cell->kind = held_text;
      }
      return;
    }
    case written_number: {
      const double number = read_number(value);
      cell->kind = std::isnan(number) ? held_text : held_number;
      cell->number = number;
      return;
    }
    default:
      cell->kind = held_text;
  }
}

// An inline string [from, to): its runs joined, and the runs kept where
// they are rich text.
void set_inline(cells_scan *s, cell_record *cell, const char *from, const char *to, const tag_prefix *prefix) {
  cell->kind = held_inline;
  int64_t length = 0;
  char *out = static_cast<char *>(keep_bytes(s->memory, static_cast<uint64_t>(to - from)));
  text_span run;
  for (const char *p = next_text_run(from, to, prefix, &run); p != nullptr; p = next_text_run(p, to, prefix, &run)) {
    if (length + run.len > INT32_MAX) break;
    length += decode_text(run.ptr, run.len, out + length);
  }
  cell->value = text_span{out, static_cast<int32_t>(length)};
  if (!has_text_runs(from, to, prefix)) return;
  *static_cast<run_list *>(push_item(&s->sheet->run_lists, s->memory)) = read_text_runs(from, to, prefix, s->memory);
  cell->runs = static_cast<int32_t>(s->sheet->run_lists.count - 1);
}

// One cell: its tag at lt (name read), its content [content, content_end).
void read_cell(cells_scan *s, const element_name &name, const char *tag_end, const char *content_end) {
  int64_t col = 0;
  int64_t row = 0;
  int32_t style = 0;
  int type = written_number;
  xml_attribute attribute;
  for (const char *q = name.after; (q = next_attribute(q, tag_end, &attribute)) != nullptr;) {
    if (attribute.name.len != 1) continue;
    const char n = attribute.name.ptr[0];
    if (n == 'r') read_cell_reference(attribute.value, &col, &row);
    else if (n == 's') style = parse_index(attribute.value.ptr, attribute.value.len);
    else if (n == 't') type = written_type_of(attribute.value);
  }
  if (col == 0) col = s->last_col + 1;
  if (col > 0) s->last_col = col;
  if (row == 0) row = s->row > 0 ? s->row : 1;
  if (col < 0 || col > last_cell_col || row < 0 || row > row_number_limit || s->row_beyond) {
    s->sheet->damage.cells_past_limit++;
    return;
  }
  cell_record *cell = static_cast<cell_record *>(push_item(&s->sheet->cells, s->memory));
  *cell = cell_record{static_cast<int32_t>(row), static_cast<int32_t>(col), style, -1, -1, -1, -1, -1, held_blank, 0, 0,
                      {nullptr, 0}};
  if ((s->sheet->cells.count & 65535) == 0) poll_interrupt();
  if (tag_end[-1] == '/' || tag_end[0] != '>') return;
  tag_prefix prefix;
  prefix_of(name, &prefix);
  bool have_value = false;
  bool have_inline = false;
  for (const char *p = tag_end + 1; p < content_end;) {
    const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(content_end - p)));
    if (lt == nullptr) break;
    element_name child;
    if (lt + 1 < content_end && (lt[1] == '!' || lt[1] == '?')) {
      const char *after = construct_end(lt, content_end, construct_at(lt, content_end));
      p = after != nullptr ? after : content_end;
      continue;
    }
    if (!read_element_name(lt, content_end, &child) || child.closing) {
      p = lt + 1;
      continue;
    }
    const char *text;
    const char *text_end;
    const char *next;
    if (span_is_literal(child.local, "f") && cell->formula < 0) {
      child_text(child.after, content_end, &prefix, "f>", 2, &text, &text_end, &next);
      read_formula(s, cell, child.after, text, text, text_end);
    } else if (span_is_literal(child.local, "v") && !have_value) {
      child_text(child.after, content_end, &prefix, "v>", 2, &text, &text_end, &next);
      have_value = true;
      if (!have_inline) {
        const int32_t length = static_cast<int32_t>(text_end - text < INT32_MAX ? text_end - text : INT32_MAX);
        set_value(s, cell, type == written_inline ? written_formula_text : type, text_span{text, length});
      }
    } else if (span_is_literal(child.local, "is") && type == written_inline && !have_inline) {
      child_text(child.after, content_end, &prefix, "is>", 3, &text, &text_end, &next);
      have_inline = true;
      set_inline(s, cell, text, text_end, &prefix);
    } else {
      next = child.after;
    }
    p = next;
  }
}

// Whether the walk stops here for more bytes: in a chunk, a piece it must
// see whole runs on past the chunk's end.
struct walk_step {
  const char *keep;  // where the next chunk must start again; null: go on at next
  const char *next;
};

// The start tag at lt whose name is read, handled by the phase.
walk_step read_start_tag(cells_scan *s, const char *lt, const element_name &name, const char *end, bool last) {
  const text_span local = name.local;
  const int phase = s->phase;
  const bool wanted = (phase == cells_before && (span_is_literal(local, "sheetFormatPr") || span_is_literal(local, "col") ||
                                                  span_is_literal(local, "sheetData"))) ||
                      (phase == cells_in_data && (span_is_literal(local, "row") || span_is_literal(local, "c"))) ||
                      (phase == cells_after && span_is_literal(local, "hyperlink"));
  if (!wanted) return walk_step{nullptr, name.after};
  const char *close = tag_close(name.after, end);
  if (close == nullptr) return walk_step{last ? end : lt, end};
  if (span_is_literal(local, "c")) {
    const char *content_end = end;
    const char *resume = nullptr;
    const char *from = lt + s->searched > close + 1 ? lt + s->searched : close + 1;
    const char *after = close[-1] == '/' ? close + 1 : cell_end(from, end, &content_end, &resume);
    if (after == nullptr) {
      if (!last) {
        s->searched = static_cast<uint64_t>(resume - lt);
        return walk_step{lt, end};
      }
      // The part ends inside the cell: what it holds may be cut short.
      s->sheet->damage.truncated_row = s->row > 0 ? s->row : 1;
      return walk_step{end, end};
    }
    s->searched = 0;
    read_cell(s, name, close, content_end);
    return walk_step{nullptr, after};
  }
  if (span_is_literal(local, "row")) {
    read_row(s, name.after, close);
  } else if (span_is_literal(local, "col")) {
    read_column(s, name.after, close);
  } else if (span_is_literal(local, "sheetFormatPr")) {
    read_sheet_format(s, name.after, close);
  } else if (span_is_literal(local, "hyperlink")) {
    read_link(s, name.after, close);
  } else {
    s->sheet->damage.form = form_sheet_data;
    s->phase = close[-1] == '/' ? cells_after : cells_in_data;
  }
  return walk_step{nullptr, close + 1};
}

// The tags of [p, end) as the phase wants them; returns where the next
// chunk must start again.
const char *walk_cells(cells_scan *s, const char *p, const char *end, bool last) {
  for (;;) {
    if (s->pending != construct_none) {
      const char *terminator = construct_terminator(s->pending);
      const char *close = find_substring(p, end, terminator);
      const int64_t tail = static_cast<int64_t>(std::strlen(terminator)) - 1;
      if (close == nullptr) return end - p > tail ? end - tail : p;
      p = close + tail + 1;
      s->pending = construct_none;
    }
    const char *lt;
    const int step = next_markup_tag(p, end, cells_cut_room, &lt);
    if (step == step_end) return end;
    if (step == step_cut) return last ? end : lt;
    if (step == step_open) {
      s->pending = construct_at(lt, end);
      p = lt + construct_opening(s->pending);
      continue;
    }
    element_name name;
    if (!read_element_name(lt, end, &name)) {
      if (!last) return lt;
      p = lt + 1;
      continue;
    }
    if (name.closing) {
      if (s->phase == cells_in_data && span_is_literal(name.local, "sheetData")) s->phase = cells_after;
      p = name.after;
      continue;
    }
    const walk_step step_taken = read_start_tag(s, lt, name, end, last);
    if (step_taken.keep != nullptr) return step_taken.keep;
    p = step_taken.next;
  }
}

void note_head(cells_scan *s, const char *p, const char *end) {
  const int64_t room = head_room - s->head_length;
  const int64_t n = end - p < room ? end - p : room;
  if (n <= 0) return;
  std::memcpy(s->head + s->head_length, p, static_cast<size_t>(n));
  s->head_length += static_cast<int32_t>(n);
}

}  // namespace

namespace {

void parse_sheet_cells(const chunk_source *source, const workbook_model *model, sheet_cells *sheet,
                       pool_cursor *memory) {
  cells_scan *s = static_cast<cells_scan *>(arena_alloc(sizeof(cells_scan)));
  std::memset(s, 0, sizeof *s);
  s->sheet = sheet;
  s->model = model;
  s->memory = memory;
  carry_buffer carry = {nullptr, 0, 0};
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) break;
    if (slot->failed) {
      source->release(source->data);
      break;
    }
    const bool last = slot->last != 0;
    uint64_t length;
    const char *start = join_carry(&carry, slot, source->headroom, cell_markup_limit, &length);
    const char *end = start + length;
    if (s->head_length < head_room) note_head(s, start + (carry.length <= length ? carry.length : 0), end);
    const char *keep = walk_cells(s, start, end, last);
    source->release(source->data);
    // What is carried is one cell or tag, or a few bytes a chunk's end
    // may have cut: more than a cell may hold is no sheet a writer makes.
    if (!last && static_cast<uint64_t>(end - keep) > cell_markup_limit) {
      sheet->damage.oversized_row = s->row > 0 ? s->row : 1;
      break;
    }
    if (last) {
      if (s->phase == cells_in_data && s->sheet->damage.truncated_row == 0) {
        // The rows never closed: the part was cut off after its last whole cell.
        s->sheet->damage.truncated_row = s->row > 0 ? s->row : 1;
      }
      break;
    }
    keep_carry(&carry, start, keep, end, cell_markup_limit);
  }
  if (sheet->damage.form != form_sheet_data) sheet->damage.form = sheet_part_form(s->head, s->head + s->head_length, false);
}

}  // namespace
