#include "xlsx/sheet/sheet_part.h"

#include <cstring>

#include "runtime/platform.h"

#include "xlsx/markup/scan.h"
#include "columns/store_writer.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

void init_parser(sheet_parser *ps, const char *start, const char *end, const sheet_tags *tags, column_list *list,
                 const sheet_window *window, const xlsx_package *package, uint8_t *used) {
  std::memset(ps, 0, sizeof *ps);
  ps->start = start;
  ps->end = end;
  ps->tags = tags;
  ps->prefix = &tags->prefix;
  start_writer(&ps->writer, list);
  ps->writer.date_styles = package->model->date_styles;
  ps->writer.date_style_count = package->model->date_style_count;
  ps->writer.shared_string_na = package->model->shared_string_na;
  ps->writer.shared_string_count = package->model->shared_string_count;
  ps->writer.na = &package->model->na;
  ps->writer.date1904 = package->model->date1904;
  ps->writer.shared_string_used = used;
  ps->previous_row = -1;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
  ps->merged_areas = window->merged_areas;
  ps->row_marks = window->hidden != nullptr && window->hidden->rows != nullptr ? window->hidden : nullptr;
}

// Adds a finished parser's counters, rows and shared-string marks to the sheet.
void merge_parser(column_list *list, const sheet_parser *ps, uint8_t *used, int32_t used_count) {
  merge_writer(list, &ps->writer, used, used_count);
  list->cells_past_last_column += ps->cells_past_last_column;
}

// A part cut off after its rows lacks the end of its sheetData (outside
// any comment or CDATA section): the rows after the last one read may be
// lost. Returns the row at which the part ends, or 0 when it is complete,
// from what the parse of its last bytes saw: a row it ended inside, the
// end of sheetData (closed), the last row tag read.
int32_t truncated_row(const sheet_parser *ps, bool closed) {
  if (ps->truncated_row != 0) return ps->truncated_row;
  return closed ? 0 : ps->last_row_number;
}

// The start of the last row tag in [from, end) whose end is in view, or
// null. Bytes before from were searched before.
const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row) {
  const char *p = end;
  while (p > from) {
    const char *lt = platform_find_last_byte(from, '<', static_cast<size_t>(p - from));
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

// What a start tag before sheetData says of hidden columns and rows, for
// a read that leaves them out (name is the tag's local name): a col
// element hides its columns (min to max, counted from 1) where its
// "hidden" is true, and the sheet's format properties hide every row the
// sheet does not list where "zeroHeight" is true (its empty rows have no
// height). False where the tag's end is not in view: a later look with
// more bytes reads its attributes.
bool note_hidden_tag(hidden_marks *marks, const char *name, const char *end) {
  const bool column = end - name > 3 && std::memcmp(name, "col", 3) == 0 && in_class(tag_boundary_class, name[3]);
  const bool format = !column && end - name > 13 && std::memcmp(name, "sheetFormatPr", 13) == 0 &&
                      in_class(tag_boundary_class, name[13]);
  if (!column && !format) return true;
  if (std::memchr(name, '>', static_cast<size_t>(end - name)) == nullptr) return false;
  bool hidden = false;
  int32_t min = 0;
  int32_t max = 0;
  xml_attribute attribute;
  for (const char *q = name + (column ? 3 : 13); (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (column ? attribute_is(attribute, "hidden") : attribute_is(attribute, "zeroHeight"))
      hidden = schema_true(attribute.value);
    else if (attribute_is(attribute, "min")) min = parse_index(attribute.value.ptr, attribute.value.len);
    else if (attribute_is(attribute, "max")) max = parse_index(attribute.value.ptr, attribute.value.len);
  }
  if (column && hidden && min >= 1 && max >= min) mark_hidden_columns(marks, min - 1, max - 1);
  if (format && hidden && marks->rows != nullptr) marks->unlisted_hidden = 1;
  return true;
}

// The sheetData start tag in [p, end), passing over comments, CDATA
// sections and processing instructions before it. Returns where its name
// starts (after "<" and any prefix), and makes the sheet's tags with that
// prefix; null when not in view. *open is a construct that [p, end) does
// not close (then *resume is its start), else *resume is where a later
// search may start again. Where `marks` are given, the tags before it mark
// the hidden columns (note_hidden_tag).
const char *find_sheet_data(const char *p, const char *end, sheet_tags *tags, const char **open, const char **resume,
                            text_span *first_element, hidden_marks *marks) {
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
    if (marks != nullptr && lt[1] != '/' && !note_hidden_tag(marks, name, end)) {
      *resume = lt;
      return nullptr;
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

// Empties a sheet's stores and marks (of shared strings used, of hidden
// rows and columns) for a parse that starts again.
void clear_sheet(column_list *list, memory_pool *pool, uint8_t *used, const xlsx_package *package,
                 hidden_marks *marks) {
  if (pool != nullptr) pool_release(pool);
  reset_column_list(list, pool);
  if (used != nullptr) std::memset(used, 0, static_cast<size_t>(package->model->shared_string_count));
  clear_hidden_marks(marks);
}

}  // namespace
