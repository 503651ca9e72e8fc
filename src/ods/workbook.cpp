#include "ods/workbook.h"

#include <cstdio>
#include <cstring>

#include "columns/cell_text.h"
#include "ods/markup.h"
#include "ods/names.h"
#include "ods/text.h"
#include "runtime/arena.h"
#include "xlsx/markup/scan.h"

namespace {

// Where the list's walk is.
enum book_phase { book_before_root = 0, book_in_document = 1, book_after_root = 2 };

struct book_scan {
  workbook_model *model;
  bool names;                   // the named ranges and expressions are read too
  int32_t phase;                // a book_phase
  int32_t not_content;          // 1: the stream holds no OpenDocument document
  int32_t seen_markup;          // 1 once a byte other than white space was seen
  ods_prefixes prefixes;
  table_marks marks;            // the tags that matter inside a table
  int64_t depth;                // table:table elements open (sub-tables count)
  text_builder text;            // an attribute's decoded value
  text_span style_name;         // the table style being read (arena copy); ptr null outside one
  text_span *hidden_styles;     // names of table styles whose table-properties say display="false"
  int64_t hidden_count;
  int64_t hidden_capacity;
  sheet_entry *sheets;
  int64_t sheet_capacity;
  defined_name *defined;
  int64_t name_capacity;
  const sheet_wishes *wanted;   // the sheets a read asks for, where the walk may stop at the last of them
  uint8_t *met;                 // per wish: a sheet so far fulfils it
  int64_t unmet;                // wishes not yet met
  int32_t found;                // 1: every wish is met, at the table just read
};

// Room for one more item of `size` bytes in a list that grows by doubling
// in arena memory.
void *grow_list(void *items, int64_t count, int64_t *capacity, uint64_t size) {
  if (count < *capacity) return items;
  const int64_t more = *capacity > 0 ? 2 * *capacity : 16;
  void *grown = arena_alloc(size * static_cast<uint64_t>(more));
  if (count > 0) std::memcpy(grown, items, size * static_cast<uint64_t>(count));
  *capacity = more;
  return grown;
}

// An attribute's text, decoded, in arena memory of its own (the chunk it
// lies in is reused).
text_span kept_text(book_scan *scan, text_span value) {
  attribute_text(value, &scan->text);
  char *copy = static_cast<char *>(arena_alloc(static_cast<uint64_t>(scan->text.length) + 1));
  if (scan->text.length > 0) std::memcpy(copy, scan->text.bytes, static_cast<size_t>(scan->text.length));
  copy[scan->text.length] = '\0';
  return text_span{copy, static_cast<int32_t>(scan->text.length)};
}

bool span_equal(text_span a, text_span b) {
  return a.len == b.len && (a.len == 0 || std::memcmp(a.ptr, b.ptr, static_cast<size_t>(a.len)) == 0);
}

bool style_hides(const book_scan *scan, text_span style) {
  for (int64_t i = 0; i < scan->hidden_count; i++)
    if (span_equal(scan->hidden_styles[i], style)) return true;
  return false;
}

// A table style (style:style with style:family="table") opens; its
// properties say whether its tables show.
void read_style(book_scan *scan, const char *attributes, const char *end) {
  text_span name = {nullptr, 0};
  bool table = false;
  xml_attribute attribute;
  for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (attribute_in(&scan->prefixes, attribute, ns_style, "name")) name = attribute.value;
    else if (attribute_in(&scan->prefixes, attribute, ns_style, "family"))
      table = attribute.value.len == 5 && std::memcmp(attribute.value.ptr, "table", 5) == 0;
  }
  scan->style_name = table && name.ptr != nullptr ? kept_text(scan, name) : text_span{nullptr, 0};
}

// style:table-properties with table:display="false": the style hides its
// tables (OpenDocument's hidden sheets; it has no other level of hiding).
void read_table_properties(book_scan *scan, const char *attributes, const char *end) {
  if (scan->style_name.ptr == nullptr) return;
  xml_attribute attribute;
  for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (!attribute_in(&scan->prefixes, attribute, ns_table, "display")) continue;
    if (attribute.value.len == 5 && std::memcmp(attribute.value.ptr, "false", 5) == 0) {
      scan->hidden_styles = static_cast<text_span *>(
          grow_list(scan->hidden_styles, scan->hidden_count, &scan->hidden_capacity, sizeof(text_span)));
      scan->hidden_styles[scan->hidden_count++] = scan->style_name;
    }
  }
}

