#include "xlsx/workbook/details.h"

#include <algorithm>
#include <cstring>

#include "columns/name_area.h"
#include "runtime/arena.h"
#include "runtime/host.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// A whole number attribute; `otherwise` where it is absent or no number.
int64_t number_value(text_span value, int64_t otherwise) {
  if (value.len <= 0 || value.len > 18) return otherwise;
  int64_t n = 0;
  for (int32_t i = 0; i < value.len; i++) {
    if (value.ptr[i] < '0' || value.ptr[i] > '9') return otherwise;
    n = n * 10 + (value.ptr[i] - '0');
  }
  return n;
}

// Doubles an array of `size`-byte items in scratch memory.
void *grow_items(void *items, int64_t count, int64_t *capacity, size_t size) {
  if (count < *capacity) return items;
  const int64_t more = *capacity > 0 ? 2 * *capacity : 8;
  void *grown = host_scratch(static_cast<size_t>(more), size);
  if (count > 0) std::memcpy(grown, items, static_cast<size_t>(count) * size);
  *capacity = more;
  return grown;
}

void read_defined_names(part_buffer workbook, workbook_model *model) {
  model->names = nullptr;
  model->name_count = 0;
  if (workbook.bytes == nullptr) return;
  const char *end = workbook.bytes + workbook.length;
  tag_prefix prefix;
  find_element_prefix(workbook.bytes, end, "workbook", &prefix);
  prefixed_tag tag;
  make_tag(&prefix, "<", "definedName", &tag);
  int64_t capacity = 0;
  for (const char *p = find_tag(workbook.bytes, end, tag.text); p != nullptr; p = find_tag(p, end, tag.text)) {
    defined_name entry = {text_span{nullptr, 0}, -1, text_span{nullptr, 0}, 0, -1, text_span{nullptr, 0}};
    xml_attribute attribute;
    const char *after = p + tag.len;
    for (const char *q = after; (q = next_attribute(q, end, &attribute)) != nullptr; after = q) {
      if (attribute_is(attribute, "name")) entry.name = attribute.value;
      else if (attribute_is(attribute, "localSheetId")) entry.scope = number_value(attribute.value, -2);
      else if (attribute_is(attribute, "hidden")) entry.hidden = schema_true(attribute.value);
    }
    int empty = 0;
    const char *content = end_of_tag(after, end, &empty);
    if (content >= end) break;
    p = content;
    // A name without a name, or scoped to a sheet the list lacks, names
    // nothing anyone can use.
    if (entry.name.len <= 0 || entry.scope < -1 || entry.scope >= model->sheet_count) continue;
    if (!empty) {
      const char *close = find_end_tag(content, end, &prefix, "definedName", 11);
      if (close == nullptr) break;
      entry.formula = decode_span(text_span{content, static_cast<int32_t>(close - content)});
      p = close;
    }
    entry.name = decode_span(entry.name);
    model->names = static_cast<defined_name *>(grow_items(model->names, model->name_count, &capacity, sizeof(defined_name)));
    model->names[model->name_count++] = entry;
  }
}

// A copy in the host's scratch memory. Each part's buffers are given back
// to the arena (arena_rewind) before what was read from them is kept: the
// host's scratch memory may be the arena itself.
text_span keep_text(text_span text) {
  if (text.ptr == nullptr || text.len <= 0) return text_span{text.ptr == nullptr ? nullptr : "", 0};
  char *copy = static_cast<char *>(host_scratch(static_cast<size_t>(text.len), 1));
  std::memcpy(copy, text.ptr, static_cast<size_t>(text.len));
  return text_span{copy, text.len};
}

// An attribute's text as a cell's text would read: references, then the
// format's "_xHHHH_" escapes ("Handle_x000a_Bars" is two lines); a copy in
// scratch memory.
text_span keep_escaped_text(text_span value) {
  if (value.ptr == nullptr || value.len <= 0) return keep_text(value);
  char *out = static_cast<char *>(host_scratch(static_cast<size_t>(value.len), 1));
  const int32_t n = decode_entities(value.ptr, value.len, out);
  return text_span{out, decode_escapes(out, n)};
}

