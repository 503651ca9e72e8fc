#include "xls/names.h"

#include <cstdio>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/column_store.h"
#include "columns/number.h"
#include "runtime/arena.h"

namespace {

void keep_record(xls_record **items, int64_t *count, int64_t *capacity, const xls_record &record) {
  if (*count == *capacity) {
    const int64_t more = *capacity > 0 ? 2 * *capacity : 16;
    xls_record *grown = static_cast<xls_record *>(arena_alloc(sizeof(xls_record) * static_cast<uint64_t>(more)));
    if (*count > 0) std::memcpy(grown, *items, sizeof(xls_record) * static_cast<uint64_t>(*count));
    *items = grown;
    *capacity = more;
  }
  (*items)[(*count)++] = record;
}

void keep_name_record(xls_name_records *kept, const xls_record &record) {
  switch (record.type) {
    case record_name: keep_record(&kept->names, &kept->name_count, &kept->name_capacity, record); break;
    case record_supbook: keep_record(&kept->books, &kept->book_count, &kept->book_capacity, record); break;
    case record_externsheet:
      if (kept->sheet_table.data == nullptr) kept->sheet_table = record;
      break;
    default: break;
  }
}

// The names the application gives itself, by the code a built-in name's
// record holds in place of its name; written as the xlsx format writes them
// (without their "_xlnm." prefix). Null past the list.
const char *builtin_name(uint32_t code) {
  static const char *const names[] = {
      "Consolidate_Area", "Auto_Open",  "Auto_Close", "Extract",       "Database",        "Criteria",    "Print_Area",
      "Print_Titles",     "Recorder",   "Data_Form",  "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase",
  };
  return code < sizeof names / sizeof names[0] ? names[code] : nullptr;
}

// The sheet (or sheets) that entry ixti of a BIFF8 workbook's sheet table
// (EXTERNSHEET) names, and "!"; "#REF!" where they were deleted.
// sheet_none for a reference into another workbook or an add-in.
struct xls_sheet_context {
  const xls_name_records *kept;
  const workbook_model *model;
};

int put_xls_sheets(formula_buffer *out, const void *context, uint32_t ixti) {
  const xls_sheet_context *at = static_cast<const xls_sheet_context *>(context);
  const xls_record &table = at->kept->sheet_table;
  if (table.data == nullptr || table.length < 2) return sheet_none;
  const uint16_t count = read_le16(table.data);
  if (ixti >= count || 2 + 6 * (static_cast<int64_t>(ixti) + 1) > table.length) return sheet_none;
  const uint8_t *xti = table.data + 2 + 6 * ixti;
  const uint16_t book = read_le16(xti);
  const int16_t first = static_cast<int16_t>(read_le16(xti + 2));
  const int16_t last = static_cast<int16_t>(read_le16(xti + 4));
  // The workbook's own sheets are those of the SUPBOOK that says so.
  if (book >= at->kept->book_count) return sheet_none;
  const xls_record &supbook = at->kept->books[book];
  if (supbook.length < 4 || read_le16(supbook.data + 2) != 0x0401) return sheet_none;
  if (first < 0 || last < first || last >= at->model->sheet_count) {
    put_text(out, "#REF!");
    return sheet_deleted;
  }
  put_sheet(out, at->model->sheets[first].name);
  if (last != first) {
    put_text(out, ":");
    put_sheet(out, at->model->sheets[last].name);
  }
  put_text(out, "!");
  return sheet_named;
}

text_span render_formula(const uint8_t *p, int32_t size, const formula_layout *layout,
                         const formula_resolver *resolver, formula_buffer *scratch) {
  const formula_tokens tokens = {p, size, nullptr, 0, 0, 0, true};
  formula_result result;
  if (formula_text(&tokens, layout, resolver, scratch, &result) != formula_decoded || result.computes)
    return text_span{nullptr, 0};
  char *text = static_cast<char *>(arena_alloc(static_cast<uint64_t>(scratch->length) + 1));
  std::memcpy(text, scratch->bytes, static_cast<size_t>(scratch->length));
  text[scratch->length] = '\0';
  return text_span{text, scratch->length};
}

formula_buffer name_scratch() {
  return formula_buffer{static_cast<char *>(arena_alloc(static_cast<uint64_t>(formula_text_room))), 0,
                        formula_text_room, false};
}

void read_xls_names(const xls_name_records *kept, workbook_model *model) {
  model->names = nullptr;
  model->name_count = 0;
  if (kept->name_count == 0) return;
  model->names = static_cast<defined_name *>(arena_alloc(sizeof(defined_name) * static_cast<uint64_t>(kept->name_count)));
  const xls_sheet_context context = {kept, model};
  const formula_resolver resolver = {put_xls_sheets, nullptr, nullptr, &context};
  formula_buffer scratch = name_scratch();
  for (int64_t i = 0; i < kept->name_count; i++) {
    const xls_record &record = kept->names[i];
    if (record.length < 15) continue;
    const uint8_t *d = record.data;
    const uint16_t flags = read_le16(d);
    const int32_t count = d[3];
    const int32_t size = read_le16(d + 4);
    const uint16_t sheet = read_le16(d + 8);
    const int wide = d[14] & 1;
    const int64_t name_bytes = static_cast<int64_t>(count) * (wide ? 2 : 1);
    if (count == 0 || 15 + name_bytes + size > record.length || sheet > model->sheet_count) continue;
    defined_name entry = {text_span{nullptr, 0}, -1, text_span{nullptr, 0}, 0, -1, text_span{nullptr, 0}};
    entry.scope = sheet == 0 ? -1 : sheet - 1;
    entry.hidden = flags & 1;
    if (flags & 0x20) {
      const char *builtin = builtin_name(wide ? read_le16(d + 15) : d[15]);
      if (builtin == nullptr) continue;
      char *text = static_cast<char *>(arena_alloc(32));
      entry.name = text_span{text, static_cast<int32_t>(std::snprintf(text, 32, "_xlnm.%s", builtin))};
    } else {
      entry.name = xls_text(d + 15, count, wide, nullptr);
    }
    entry.formula = render_formula(d + 15 + name_bytes, size, &biff8_layout, &resolver, &scratch);
    model->names[model->name_count++] = entry;
  }
}

}  // namespace
