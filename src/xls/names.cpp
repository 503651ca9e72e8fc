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

void put_text(formula_text *out, const char *text, int32_t n) {
  if (out->failed || n < 0) return;
  if (out->length + n > out->capacity) {
    out->failed = true;
    return;
  }
  std::memcpy(out->bytes + out->length, text, static_cast<size_t>(n));
  out->length += n;
}
void put(formula_text *out, const char *text, int32_t n) { put_text(out, text, n); }
void put(formula_text *out, const char *text) { put_text(out, text, static_cast<int32_t>(std::strlen(text))); }

// Whether a sheet name would read as something else where a formula writes
// it bare: a cell reference in either notation ("AB12", "R1C1", "R", "C3"),
// which the application quotes however plain its letters are.
bool reads_as_reference(text_span name) {
  int32_t letters = 0;
  int64_t column = 0;  // 1 for A
  for (; letters < name.len && (name.ptr[letters] | 0x20) >= 'a' && (name.ptr[letters] | 0x20) <= 'z'; letters++)
    if (letters < 3) column = column * 26 + ((name.ptr[letters] | 0x20) - 'a' + 1);
  int32_t digits = letters;
  while (digits < name.len && name.ptr[digits] >= '0' && name.ptr[digits] <= '9') digits++;
  if (letters >= 1 && letters <= 3 && digits > letters && digits == name.len && column <= max_columns) return true;
  // R1C1: "R" with an optional number, then "C" with an optional one; or either alone.
  int32_t i = 0;
  bool any = false;
  if (i < name.len && (name.ptr[i] | 0x20) == 'r') {
    any = true;
    for (i++; i < name.len && name.ptr[i] >= '0' && name.ptr[i] <= '9';) i++;
  }
  if (i < name.len && (name.ptr[i] | 0x20) == 'c') {
    any = true;
    for (i++; i < name.len && name.ptr[i] >= '0' && name.ptr[i] <= '9';) i++;
  }
  return any && i == name.len;
}

// A sheet name as a reference writes it: quoted (quotes doubled) unless it
// is letters (any beyond ASCII among them), digits, underscores and
// periods not starting with a digit, and reads as no cell reference.
void put_sheet(formula_text *out, text_span name) {
  bool plain = name.len > 0 && !(name.ptr[0] >= '0' && name.ptr[0] <= '9');
  for (int32_t i = 0; i < name.len && plain; i++) {
    const char c = name.ptr[i];
    plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            static_cast<unsigned char>(c) >= 0x80;
  }
  if (plain && !reads_as_reference(name)) {
    put(out, name.ptr, name.len);
    return;
  }
  put(out, "'");
  for (int32_t i = 0; i < name.len; i++) {
    if (name.ptr[i] == '\'') put(out, "''", 2);
    else put(out, name.ptr + i, 1);
  }
  put(out, "'");
}

// The sheet (or sheets) that entry ixti of a BIFF8 workbook's sheet table
// (EXTERNSHEET) names, and "!"; "#REF!" where they were deleted.
// sheet_none for a reference into another workbook or an add-in.
struct xls_sheet_context {
  const xls_name_records *kept;
  const workbook_model *model;
};

int put_xls_sheets(formula_text *out, const void *context, uint32_t ixti) {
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
    put(out, "#REF!");
    return sheet_deleted;
  }
  put_sheet(out, at->model->sheets[first].name);
  if (last != first) {
    put(out, ":");
    put_sheet(out, at->model->sheets[last].name);
  }
  put(out, "!");
  return sheet_named;
}

// One cell reference's column or row, with "$" where it is absolute. A
// reference's column word holds the column (14 bits) and two flags: the
// column (bit 14) and the row (bit 15) are relative.
void put_column(formula_text *out, uint16_t word) {
  char letters[16];
  if (!(word & 0x4000)) put(out, "$");
  put(out, letters, column_letters((word & 0x3FFF) + 1, letters));
}
void put_row(formula_text *out, uint32_t row, uint16_t column_word) {
  char digits[16];
  if (!(column_word & 0x8000)) put(out, "$");
  put(out, digits, std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(row) + 1));
}

// An area, written as the application writes it: whole columns ($B:$D)
// where it spans every row, whole rows ($3:$10) where it spans every column.
void put_area(formula_text *out, const formula_layout *layout, uint32_t row_first, uint32_t row_last,
              uint16_t col_first, uint16_t col_last) {
  const bool all_rows = row_first == 0 && row_last == layout->last_row;
  const bool all_cols = (col_first & 0x3FFF) == 0 && (col_last & 0x3FFF) == layout->last_col;
  if (all_rows && !all_cols) {
    put_column(out, col_first);
    put(out, ":");
    put_column(out, col_last);
  } else if (all_cols && !all_rows) {
    put_row(out, row_first, col_first);
    put(out, ":");
    put_row(out, row_last, col_last);
  } else {
    put_column(out, col_first);
    put_row(out, row_first, col_first);
    if (row_first != row_last || (col_first & 0x3FFF) != (col_last & 0x3FFF)) {
      put(out, ":");
      put_column(out, col_last);
      put_row(out, row_last, col_last);
    }
  }
}

const char *error_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return nullptr;
  }
}