// The dimension element comes before the cells, in the part's first
// kilobytes: only the stream's first chunk is read, however long the part.
struct dimension_step {
  xlsx_package *package;
  const char *part;
  part_stream *stream;
  char *into;      // where the decoded ref is copied, when it fits
  int32_t room;    // bytes at into
  int32_t length;  // out: the decoded ref's length; -1 where the part states none
};

void read_dimension(void *data) {
  dimension_step *step = static_cast<dimension_step *>(data);
  if (open_part_stream(step->package, step->part, step->stream) != 1) return;
  const chunk_slot *slot = next_chunk(step->stream);
  if (slot == nullptr || slot->failed) return;
  const char *bytes = slot->bytes + step->stream->headroom;
  const char *end = bytes + slot->length;
  tag_prefix prefix;
  find_element_prefix(bytes, end, "worksheet", &prefix);
  prefixed_tag dimension;
  prefixed_tag cells;
  make_tag(&prefix, "<", "dimension", &dimension);
  make_tag(&prefix, "<", "sheetData", &cells);
  const char *stop = find_tag(bytes, end, cells.text);
  const char *tag = find_tag(bytes, stop != nullptr ? stop : end, dimension.text);
  if (tag == nullptr) return;
  xml_attribute attribute;
  text_span ref = {nullptr, 0};
  for (const char *q = tag + dimension.len; (q = next_attribute(q, end, &attribute)) != nullptr;)
    if (attribute_is(attribute, "ref") && attribute.value.len > 0) ref = attribute.value;
  if (ref.ptr == nullptr) return;
  const text_span decoded = decode_span(ref);
  step->length = decoded.len;
  if (decoded.len <= step->room) std::memcpy(step->into, decoded.ptr, static_cast<size_t>(decoded.len));
}