// A top-level table: the next sheet. A table without a name (no writer
// leaves it out) is called as the spreadsheet application calls a new
// sheet, by its place: "Sheet3".
void read_table(book_scan *scan, const char *attributes, const char *end, int64_t offset) {
  workbook_model *model = scan->model;
  text_span name = {nullptr, 0};
  text_span style = {nullptr, 0};
  xml_attribute attribute;
  for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (attribute_in(&scan->prefixes, attribute, ns_table, "name")) name = attribute.value;
    else if (attribute_in(&scan->prefixes, attribute, ns_table, "style-name")) style = attribute.value;
  }
  scan->sheets = static_cast<sheet_entry *>(grow_list(scan->sheets, model->sheet_count, &scan->sheet_capacity,
                                                      sizeof(sheet_entry)));
  sheet_entry *entry = &scan->sheets[model->sheet_count];
  std::memset(entry, 0, sizeof *entry);
  if (name.ptr != nullptr) {
    entry->name = kept_text(scan, name);
  } else {
    char *made = static_cast<char *>(arena_alloc(32));
    entry->name = text_span{made, std::snprintf(made, 32, "Sheet%lld", static_cast<long long>(model->sheet_count + 1))};
  }
  entry->kind = sheet_worksheet;
  entry->visibility = sheet_visible;
  if (style.ptr != nullptr) {
    attribute_text(style, &scan->text);
    if (style_hides(scan, text_span{scan->text.bytes, static_cast<int32_t>(scan->text.length)}))
      entry->visibility = sheet_hidden;
  }
  entry->locator = text_span{nullptr, 0};
  entry->offset = offset;
  entry->dimension = text_span{nullptr, 0};
  model->sheets = scan->sheets;
  model->sheet_count++;
  const sheet_wishes *wanted = scan->wanted;
  if (wanted == nullptr) return;
  for (int64_t i = 0; i < wanted->count; i++) {
    if (scan->met[i]) continue;
    const int64_t number = wanted->numbers[i];
    const char *wish = wanted->names[i];
    const bool met = number > 0 ? number == model->sheet_count
                                : static_cast<size_t>(entry->name.len) == std::strlen(wish) &&
                                      std::memcmp(entry->name.ptr, wish, static_cast<size_t>(entry->name.len)) == 0;
    if (met) {
      scan->met[i] = 1;
      scan->unmet--;
    }
  }
  scan->found = scan->unmet == 0;
}

// table:null-date (in the spreadsheet's calculation settings, before its
// tables): the day whose serial is 0. The two an application writes are
// the 1900 date system's 1899-12-30 (the default) and 1904-01-01, which
// the sheets' dates are then counted from, as in an xlsx workbook of the
// 1904 date system. Any other day leaves them in the 1900 system: their
// dates are the same either way, only their serials differ.
void read_null_date(book_scan *scan, const char *attributes, const char *end) {
  xml_attribute attribute;
  for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (!attribute_in(&scan->prefixes, attribute, ns_table, "date-value")) continue;
    const text_span value = trim_span(attribute.value);
    scan->model->date1904 = value.len >= 10 && std::memcmp(value.ptr, "1904-01-01", 10) == 0 &&
                            (value.len == 10 || value.ptr[10] == 'T');
  }
}

// table:named-range or table:named-expression: a name for the whole
// workbook (in the spreadsheet's table:named-expressions) or for the
// sheet whose table holds it. A name without a table:name is passed over.
void read_name(book_scan *scan, text_span local, const char *attributes, const char *end) {
  const bool range = local_is(local, "named-range");
  if (!range && !local_is(local, "named-expression")) return;
  text_span name = {nullptr, 0};
  text_span target = {nullptr, 0};
  text_span base = {nullptr, 0};
  xml_attribute attribute;
  for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (attribute_in(&scan->prefixes, attribute, ns_table, "name")) name = attribute.value;
    else if (attribute_in(&scan->prefixes, attribute, ns_table, "base-cell-address")) base = attribute.value;
    else if (range ? attribute_in(&scan->prefixes, attribute, ns_table, "cell-range-address")
                   : attribute_in(&scan->prefixes, attribute, ns_table, "expression"))
      target = attribute.value;
  }
  if (name.ptr == nullptr || name.len == 0) return;
  workbook_model *model = scan->model;
  scan->defined = static_cast<defined_name *>(grow_list(scan->defined, model->name_count, &scan->name_capacity,
                                                        sizeof(defined_name)));
  const text_span base_text = kept_text(scan, base);
  const text_span target_text = kept_text(scan, target);
  defined_name *out = &scan->defined[model->name_count++];
  *out = defined_name{kept_text(scan, name), scan->depth > 0 ? model->sheet_count - 1 : -1, text_span{nullptr, 0}, 0,
                      -1, text_span{nullptr, 0}};
  if (target.ptr != nullptr)
    out->formula = range ? range_formula(target_text, base_text) : expression_formula(target_text, base_text);
  model->names = scan->defined;
}