// A name's formula (cce bytes of tokens, laid out as the format lays them
// out) as text: references, areas and their unions, and constants. Null
// where it is anything else, or longer than any name's formula is (the
// application keeps them to 8,192 characters).
text_span render_formula(const uint8_t *p, int32_t size, const formula_layout *layout) {
  if (size < 0 || size > 65535) return text_span{nullptr, 0};
  const int32_t row = layout->row_bytes;
  // Room for the longest written form of any token, over each token.
  const int32_t capacity = 64 + size * 80;
  formula_text out = {static_cast<char *>(arena_alloc(static_cast<uint64_t>(capacity))), 0, capacity, false};
  int32_t operands = 0;
  const uint8_t *end = p + size;
  while (p < end && !out.failed) {
    const uint8_t token = *p++;
    const int64_t left = end - p;
    const uint8_t base = token >= 0x20 ? static_cast<uint8_t>((token & 0x1F) | 0x20) : token;
    // Operands follow one another only as the terms of a union, written
    // with commas between them; a formula that does not join them all is
    // refused at the end.
    auto operand = [&]() {
      if (operands++ > 0) put(&out, ",");
    };
    switch (base) {
      case 0x3A:  // a cell or an area on a sheet: the sheet table's entry, then as without a sheet
      case 0x3B:
      case 0x24:  // a cell or an area without a sheet: rows, then columns
      case 0x25: {
        const bool on_sheet = base == 0x3A || base == 0x3B;
        const bool area = base == 0x3B || base == 0x25;
        const uint8_t *at = p + (on_sheet ? 2 : 0);
        const int64_t bytes = (on_sheet ? 2 : 0) + (area ? 2 * row + 4 : row + 2);
        if (left < bytes) return text_span{nullptr, 0};
        operand();
        int written = sheet_named;
        if (on_sheet && (written = layout->put_sheets(&out, layout->context, read_le16(p))) == sheet_none)
          return text_span{nullptr, 0};
        const auto row_at = [row](const uint8_t *q) { return row == 4 ? read_le32(q) : read_le16(q); };
        if (written == sheet_named) {
          if (area)
            put_area(&out, layout, row_at(at), row_at(at + row), read_le16(at + 2 * row), read_le16(at + 2 * row + 2));
          else
            put_area(&out, layout, row_at(at), row_at(at), read_le16(at + row), read_le16(at + row));
        }
        p += bytes;
        break;
      }
      case 0x3C:  // a deleted cell or area, on a sheet or without one
      case 0x3D:
      case 0x2A:
      case 0x2B: {
        const int64_t bytes = (base == 0x3C || base == 0x3D ? 2 : 0) + (base == 0x3D || base == 0x2B ? 2 * row + 4 : row + 2);
        if (left < bytes) return text_span{nullptr, 0};
        operand();
        put(&out, "#REF!");
        p += bytes;
        break;
      }
      case 0x29:  // a union's wrapper: its tokens follow
        if (left < 2) return text_span{nullptr, 0};
        p += 2;
        break;
      case 0x26:
        if (left < 6) return text_span{nullptr, 0};
        p += 6;
        break;
      case 0x10:  // a union of the two operands before it
        if (operands < 2) return text_span{nullptr, 0};
        operands--;
        break;
      case 0x15:  // parentheses change nothing written here
        break;
      case 0x1E: {  // an integer
        if (left < 2) return text_span{nullptr, 0};
        operand();
        char digits[16];
        put(&out, digits, std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(read_le16(p))));
        p += 2;
        break;
      }
      case 0x1F: {  // a number
        if (left < 8) return text_span{nullptr, 0};
        operand();
        double value;
        std::memcpy(&value, p, sizeof value);
        char digits[number_text_room];
        put(&out, digits, number_text(value, digits));
        p += 8;
        break;
      }
      case 0x1D:  // a boolean
        if (left < 1) return text_span{nullptr, 0};
        operand();
        put(&out, *p ? "TRUE" : "FALSE");
        p += 1;
        break;
      case 0x1C: {  // an error
        if (left < 1) return text_span{nullptr, 0};
        const char *text = error_text(*p);
        if (text == nullptr) return text_span{nullptr, 0};
        operand();
        put(&out, text);
        p += 1;
        break;
      }
      case 0x17: {  // a string: a count, a width flag (.xls) or none (.xlsb: always wide), the characters
        if (left < 2) return text_span{nullptr, 0};
        const int32_t count = layout->wide_strings ? read_le16(p) : p[0];
        const int wide = layout->wide_strings ? 1 : p[1] & 1;
        const int64_t bytes = static_cast<int64_t>(count) * (wide ? 2 : 1);
        if (left < 2 + bytes) return text_span{nullptr, 0};
        operand();
        char *text = static_cast<char *>(arena_alloc(static_cast<uint64_t>(count) * 3 + 1));
        const int32_t n = put_xls_chars(p + 2, count, wide, nullptr, text);
        put(&out, "\"");
        for (int32_t i = 0; i < n; i++) put(&out, text[i] == '"' ? "\"\"" : text + i, text[i] == '"' ? 2 : 1);
        put(&out, "\"");
        p += 2 + bytes;
        break;
      }
      default:
        return text_span{nullptr, 0};
    }
  }
  if (out.failed || operands != 1) return text_span{nullptr, 0};
  return text_span{out.bytes, out.length};
}

void read_xls_names(const xls_name_records *kept, workbook_model *model) {
  model->names = nullptr;
  model->name_count = 0;
  if (kept->name_count == 0) return;
  model->names = static_cast<defined_name *>(arena_alloc(sizeof(defined_name) * static_cast<uint64_t>(kept->name_count)));
  const xls_sheet_context context = {kept, model};
  const formula_layout layout = {2, 0xFFFF, 0xFF, 0, put_xls_sheets, &context};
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
    entry.formula = render_formula(d + 15 + name_bytes, size, &layout);
    model->names[model->name_count++] = entry;
  }
}

}  // namespace