// One look at the part's first chunk; its buffers (some 150 KB even for a
// small part) are given back at once: a workbook may list many thousands
// of sheets.
int32_t find_dimension(xlsx_package *package, const char *part, char *into, int32_t room) {
  const arena_mark mark = arena_position();
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  dimension_step step = {package, part, &stream, into, room, -1};
  host_guard(read_dimension, &step, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  arena_rewind(mark);
  return step.length;
}

// A range is a few bytes ("A1:XFD1048576"); a longer text is looked for
// again, into room made for it.
text_span sheet_dimension(xlsx_package *package, const char *part) {
  char found[64];
  const int32_t length = find_dimension(package, part, found, static_cast<int32_t>(sizeof found));
  if (length < 0) return text_span{nullptr, 0};
  if (length <= static_cast<int32_t>(sizeof found)) return keep_text(text_span{found, length});
  char *kept = static_cast<char *>(host_scratch(static_cast<size_t>(length), 1));
  if (find_dimension(package, part, kept, length) != length) return text_span{nullptr, 0};
  return text_span{kept, length};
}

// A table part's markup that matters, its table element up to the end of
// its tableColumns, is small; what may follow (filters, styles, extensions,
// padding) is never read. White space between elements and runs of it
// inside tags are dropped, and comments with them, as the part streams in,
// so padding costs nothing; what is kept is bounded (table_markup_limit).

// The filter's place in the markup.
enum markup_place { in_text = 0, in_tag = 1, in_value = 2, in_comment = 3 };

struct table_markup {
  char *bytes;        // what is kept (arena)
  uint64_t length;
  uint64_t capacity;  // table_markup_limit at most
  int32_t place;      // a markup_place
  char quote;         // the quote that ends the attribute value being read
  int32_t opening;    // bytes of "<!--" matched at the tag's start (0: past it)
  int32_t dashes;     // "-" just passed in a comment
  int32_t space;      // the byte kept last in a tag is white space
  int32_t full;       // the bound was reached
};

inline bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

void keep_markup(table_markup *m, const char *p, const char *end) {
  for (; p < end && !m->full; p++) {
    const char c = *p;
    switch (m->place) {
      case in_text:
        if (is_white_space(c)) continue;
        if (c == '<') m->place = in_tag, m->opening = 1, m->space = 0;
        break;
      case in_tag:
        if (m->opening > 0) {
          // "<!--" opens a comment, whose "<!-" already kept is taken back.
          const char wanted = m->opening == 1 ? '!' : '-';
          m->opening = c == wanted ? m->opening + 1 : 0;
          if (m->opening == 4) {
            m->length -= 3;
            m->place = in_comment;
            m->dashes = 0;
            continue;
          }
        }
        if (is_white_space(c)) {
          if (m->space) continue;
          m->space = 1;
          if (m->length >= m->capacity) m->full = 1;
          else m->bytes[m->length++] = ' ';
          continue;
        }
        m->space = 0;
        if (c == '"' || c == '\'') m->place = in_value, m->quote = c;
        else if (c == '>') m->place = in_text;
        break;
      case in_value:
        if (c == m->quote) m->place = in_tag;
        break;
      default:
        if (c == '>' && m->dashes >= 2) m->place = in_text;
        m->dashes = c == '-' ? m->dashes + 1 : 0;
        continue;
    }
    if (m->length >= m->capacity) m->full = 1;
    else m->bytes[m->length++] = c;
  }
}

struct table_step {
  xlsx_package *package;
  const char *part;
  part_stream *stream;
  table_markup *markup;  // out: the part's markup that matters
  int32_t complete;      // out: 1 where it was read to its end or past its tableColumns
};

void read_table_markup(void *data) {
  table_step *step = static_cast<table_step *>(data);
  if (open_part_stream(step->package, step->part, step->stream) != 1) return;
  table_markup *m = step->markup;
  tag_prefix prefix;
  bool prefix_known = false;
  uint64_t looked = 0;
  uint64_t searched = 0;
  for (;;) {
    chunk_slot *slot = next_chunk(step->stream);
    if (slot == nullptr || slot->failed) return;
    const char *bytes = slot->bytes + step->stream->headroom;
    keep_markup(m, bytes, bytes + slot->length);
    const int32_t last = slot->last;
    release_chunk(step->stream);
    if (m->full) return;
    const char *kept = m->bytes;
    const char *kept_end = kept + m->length;
    if (!prefix_known) {
      // The table element's start tag, looked for in what is new, from the
      // longest prefixed name before it.
      const uint64_t back = sizeof prefix.bytes + 8;
      prefix_known = find_element_prefix(kept + (looked > back ? looked - back : 0), kept_end, "table", &prefix) != nullptr;
      looked = m->length;
    }
    if (prefix_known) {
      // Only the bytes kept since the last look are searched, from an end
      // tag's length before them.
      const uint64_t back = static_cast<uint64_t>(prefix.len) + 16;
      const char *from = kept + (searched > back ? searched - back : 0);
      if (find_end_tag(from, kept_end, &prefix, "tableColumns", 12) != nullptr) {
        step->complete = 1;
        return;
      }
      searched = m->length;
    }
    if (last) {
      step->complete = 1;
      return;
    }
  }
}

// One table part's table element and its column names, read from its
// kept markup into scratch memory that outlives the markup.
bool read_table_part(part_buffer part, int64_t sheet, table_entry *out) {
  const char *end = part.bytes + part.length;
  tag_prefix prefix;
  find_element_prefix(part.bytes, end, "table", &prefix);
  prefixed_tag table;
  prefixed_tag column;
  make_tag(&prefix, "<", "table", &table);
  make_tag(&prefix, "<", "tableColumn", &column);
  const char *p = find_tag(part.bytes, end, table.text);
  if (p == nullptr) return false;
  text_span name = {nullptr, 0};
  text_span display = {nullptr, 0};
  *out = table_entry{text_span{nullptr, 0}, sheet, text_span{nullptr, 0}, 1, 0, nullptr, 0};
  xml_attribute attribute;
  for (const char *q = p + table.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (attribute_is(attribute, "name")) name = attribute.value;
    else if (attribute_is(attribute, "displayName")) display = attribute.value;
    else if (attribute_is(attribute, "ref")) out->ref = attribute.value;
    else if (attribute_is(attribute, "headerRowCount")) out->header_rows = static_cast<int32_t>(number_value(attribute.value, 1) != 0);
    else if (attribute_is(attribute, "totalsRowCount")) out->totals_rows = static_cast<int32_t>(number_value(attribute.value, 0) > 0 ? 1 : 0);
  }
  out->name = keep_text(decode_span(display.len > 0 ? display : name));
  if (out->name.len <= 0 || out->ref.len <= 0) return false;
  out->ref = keep_text(decode_span(out->ref));
  int64_t capacity = 0;
  int64_t count = 0;
  for (const char *q = find_tag(p + table.len, end, column.text); q != nullptr; q = find_tag(q + column.len, end, column.text)) {
    text_span column_name = {nullptr, 0};
    for (const char *a = q + column.len; (a = next_attribute(a, end, &attribute)) != nullptr;)
      if (attribute_is(attribute, "name")) column_name = attribute.value;
    out->columns = static_cast<text_span *>(grow_items(out->columns, count, &capacity, sizeof(text_span)));
    out->columns[count++] = keep_escaped_text(column_name);
  }
  out->column_count = static_cast<int32_t>(count);
  return true;
}

// Reads one table part into the list, through `markup`, whose room is
// reused from part to part; the stream's buffers are given back before
// what was read is kept.
void read_table(xlsx_package *package, const char *name, int64_t sheet, table_markup *markup, workbook_model *model,
                int64_t *capacity) {
  char *const bytes = markup->bytes;
  const uint64_t room = markup->capacity;
  std::memset(markup, 0, sizeof *markup);
  markup->bytes = bytes;
  markup->capacity = room;
  const arena_mark mark = arena_position();
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  table_step step = {package, name, &stream, markup, 0};
  host_guard(read_table_markup, &step, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  arena_rewind(mark);
  markup->bytes[markup->length] = '\0';
  if (markup->full) model->tables_too_large++;
  table_entry entry;
  if (!step.complete || !read_table_part(part_buffer{markup->bytes, static_cast<int64_t>(markup->length)}, sheet, &entry))
    return;
  model->tables = static_cast<table_entry *>(grow_items(model->tables, model->table_count, capacity, sizeof(table_entry)));
  model->tables[model->table_count++] = entry;
}

// Which parts were found already, by their entry in the archive: a part
// that several sheets or relationships name is read, and listed, once.
enum part_use { used_as_table = 1, used_as_relationships = 2 };

struct parts_read {
  int64_t *sheet_of;       // per entry: the first sheet whose worksheet part it is, or -1
  uint8_t *used;           // per entry: part_use bits of what it was found as
  int64_t count;           // entries in the archive
  pending_table *tables;   // the table parts to read, in the order found (at most one per entry)
  int64_t table_count;
};

// An entry of the archive by part name; -1 where it has none.
int64_t part_entry(xlsx_package *package, const char *name, const parts_read *read) {
  zip_uint64_t index;
  zip_entry entry;
  if (stat_entry(package, name, &index, &entry) != 1 || index >= static_cast<zip_uint64_t>(read->count)) return -1;
  return static_cast<int64_t>(index);
}

// The table parts a worksheet's relationships name, each new one added to
// read->tables; the relationships part's buffer is given back after.
void find_sheet_tables(xlsx_package *package, const char *sheet_part, int64_t sheet, parts_read *read) {
  char rels_name[part_path_size];
  relationships_part_name(sheet_part, rels_name);
  if (rels_name[0] == '\0') return;
  const int64_t rels_index = part_entry(package, rels_name, read);
  if (rels_index < 0 || (read->used[rels_index] & used_as_relationships)) return;
  read->used[rels_index] |= used_as_relationships;
  const arena_mark mark = arena_position();
  part_buffer rels = {nullptr, 0};
  if (extract_markup_part(package, rels_name, &rels) == 1) {
    const char *end = rels.bytes + rels.length;
    prefixed_tag tag;
    relationship_tag(rels, &tag);
    relationship_element found;
    for (const char *p = rels.bytes; (p = next_relationship(p, end, &tag, &found)) != nullptr;) {
      if (found.external || found.target.len < 0 || found.type.len < 0 || !ends_with(found.type, "/table")) continue;
      char table_name[part_path_size];
      if (!resolve_part_name(sheet_part, found.target, table_name)) continue;
      const int64_t index = part_entry(package, table_name, read);
      if (index < 0 || (read->used[index] & used_as_table)) continue;
      read->used[index] |= used_as_table;
      read->tables[read->table_count++] = pending_table{sheet, index};
    }
  }
  arena_rewind(mark);
}

// The tables found, read one after another through one buffer of the
// largest room any of them needs.
void read_tables(xlsx_package *package, const pending_table *tables, int64_t count, workbook_model *model) {
  uint64_t room = 0;
  for (int64_t i = 0; i < count; i++) {
    const char *name = zip_get_name(package->zip, static_cast<zip_uint64_t>(tables[i].entry), ZIP_FL_ENC_RAW);
    // A part in UTF-16 may be half again as long once it is UTF-8.
    const int64_t claimed = name != nullptr ? claimed_part_size(package, name) : -1;
    const uint64_t most = claimed > 0 ? static_cast<uint64_t>(claimed) / 2 * 3 + 8 : 0;
    if (most > room) room = most;
  }
  if (room > table_markup_limit) room = table_markup_limit;
  table_markup markup;
  std::memset(&markup, 0, sizeof markup);
  markup.bytes = static_cast<char *>(arena_alloc(room + 1));
  markup.capacity = room;
  int64_t capacity = 0;
  for (int64_t i = 0; i < count; i++) {
    const char *name = zip_get_name(package->zip, static_cast<zip_uint64_t>(tables[i].entry), ZIP_FL_ENC_RAW);
    if (name != nullptr) read_table(package, name, tables[i].sheet, &markup, model, &capacity);
  }
}

void read_sheet_details(xlsx_package *package, workbook_model *model, bool dimensions, bool tables,
                        const detail_parsers *parsers) {
  model->tables = nullptr;
  model->table_count = 0;
  const zip_int64_t entries = package->zip != nullptr ? zip_get_num_entries(package->zip, 0) : 0;
  parts_read read = {nullptr, nullptr, entries > 0 ? static_cast<int64_t>(entries) : 0, nullptr, 0};
  const size_t slots = static_cast<size_t>(read.count > 0 ? read.count : 1);
  read.sheet_of = static_cast<int64_t *>(host_scratch(slots, sizeof(int64_t)));
  read.used = static_cast<uint8_t *>(host_scratch(slots, 1));
  read.tables = static_cast<pending_table *>(host_scratch(slots, sizeof(pending_table)));
  for (int64_t i = 0; i < read.count; i++) read.sheet_of[i] = -1;
  std::memset(read.used, 0, slots);
  const relationship_index relationships = index_relationships(package->relationships);
  for (int64_t i = 0; i < model->sheet_count; i++) {
    sheet_entry &entry = model->sheets[i];
    if (entry.kind != sheet_worksheet) continue;
    if (entry.locator.len >= relationship_id_size) continue;
    char part[part_path_size];
    sheet_part_name(package, &relationships, entry.locator, i + 1, part);
    if (part[0] == '\0') continue;
    // Sheet entries that share a part share its range (and its tables,
    // listed with the first of them: its relationships are read once).
    const int64_t index = part_entry(package, part, &read);
    if (index >= 0 && read.sheet_of[index] >= 0) {
      entry.dimension = model->sheets[read.sheet_of[index]].dimension;
      continue;
    }
    if (index >= 0) read.sheet_of[index] = i;
    if (dimensions && index >= 0) entry.dimension = parsers->dimension(package, part);
    if (tables) find_sheet_tables(package, part, i, &read);
  }
  if (tables && read.table_count > 0) parsers->tables(package, read.tables, read.table_count, model);
}

}  // namespace
