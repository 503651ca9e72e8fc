#include "xlsx/workbook/details.h"

#include <cstring>

#include "runtime/host.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// "1" and "true" are the schema's true; anything else reads as false.
bool schema_true(text_span value) { return span_equals(value, "1") || span_equals(value, "true"); }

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
    defined_name entry = {text_span{nullptr, 0}, -1, text_span{nullptr, 0}, 0};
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

// The dimension element comes before the cells, in the part's first
// kilobytes: only the stream's first chunk is read, however long the part.
struct dimension_step {
  xlsx_package *package;
  const char *part;
  part_stream *stream;
  text_span found;  // out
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
  for (const char *q = tag + dimension.len; (q = next_attribute(q, end, &attribute)) != nullptr;)
    if (attribute_is(attribute, "ref") && attribute.value.len > 0) step->found = decode_span(attribute.value);
}

text_span sheet_dimension(xlsx_package *package, const char *part) {
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  dimension_step step = {package, part, &stream, text_span{nullptr, 0}};
  host_guard(read_dimension, &step, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  return step.found;
}

// One table part's table element and its column names.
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
  out->name = decode_span(display.len > 0 ? display : name);
  if (out->name.len <= 0 || out->ref.len <= 0) return false;
  out->ref = decode_span(out->ref);
  int64_t capacity = 0;
  int64_t count = 0;
  for (const char *q = find_tag(p + table.len, end, column.text); q != nullptr; q = find_tag(q + column.len, end, column.text)) {
    text_span column_name = {nullptr, 0};
    for (const char *a = q + column.len; (a = next_attribute(a, end, &attribute)) != nullptr;)
      if (attribute_is(attribute, "name")) column_name = attribute.value;
    out->columns = static_cast<text_span *>(grow_items(out->columns, count, &capacity, sizeof(text_span)));
    out->columns[count++] = decode_span(column_name);
  }
  out->column_count = static_cast<int32_t>(count);
  return true;
}

// The tables a worksheet's relationships name.
void read_sheet_tables(xlsx_package *package, const char *sheet_part, int64_t sheet, workbook_model *model,
                       int64_t *capacity) {
  char rels_name[part_path_size];
  relationships_part_name(sheet_part, rels_name);
  part_buffer rels = {nullptr, 0};
  if (rels_name[0] == '\0' || extract_markup_part(package, rels_name, &rels) != 1) return;
  const char *end = rels.bytes + rels.length;
  prefixed_tag tag;
  relationship_tag(rels, &tag);
  relationship_element found;
  for (const char *p = rels.bytes; (p = next_relationship(p, end, &tag, &found)) != nullptr;) {
    if (found.external || found.target.len < 0 || found.type.len < 0 || !ends_with(found.type, "/table")) continue;
    char table_name[part_path_size];
    if (!resolve_part_name(sheet_part, found.target, table_name)) continue;
    part_buffer part = {nullptr, 0};
    if (extract_markup_part(package, table_name, &part) != 1) continue;
    table_entry entry;
    if (!read_table_part(part, sheet, &entry)) continue;
    model->tables = static_cast<table_entry *>(grow_items(model->tables, model->table_count, capacity, sizeof(table_entry)));
    model->tables[model->table_count++] = entry;
  }
}

void read_sheet_details(xlsx_package *package, workbook_model *model, bool dimensions, bool tables) {
  model->tables = nullptr;
  model->table_count = 0;
  int64_t capacity = 0;
  for (int64_t i = 0; i < model->sheet_count; i++) {
    sheet_entry &entry = model->sheets[i];
    if (entry.kind != sheet_worksheet) continue;
    char rid[relationship_id_size];
    if (entry.locator.len >= relationship_id_size) continue;
    if (entry.locator.len > 0) std::memcpy(rid, entry.locator.ptr, static_cast<size_t>(entry.locator.len));
    rid[entry.locator.len > 0 ? entry.locator.len : 0] = '\0';
    char part[part_path_size];
    resolve_sheet_path(package->relationships, package->workbook_path, rid, i + 1, part);
    if (part[0] == '\0') continue;
    if (dimensions) entry.dimension = sheet_dimension(package, part);
    if (tables) read_sheet_tables(package, part, i, model, &capacity);
  }
}

}  // namespace
