#include "ods/names.h"

#include <cstring>

#include "columns/column_store.h"
#include "runtime/arena.h"
#include "formula/text.h"
#include "xls/names.h"
#include "xlsx/markup/scan.h"

namespace {

// One end of a reference: its sheet (raw: quoted as written, "$" left
// out; len 0 where it names none) and its cell, column or row as written
// ("$A$1", "B", "$3").
struct reference_end {
  text_span sheet;
  text_span ref;
  int32_t form;  // 1: a cell, 2: a column, 3: a row
};

bool is_column_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_row_digit(char c) { return c >= '0' && c <= '9'; }

// A cell, column or row reference at p: "$"? letters "$"? digits, or
// either part alone, within the sheet (A to XFD, 1 to 1,048,576). Returns
// where it ends, or null where none starts.
const char *read_cell_part(const char *p, const char *end, int32_t *form) {
  const char *q = p;
  if (q < end && *q == '$') q++;
  const char *letters = q;
  while (q < end && is_column_letter(*q)) q++;
  const bool has_letters = q > letters;
  if (has_letters && (q - letters > 3 || column_index(letters, static_cast<int32_t>(q - letters)) >= max_columns))
    return nullptr;
  if (!has_letters) q = p;
  const char *before_digits = q;
  if (q < end && *q == '$') q++;
  const char *digits = q;
  while (q < end && is_row_digit(*q)) q++;
  const bool has_digits = q > digits;
  if (has_digits) {
    const int64_t row = q - digits > 8 ? 0 : parse_index64(digits, static_cast<int32_t>(q - digits));
    if (row < 1 || row > 1048576) return nullptr;
  }
  if (!has_digits) q = before_digits;
  if (!has_letters && !has_digits) return nullptr;
  *form = has_letters && has_digits ? 1 : has_letters ? 2 : 3;
  return q;
}

// One end: a sheet name ("$"? then quoted with "''" for a quote, or
// anything up to the "."), a "." and the cell; a leading "." or no "." at
// all names no sheet. Returns where it ends, or null.
const char *read_end(const char *p, const char *end, reference_end *out) {
  out->sheet = text_span{p, 0};
  const char *q = p;
  if (q < end && *q == '$') q++;
  if (q < end && *q == '\'') {
    const char *name = q++;
    for (;;) {
      if (q >= end) return nullptr;
      if (*q == '\'') {
        if (q + 1 < end && q[1] == '\'') {
          q += 2;
          continue;
        }
        break;
      }
      q++;
    }
    q++;
    if (q >= end || *q != '.') return nullptr;
    out->sheet = text_span{name, static_cast<int32_t>(q - name)};
    q++;
  } else {
    const char *dot = q;
    while (dot < end && *dot != '.' && *dot != ':' && *dot != ' ') dot++;
    if (dot < end && *dot == '.') {
      out->sheet = text_span{q, static_cast<int32_t>(dot - q)};
      q = dot + 1;
    } else {
      q = p;
    }
  }
  const char *cell = q;
  q = read_cell_part(q, end, &out->form);
  if (q == nullptr) return nullptr;
  out->ref = text_span{cell, static_cast<int32_t>(q - cell)};
  return q;
}

// A sheet name as a reference writes it, from its raw form: quotes taken
// off ("''" is a quote), then quoted again as xlsx quotes names.
void put_raw_sheet(formula_buffer *out, text_span raw) {
  if (raw.len < 2 || raw.ptr[0] != '\'') return put_sheet(out, raw);
  char *plain = static_cast<char *>(arena_alloc(static_cast<uint64_t>(raw.len)));
  int32_t n = 0;
  for (int32_t i = 1; i < raw.len - 1; i++) {
    plain[n++] = raw.ptr[i];
    if (raw.ptr[i] == '\'') i++;
  }
  put_sheet(out, text_span{plain, n});
}

// Whether two raw sheet names name the same sheet (as written).
bool same_sheet(text_span a, text_span b) {
  return a.len == b.len && std::memcmp(a.ptr, b.ptr, static_cast<size_t>(a.len)) == 0;
}

// One range, [p, end): its sheet (or the base's) and "!", then its ends.
// False where it is no reference or names no sheet.
bool put_range(formula_buffer *out, const char *p, const char *end, text_span base_sheet) {
  reference_end first;
  reference_end last;
  p = read_end(p, end, &first);
  if (p == nullptr) return false;
  const bool pair = p < end && *p == ':';
  if (pair) {
    p = read_end(p + 1, end, &last);
    if (p == nullptr || last.form != first.form) return false;
  } else if (first.form != 1) {
    return false;  // a column or row alone is no range
  }
  if (p != end) return false;
  const text_span sheet = first.sheet.len > 0 ? first.sheet : base_sheet;
  if (sheet.len == 0) return false;
  put_raw_sheet(out, sheet);
  if (pair && last.sheet.len > 0 && !same_sheet(last.sheet, sheet)) {
    put_text(out, ":", 1);
    put_raw_sheet(out, last.sheet);
  }
  put_text(out, "!", 1);
  put_text(out, first.ref.ptr, first.ref.len);
  if (pair) {
    put_text(out, ":", 1);
    put_text(out, last.ref.ptr, last.ref.len);
  }
  return true;
}

// The sheet a base cell address names, raw; len 0 where none.
text_span base_sheet_of(text_span base) {
  reference_end at;
  if (base.len <= 0 || read_end(base.ptr, base.ptr + base.len, &at) == nullptr) return text_span{base.ptr, 0};
  return at.sheet;
}

formula_buffer start_formula(int32_t length, text_span base) {
  formula_buffer out = {nullptr, 0, 0, false};
  const int64_t capacity = 3 * (static_cast<int64_t>(length) + base.len) + 64;
  if (capacity > INT32_MAX) {
    out.failed = true;
    return out;
  }
  out.capacity = static_cast<int32_t>(capacity);
  out.bytes = static_cast<char *>(arena_alloc(static_cast<uint64_t>(capacity)));
  return out;
}

text_span finish_formula(const formula_buffer &out, bool read) {
  if (!read || out.failed || out.length == 0) return text_span{nullptr, 0};
  return text_span{out.bytes, out.length};
}

// A named range's table:cell-range-address: a list of ranges separated
// by spaces ("$Sheet1.$A$1:.$B$2", "$'My sheet'.$A$1 $Sheet2.B:.C"),
// written as xlsx writes them ("Sheet1!$A$1:$B$2", several joined by
// ","). An end without a sheet is on the sheet of table:base-cell-address.
// Null where the text is no such list.
text_span range_formula(text_span address, text_span base) {
  formula_buffer out = start_formula(address.len, base);
  if (out.failed) return text_span{nullptr, 0};
  const text_span base_sheet = base_sheet_of(base);
  const char *p = address.ptr;
  const char *end = p + address.len;
  bool read = true;
  int32_t ranges = 0;
  while (read) {
    while (p < end && *p == ' ') p++;
    if (p == end) break;
    // A range ends at the first space outside a quoted sheet name.
    const char *q = p;
    bool quoted = false;
    for (; q < end && (quoted || *q != ' '); q++)
      if (*q == '\'') quoted = !quoted;
    if (ranges++ > 0) put_text(&out, ",", 1);
    read = put_range(&out, p, q, base_sheet);
    p = q;
  }
  return finish_formula(out, read && ranges > 0);
}

// A named expression's table:expression ("of:=[$Sheet1.$A$1:.$B$2]",
// "=[.A1]"): where it is one reference, that reference as range_formula
// writes it; null for any other formula or a constant, which name no cells.
text_span expression_formula(text_span expression, text_span base) {
  const char *p = expression.ptr;
  const char *end = p + expression.len;
  // The formula's namespace prefix ("of:", "ooow:") and its "=".
  const char *colon = static_cast<const char *>(std::memchr(p, ':', static_cast<size_t>(end - p)));
  const char *equals = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(end - p)));
  if (colon != nullptr && equals != nullptr && colon < equals) p = colon + 1;
  if (p < end && *p == '=') p++;
  while (p < end && *p == ' ') p++;
  while (end > p && end[-1] == ' ') end--;
  if (end - p < 3 || *p != '[' || end[-1] != ']') return text_span{nullptr, 0};
  const text_span inside = {p + 1, static_cast<int32_t>(end - p - 2)};
  if (std::memchr(inside.ptr, '[', static_cast<size_t>(inside.len)) != nullptr) return text_span{nullptr, 0};
  formula_buffer out = start_formula(inside.len, base);
  if (out.failed) return text_span{nullptr, 0};
  const bool read = put_range(&out, inside.ptr, inside.ptr + inside.len, base_sheet_of(base));
  return finish_formula(out, read);
}

}  // namespace