// The root element: its namespace declarations, and whether it is an
// OpenDocument document (office:document-content of a package's
// content.xml, or office:document, a flat file). Returns where the walk
// goes on, or the tag's start where the range cuts it.
const char *read_root(book_scan *scan, const ods_tag &tag, const char *end, bool last) {
  int empty;
  const char *after = close_of_tag(tag.after, end, &empty);
  if (after == nullptr) {
    if (last) scan->not_content = 1;
    return last ? end : tag.lt;
  }
  read_ods_namespaces(tag.after, after, &scan->prefixes);
  text_span local;
  const char *name = tag.lt + 1;
  const int32_t ns = name_namespace(&scan->prefixes, text_span{name, static_cast<int32_t>(tag.after - name)}, &local);
  if (tag.closing || empty || ns != ns_office || !(local_is(local, "document-content") || local_is(local, "document")))
    scan->not_content = 1;
  make_table_marks(&scan->prefixes, &scan->marks);
  scan->phase = book_in_document;
  return after;
}

// One tag of the document, whole in [tag.lt, end): what it says of the
// list. Returns where the walk goes on, or null where the range cuts the
// tag (its attributes are needed).
const char *read_document_tag(book_scan *scan, const ods_tag &tag, const char *end, int64_t offset) {
  const bool table = tag.ns == ns_table && local_is(tag.local, "table");
  if (tag.closing) {
    if (table && scan->depth > 0) scan->depth--;
    else if (tag.ns == ns_style && local_is(tag.local, "style")) scan->style_name = text_span{nullptr, 0};
    else if (scan->depth == 0 && tag.ns == ns_office && (local_is(tag.local, "document-content") || local_is(tag.local, "document")))
      scan->phase = book_after_root;
    return tag.after;
  }
  const bool null_date = tag.ns == ns_table && local_is(tag.local, "null-date");
  const bool wanted = table || null_date ||
                      (tag.ns == ns_style && (local_is(tag.local, "style") || local_is(tag.local, "table-properties"))) ||
                      (scan->names && tag.ns == ns_table && (local_is(tag.local, "named-range") || local_is(tag.local, "named-expression")));
  if (!wanted) return tag.after;
  int empty;
  const char *after = close_of_tag(tag.after, end, &empty);
  if (after == nullptr) return nullptr;
  if (table) {
    if (scan->depth == 0) read_table(scan, tag.after, after, offset);
    if (!empty) scan->depth++;
  } else if (null_date) {
    read_null_date(scan, tag.after, after);
  } else if (tag.ns == ns_style) {
    if (local_is(tag.local, "style")) read_style(scan, tag.after, after);
    else read_table_properties(scan, tag.after, after);
    if (empty && local_is(tag.local, "style")) scan->style_name = text_span{nullptr, 0};
  } else {
    read_name(scan, tag.local, tag.after, after);
  }
  return after;
}

// The walk's scanner (ods_scanner) for the list.
const char *scan_book_range(void *state, ods_walk *walk, const char *p, const char *end, bool last) {
  book_scan *scan = static_cast<book_scan *>(state);
  for (;;) {
    if (scan->not_content || scan->phase == book_after_root) {
      walk->done = scan->not_content;
      return end;
    }
    if (scan->phase == book_before_root) {
      // A byte-order mark, then white space and markup before the root:
      // the first byte other than white space opens markup.
      if (walk->position + (p - walk->range) == 0) {
        const int mark = starts_with_mark(p, end);
        if (mark < 0 && !last) return p;
        if (mark > 0) p += 3;
      }
      while (!scan->seen_markup && p < end && in_class(white_space_class, *p)) p++;
      if (!scan->seen_markup && p < end) {
        scan->seen_markup = 1;
        if (*p != '<') {
          scan->not_content = 1;
          continue;
        }
      }
    } else if (scan->depth > 0) {
      // Only a table's end, a sub-table and a sheet's own names matter
      // inside a table.
      p = next_table_mark(p, end, &scan->marks);
      if (p == nullptr) return end;
    }
    ods_tag tag;
    const int step = next_ods_tag(p, end, &scan->prefixes, &tag);
    if (step == ods_none) return end;
    if (step == ods_open) return open_construct(walk, tag.lt, end);
    if (step == ods_cut) return last ? end : tag.lt;
    const char *next = scan->phase == book_before_root
                           ? read_root(scan, tag, end, last)
                           : read_document_tag(scan, tag, end, walk->position + (tag.lt - walk->range));
    if (scan->found) {
      // The walk keeps the table's bytes from its start tag on for the
      // sheet's parse.
      walk->done = 1;
      return tag.lt;
    }
    if (next == nullptr) next = last ? end : tag.lt;
    if (next == tag.lt) return next;  // the range cuts the tag: it is carried
    p = next;
  }
}

book_scan *start_book_scan(workbook_model *model, bool names) {
  book_scan *scan = static_cast<book_scan *>(arena_alloc(sizeof(book_scan)));
  std::memset(scan, 0, sizeof *scan);
  scan->model = model;
  scan->names = names;
  usual_ods_prefixes(&scan->prefixes);
  model->sheets = nullptr;
  model->sheet_count = 0;
  model->names = nullptr;
  model->name_count = 0;
  model->date1904 = 0;
  return scan;
}

int book_outcome(const book_scan *scan, const ods_walk &walk) {
  if (scan->found) return ods_workbook_found;
  if (scan->not_content) return ods_workbook_not_content;
  if (walk.oversized) return ods_workbook_oversized;
  if (!walk.ended) return ods_workbook_stopped;
  if (scan->phase == book_before_root) return ods_workbook_not_content;
  return scan->phase == book_after_root ? ods_workbook_read : ods_workbook_cut;
}

// Reads the list from the source's chunks into the model: the sheets,
// their visibility and offsets, and with `names` the defined names.
// Returns an ods_workbook_outcome; what was read before a cut is kept.
int read_ods_content(const chunk_source *source, workbook_model *model, bool names) {
  book_scan *scan = start_book_scan(model, names);
  ods_walk walk;
  start_walk(&walk, false);
  walk_ods_stream(source, &walk, scan_book_range, scan, ods_tag_limit);
  return book_outcome(scan, walk);
}

// The same over content.xml of a package, streamed (inflated on another
// thread where the read may use one), and read to its end for its size
// and CRC-32 where the list stops before it: the stream's state then says
// whether the part is sound.
int read_ods_workbook(part_stream *stream, workbook_model *model, bool names, int workers) {
  if (stream_wants_thread(stream, workers)) start_stream_thread(stream);
  const chunk_source source = part_stream_source(stream);
  const int outcome = read_ods_content(&source, model, names);
  if (stream->state == stream_running) drain_part_stream(stream);
  if (stream->state != stream_complete) return ods_workbook_stopped;
  return outcome;
}

// The list of a read's sheets: streamed on this thread up to the start
// tag of the last sheet the read wishes for, where the walk stops and
// leaves the stream to that sheet's parse (*found says where it stands:
// the table's bytes so far, and the prefixes). Returns ods_workbook_found
// then; where the document ends first (a wish no sheet meets, which the
// read reports with the whole list), what read_ods_workbook returns.
int find_ods_sheets(part_stream *stream, workbook_model *model, const sheet_wishes *wanted, ods_table_start *found) {
  book_scan *scan = start_book_scan(model, false);
  scan->wanted = wanted;
  scan->met = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(wanted->count) + 1));
  std::memset(scan->met, 0, static_cast<size_t>(wanted->count) + 1);
  scan->unmet = wanted->count;
  ods_walk walk;
  start_walk(&walk, true);
  const chunk_source source = part_stream_source(stream);
  walk_ods_stream(&source, &walk, scan_book_range, scan, ods_tag_limit);
  // Found in the stream's last chunk, the table's bytes are not carried
  // (offset -1): its parse streams the part again, as a short part costs
  // little.
  if (scan->found && stream->state != stream_complete && stream->state != stream_running) return ods_workbook_stopped;
  if (scan->found) {
    const bool carried = !walk.ended && stream->state == stream_running;
    *found = ods_table_start{walk.carry, carried ? walk.position : -1, scan->prefixes};
    return ods_workbook_found;
  }
  if (stream->state == stream_running) drain_part_stream(stream);
  if (stream->state != stream_complete) return ods_workbook_stopped;
  return book_outcome(scan, walk);
}

}  // namespace
