#include "formula/decode.h"

#include <cstdio>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/number.h"
#include "formula/functions.h"

namespace {

// The tokens, by their number less the class bits: a token of 0x20 and up
// comes in three classes (reference, value, array: 0x20, 0x40 or 0x60 added
// to its number), which all read the same. Bit 7 is reserved and ignored.
enum formula_token : uint8_t {
  ptg_exp = 0x01,
  ptg_tbl = 0x02,
  ptg_add = 0x03,
  ptg_sub = 0x04,
  ptg_mul = 0x05,
  ptg_div = 0x06,
  ptg_power = 0x07,
  ptg_concat = 0x08,
  ptg_lt = 0x09,
  ptg_le = 0x0A,
  ptg_eq = 0x0B,
  ptg_ge = 0x0C,
  ptg_gt = 0x0D,
  ptg_ne = 0x0E,
  ptg_isect = 0x0F,
  ptg_union = 0x10,
  ptg_range = 0x11,
  ptg_uplus = 0x12,
  ptg_uminus = 0x13,
  ptg_percent = 0x14,
  ptg_paren = 0x15,
  ptg_miss_arg = 0x16,
  ptg_str = 0x17,
  ptg_attr = 0x19,
  ptg_err = 0x1C,
  ptg_bool = 0x1D,
  ptg_int = 0x1E,
  ptg_num = 0x1F,
  ptg_array = 0x20,
  ptg_func = 0x21,
  ptg_func_var = 0x22,
  ptg_name = 0x23,
  ptg_ref = 0x24,
  ptg_area = 0x25,
  ptg_mem_area = 0x26,
  ptg_mem_err = 0x27,
  ptg_mem_no_mem = 0x28,
  ptg_mem_func = 0x29,
  ptg_ref_err = 0x2A,
  ptg_area_err = 0x2B,
  ptg_ref_n = 0x2C,
  ptg_area_n = 0x2D,
  ptg_name_x = 0x39,
  ptg_ref_3d = 0x3A,
  ptg_area_3d = 0x3B,
  ptg_ref_err_3d = 0x3C,
  ptg_area_err_3d = 0x3D,
};

// PtgAttr's kinds, by the byte after the token.
enum attribute_kind : uint8_t {
  attr_semi = 0x01,    // the formula is volatile
  attr_if = 0x02,      // IF's jump: control flow, not text
  attr_choose = 0x04,  // CHOOSE's jump table
  attr_goto = 0x08,
  attr_sum = 0x10,     // SUM of the one operand before it
  attr_baxcel = 0x20,  // a macro sheet's assignment form: nothing written
  attr_space = 0x40,   // spaces or line breaks as the formula was typed
  attr_space_semi = 0x41,
  attr_if_error = 0x80,  // IFERROR's jump (BIFF12)
};

// One operand on the stack: its text runs from `start` to the next
// operand's start (the top one's to the buffer's end): every operand's
// text lies in the output buffer in stack order, and an operator rewrites
// the texts of the operands it takes in place.
struct operand {
  int32_t start;
  bool bare_union;  // a union not in parentheses: a function's argument puts it in some
};

// Deeper than any formula the application writes (255 arguments, 64
// levels of nesting) yet bounded: a stack past it is refused.
const int32_t formula_stack_depth = 512;

// Spaces and line breaks a PtgAttrSpace stores, waiting for the token they
// stand before.
struct space_run {
  char text[512];
  int32_t length;
};

struct decoder {
  const formula_tokens *in;
  const formula_layout *layout;
  const formula_resolver *resolver;
  formula_buffer *out;
  formula_result *result;
  operand stack[formula_stack_depth];
  int32_t depth;
  const uint8_t *extra;      // the extra data not yet taken, to extra_end
  const uint8_t *extra_end;
  space_run before;          // before the next operand or operator
  space_run open;            // before the next PtgParen's "("
  space_run close;           // before its ")"
};

// Inserts n bytes at `at` of what is written, moving what follows.
void insert_text(formula_buffer *out, int32_t at, const char *text, int32_t n) {
  if (out->failed || n <= 0) return;
  if (n > out->capacity - out->length) {
    out->failed = true;
    return;
  }
  std::memmove(out->bytes + at + n, out->bytes + at, static_cast<size_t>(out->length - at));
  std::memcpy(out->bytes + at, text, static_cast<size_t>(n));
  out->length += n;
}

// Inserts a pending run of spaces (and empties it).
void insert_spaces(formula_buffer *out, int32_t at, space_run *run) {
  insert_text(out, at, run->text, run->length);
  run->length = 0;
}

// A new operand at the end of the text, after the spaces that stand before
// it. False where the stack is full.
bool push_operand(decoder *d) {
  if (d->depth == formula_stack_depth) return false;
  d->stack[d->depth++] = operand{d->out->length, false};
  insert_spaces(d->out, d->out->length, &d->before);
  return true;
}

int32_t read_row(const uint8_t *p, const formula_layout *layout) {
  return static_cast<int32_t>(layout->row_bytes == 4 ? read_le32(p) : read_le16(p));
}

// A reference's row and column word, for a token whose relative parts are
// offsets from the cell (PtgRefN, PtgAreaN): the row and column they name,
// wrapped into the sheet as the application wraps them (an offset past the
// last row or column comes round from the first). The column word's
// column is 14 bits, signed where it is an offset.
void shift_reference(const decoder *d, uint32_t *row, uint16_t *word) {
  const formula_layout *layout = d->layout;
  if (*word & 0x8000) {
    const int64_t offset = layout->row_bytes == 4 ? static_cast<int64_t>(static_cast<int32_t>(*row))
                                                  : static_cast<int64_t>(static_cast<int16_t>(*row));
    *row = static_cast<uint32_t>((d->in->row + offset) & layout->last_row);
  }
  if (*word & 0x4000) {
    int32_t offset = *word & 0x3FFF;
    if (offset & 0x2000) offset -= 0x4000;
    const int64_t column = (static_cast<int64_t>(d->in->col) + offset) & layout->last_col;
    *word = static_cast<uint16_t>((*word & 0xC000) | column);
  }
}

// A cell (area false: row, column word) or an area (rows first and last,
// then their column words) at p, shifted where `relative`.
void put_reference(decoder *d, const uint8_t *p, bool area, bool relative) {
  const int32_t rb = d->layout->row_bytes;
  uint32_t rows[2];
  uint16_t cols[2];
  rows[0] = static_cast<uint32_t>(read_row(p, d->layout));
  rows[1] = area ? static_cast<uint32_t>(read_row(p + rb, d->layout)) : rows[0];
  cols[0] = read_le16(p + (area ? 2 * rb : rb));
  cols[1] = area ? read_le16(p + 2 * rb + 2) : cols[0];
  if (relative)
    for (int i = 0; i < 2; i++) shift_reference(d, &rows[i], &cols[i]);
  put_area(d->out, d->layout, rows[0], rows[1], cols[0], cols[1]);
}

// A number as the application writes it in a formula: the shortest digits
// that read back as the same double, an exponent as "1E+20".
void put_number(formula_buffer *out, double value) {
  char digits[number_text_room];
  const int32_t n = number_text(value, digits);
  for (int32_t i = 0; i < n; i++)
    if (digits[i] == 'e') digits[i] = 'E';
  put_text(out, digits, n);
}

// A string constant's characters, in quotes (a quote doubled): `count`
// one-byte (Latin-1) or UTF-16 characters at p. Unpaired surrogates become
// U+FFFD: the text is valid UTF-8 whatever the bytes.
void put_string(formula_buffer *out, const uint8_t *p, int32_t count, bool wide) {
  put_text(out, "\"", 1);
  uint32_t pending = 0;
  char utf8[16];
  for (int32_t i = 0; i < count && !out->failed; i++) {
    const uint32_t unit = wide ? read_le16(p + 2 * i) : p[i];
    if (unit == '"') {
      int32_t n = end_utf16(&pending, utf8);
      put_text(out, utf8, n);
      put_text(out, "\"\"", 2);
      continue;
    }
    put_text(out, utf8, wide ? put_utf16_unit(unit, &pending, utf8) : encode_utf8(unit, utf8));
  }
  put_text(out, utf8, end_utf16(&pending, utf8));
  put_text(out, "\"", 1);
}

// Takes n bytes of the extra data; null where fewer are left.
const uint8_t *take_extra(decoder *d, int64_t n) {
  if (d->extra == nullptr || n < 0 || d->extra_end - d->extra < n) return nullptr;
  const uint8_t *at = d->extra;
  d->extra += n;
  return at;
}

// One value of an array constant (SerAr): a kind byte, then a number, a
// string, a boolean or an error. The layouts number the kinds apart
// (BIFF8: 0 empty, 1 number, 2 string, 4 boolean, 16 error; BIFF12: 0
// number, 1 string, 2 boolean, 4 error), and BIFF8 pads every kind but a
// string to nine bytes, BIFF12 none but an error (to five). Nothing is
// written for an empty value.
int put_array_value(decoder *d) {
  const bool biff12 = d->layout->wide_strings != 0;
  const uint8_t *kind = take_extra(d, 1);
  if (kind == nullptr) return formula_cut;
  enum { nil, number, string, boolean, error, unknown } what = unknown;
  switch (*kind) {
    case 0x00: what = biff12 ? number : nil; break;
    case 0x01: what = biff12 ? string : number; break;
    case 0x02: what = biff12 ? boolean : string; break;
    case 0x04: what = biff12 ? error : boolean; break;
    case 0x10: what = biff12 ? unknown : error; break;
    default: break;
  }
  const uint8_t *p;
  switch (what) {
    case nil: return take_extra(d, 8) == nullptr ? formula_cut : formula_decoded;
    case number:
      if ((p = take_extra(d, 8)) == nullptr) return formula_cut;
      put_number(d->out, read_le_double(p));
      return formula_decoded;
    case string: {  // a count, (BIFF8) a width flag, the characters
      if ((p = take_extra(d, biff12 ? 2 : 3)) == nullptr) return formula_cut;
      const int32_t count = read_le16(p);
      const bool wide = biff12 || (p[2] & 1) != 0;
      const uint8_t *chars = take_extra(d, static_cast<int64_t>(count) * (wide ? 2 : 1));
      if (chars == nullptr) return formula_cut;
      put_string(d->out, chars, count, wide);
      return formula_decoded;
    }
    case boolean:
    case error: {
      if ((p = take_extra(d, !biff12 ? 8 : what == error ? 4 : 1)) == nullptr) return formula_cut;
      const char *text = what == boolean ? (*p ? "TRUE" : "FALSE") : error_text(*p);
      if (text == nullptr) return formula_unknown_token;
      put_text(d->out, text);
      return formula_decoded;
    }
    default: return formula_unknown_token;
  }
}

// An array constant's values from the extra data (PtgExtraArray): BIFF8
// holds one less than its columns (one byte) and rows (two); BIFF12 its
// rows and columns (four bytes each). Written "{1,2;3,4}": columns
// between commas, rows between semicolons.
int put_array(decoder *d) {
  const bool biff12 = d->layout->wide_strings != 0;
  const uint8_t *p = take_extra(d, biff12 ? 8 : 3);
  if (p == nullptr) return formula_cut;
  const uint64_t rows = biff12 ? read_le32(p) : read_le16(p + 1) + 1u;
  const uint64_t cols = biff12 ? read_le32(p + 4) : p[0] + 1u;
  // Every value takes at least its kind byte: a count past what is left
  // is damage, found before any loop over it.
  if (rows == 0 || cols == 0 || rows * cols > static_cast<uint64_t>(d->extra_end - d->extra)) return formula_cut;
  put_text(d->out, "{", 1);
  for (uint64_t r = 0; r < rows; r++) {
    for (uint64_t c = 0; c < cols; c++) {
      if (c > 0) put_text(d->out, ",", 1);
      const int outcome = put_array_value(d);
      if (outcome != formula_decoded) return outcome;
      if (d->out->failed) return formula_too_long;
    }
    if (r + 1 < rows) put_text(d->out, ";", 1);
  }
  put_text(d->out, "}", 1);
  return formula_decoded;
}

// An operator that takes the two operands on top and writes itself between
// them.
int binary_operator(decoder *d, const char *text) {
  if (d->depth < 2) return formula_unbalanced;
  const int32_t at = d->stack[d->depth - 1].start;
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  insert_text(d->out, at, text, n);
  insert_spaces(d->out, at, &d->before);
  d->depth--;
  d->stack[d->depth - 1].bare_union = text[0] == ',';
  return formula_decoded;
}

// A later version's function, named "_xlfn.NAME" from `start` to `end`,
// loses its prefix where xlsx writes it without.
void drop_prefix(formula_buffer *out, int32_t start, int32_t end) {
  static const char prefix[] = "_xlfn.";
  const int32_t n = static_cast<int32_t>(sizeof prefix - 1);
  if (out->failed || end - start <= n || std::memcmp(out->bytes + start, prefix, static_cast<size_t>(n)) != 0) return;
  if (!written_without_prefix(out->bytes + start + n, end - start - n)) return;
  std::memmove(out->bytes + start, out->bytes + start + n, static_cast<size_t>(out->length - start - n));
  out->length -= n;
}

// A call of `name` with the n operands on top as its arguments; with
// `named_by_first`, a call of the function that the first of them names
// (a user-defined or later version's function), with the others as its
// arguments. A union among the arguments is put in parentheses, as the
// application must have it there to read it as one.
int call_function(decoder *d, const char *name, int32_t n, bool named_by_first) {
  if (d->depth < n || (named_by_first && n < 1)) return formula_unbalanced;
  formula_buffer *out = d->out;
  if (n == 0) {
    if (!push_operand(d)) return formula_too_long;
    put_text(out, name);
    put_text(out, "()", 2);
    return formula_decoded;
  }
  const int32_t first = d->depth - n;
  const int32_t args = named_by_first ? first + 1 : first;
  // From the last argument back: what is inserted moves only the
  // arguments already written.
  for (int32_t k = d->depth - 1; k >= args; k--) {
    const int32_t start = d->stack[k].start;
    const int32_t end = k + 1 < d->depth ? d->stack[k + 1].start : out->length;
    if (d->stack[k].bare_union) {
      insert_text(out, end, ")", 1);
      insert_text(out, start, "(", 1);
    }
    if (k > args) insert_text(out, start, ",", 1);
  }
  if (named_by_first) {
    if (args < d->depth) insert_text(out, d->stack[args].start, "(", 1);
    else put_text(out, "(", 1);
    drop_prefix(out, d->stack[first].start, args < d->depth ? d->stack[args].start : out->length - 1);
  } else {
    insert_text(out, d->stack[first].start, "(", 1);
    insert_text(out, d->stack[first].start, name, static_cast<int32_t>(std::strlen(name)));
  }
  put_text(out, ")", 1);
  insert_spaces(out, d->stack[first].start, &d->before);
  d->depth = first + 1;
  d->stack[first].bare_union = false;
  return formula_decoded;
}

// PtgFunc and PtgFuncVar: a built-in function by its number, or a macro
// command (fCeFunc, bit 15 of a PtgFuncVar's number, whose count's bit 7
// is a prompt flag); number 255 is a call of the function its first
// argument names.
int decode_call(decoder *d, const uint8_t *p, bool fixed) {
  const uint16_t word = read_le16(fixed ? p : p + 1);
  const bool command = !fixed && (word & 0x8000) != 0;
  const uint32_t number = word & 0x7FFF;
  int32_t count = fixed ? -1 : p[0];
  if (command) {
    const char *name = find_macro_command(number);
    if (name == nullptr) return formula_unknown_function;
    return call_function(d, name, count & 0x7F, false);
  }
  if (!fixed && number == 255) return call_function(d, "", count, true);
  const sheet_function *function = find_sheet_function(number);
  if (function == nullptr || (fixed && function->args < 0)) return formula_unknown_function;
  return call_function(d, function->name, fixed ? function->args : count, false);
}

// A PtgAttrSpace's run: `count` spaces or line breaks, standing before
// the next operand or operator, or before the next parenthesis's opening
// or closing one.
int keep_spaces(decoder *d, uint8_t kind, uint8_t count) {
  space_run *run;
  switch (kind) {
    case 0x00:
    case 0x01:
    case 0x06: run = &d->before; break;
    case 0x02:
    case 0x03: run = &d->open; break;
    case 0x04:
    case 0x05: run = &d->close; break;
    default: return formula_unknown_token;
  }
  const char c = kind == 0x01 || kind == 0x03 || kind == 0x05 ? '\n' : ' ';
  if (count > static_cast<int32_t>(sizeof run->text) - run->length) return formula_too_long;
  std::memset(run->text + run->length, c, count);
  run->length += count;
  return formula_decoded;
}

// PtgAttr (p: the bytes after the token, `left` of them): its kind and
// its data, of which only a sum and spaces are written. Sets *size to the
// bytes it takes.
int decode_attribute(decoder *d, const uint8_t *p, int64_t left, int64_t *size) {
  if (left < 3) return formula_cut;
  *size = 3;
  switch (p[0]) {
    case attr_semi:
    case attr_if:
    case attr_goto:
    case attr_baxcel:
    case attr_if_error: return formula_decoded;
    case attr_choose:  // a count of jumps, then one more jump than it counts, two bytes each
      *size = 3 + 2 * (static_cast<int64_t>(read_le16(p + 1)) + 1);
      return left < *size ? formula_cut : formula_decoded;
    case attr_sum: return call_function(d, "SUM", 1, false);
    case attr_space:
    case attr_space_semi: return keep_spaces(d, p[1], p[2]);
    default: return formula_unknown_token;
  }
}

// The bytes a token's data takes after its first byte, where they are
// fixed (-1 where they vary or the token is not one of them).
int64_t fixed_size(uint8_t base, const formula_layout *layout) {
  const int64_t row = layout->row_bytes;
  switch (base) {
    case ptg_int: return 2;
    case ptg_num: return 8;
    case ptg_bool:
    case ptg_err: return 1;
    case ptg_array: return layout->row_bytes == 4 ? 14 : 7;  // reserved
    case ptg_func: return 2;
    case ptg_func_var: return 3;
    case ptg_name: return 4;
    case ptg_name_x: return 6;
    case ptg_ref:
    case ptg_ref_err:
    case ptg_ref_n: return row + 2;
    case ptg_area:
    case ptg_area_err:
    case ptg_area_n: return 2 * row + 4;
    case ptg_ref_3d:
    case ptg_ref_err_3d: return 2 + row + 2;
    case ptg_area_3d:
    case ptg_area_err_3d: return 2 + 2 * row + 4;
    case ptg_mem_area:
    case ptg_mem_err:
    case ptg_mem_no_mem: return 6;
    case ptg_mem_func: return 2;
    case ptg_exp:
    case ptg_tbl: return 4;  // BIFF8: row and column; BIFF12: row
    default:
      return base >= ptg_add && base <= ptg_miss_arg ? 0 : -1;
  }
}

// An operand token: a reference, a name or a constant.
int decode_operand(decoder *d, uint8_t base, const uint8_t *p) {
  const bool relative = base == ptg_ref_n || base == ptg_area_n;
  const bool area = base == ptg_area || base == ptg_area_n || base == ptg_area_3d;
  if (!push_operand(d)) return formula_too_long;
  formula_buffer *out = d->out;
  const formula_resolver *resolver = d->resolver;
  switch (base) {
    case ptg_ref:
    case ptg_area:
    case ptg_ref_n:
    case ptg_area_n: put_reference(d, p, area, relative); return formula_decoded;
    case ptg_ref_3d:
    case ptg_area_3d:
    case ptg_ref_err_3d:
    case ptg_area_err_3d: {
      const bool deleted = base == ptg_ref_err_3d || base == ptg_area_err_3d;
      if (deleted && d->in->sheetless_errors) {
        put_text(out, "#REF!");
        return formula_decoded;
      }
      const int written = resolver->put_sheets != nullptr ? resolver->put_sheets(out, resolver->context, read_le16(p))
                                                          : sheet_none;
      if (written == sheet_none) return formula_unresolved;
      if (written == sheet_named) {
        if (deleted) put_text(out, "#REF!");
        else put_reference(d, p + 2, area, false);
      }
      return formula_decoded;
    }
    case ptg_ref_err:
    case ptg_area_err: put_text(out, "#REF!"); return formula_decoded;
    case ptg_name:
      return resolver->put_name != nullptr && resolver->put_name(out, resolver->context, read_le32(p))
                 ? formula_decoded
                 : formula_unresolved;
    case ptg_name_x:
      return resolver->put_external_name != nullptr &&
                     resolver->put_external_name(out, resolver->context, read_le16(p), read_le32(p + 2))
                 ? formula_decoded
                 : formula_unresolved;
    case ptg_int: {
      char digits[16];
      put_text(out, digits, std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(read_le16(p))));
      return formula_decoded;
    }
    case ptg_num: put_number(out, read_le_double(p)); return formula_decoded;
    case ptg_bool: put_text(out, *p ? "TRUE" : "FALSE"); return formula_decoded;
    case ptg_err: {
      const char *text = error_text(*p);
      if (text == nullptr) return formula_unknown_token;
      put_text(out, text);
      return formula_decoded;
    }
    case ptg_miss_arg: return formula_decoded;
    case ptg_array: return put_array(d);
    default: return formula_unknown_token;
  }
}

// PtgStr: BIFF8's count byte and width flag, or BIFF12's two-byte count
// of UTF-16 units; then the characters. Sets *size to the bytes it takes.
int decode_string(decoder *d, const uint8_t *p, int64_t left, int64_t *size) {
  if (left < 2) return formula_cut;
  const bool wide = d->layout->wide_strings || (p[1] & 1) != 0;
  const int32_t count = d->layout->wide_strings ? read_le16(p) : p[0];
  *size = 2 + static_cast<int64_t>(count) * (wide ? 2 : 1);
  if (left < *size) return formula_cut;
  if (!push_operand(d)) return formula_too_long;
  put_string(d->out, p + 2, count, wide);
  return formula_decoded;
}

// The operators, by token: binary ones written between their operands.
const char *binary_text(uint8_t base) {
  static const char *const texts[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
  return base >= ptg_add && base <= ptg_range ? texts[base - ptg_add] : nullptr;
}

// One token that takes no more than its fixed bytes: an operator, a
// function, a wrapper or an operand.
int decode_fixed(decoder *d, uint8_t base, const uint8_t *p) {
  formula_buffer *out = d->out;
  if (const char *text = binary_text(base)) {
    if (base != ptg_union) d->result->computes = true;
    return binary_operator(d, text);
  }
  switch (base) {
    case ptg_uplus:
    case ptg_uminus:
      if (d->depth < 1) return formula_unbalanced;
      insert_text(out, d->stack[d->depth - 1].start, base == ptg_uplus ? "+" : "-", 1);
      insert_spaces(out, d->stack[d->depth - 1].start, &d->before);
      d->stack[d->depth - 1].bare_union = false;
      return formula_decoded;
    case ptg_percent:
      if (d->depth < 1) return formula_unbalanced;
      insert_spaces(out, out->length, &d->before);
      put_text(out, "%", 1);
      d->stack[d->depth - 1].bare_union = false;
      return formula_decoded;
    case ptg_paren: {
      if (d->depth < 1) return formula_unbalanced;
      const int32_t start = d->stack[d->depth - 1].start;
      insert_text(out, start, "(", 1);
      insert_spaces(out, start, &d->open);
      insert_spaces(out, start, &d->before);
      insert_spaces(out, out->length, &d->close);
      put_text(out, ")", 1);
      d->stack[d->depth - 1].bare_union = false;
      return formula_decoded;
    }
    case ptg_func:
    case ptg_func_var: return decode_call(d, p, base == ptg_func);
    case ptg_mem_area: {
      // Its areas (PtgExtraMem: a count, then BIFF8's 8-byte or BIFF12's
      // 16-byte areas) are the application's cache of what the tokens
      // after it compute: taken from the extra data, not written.
      const bool biff12 = d->layout->row_bytes == 4;
      const uint8_t *count = take_extra(d, biff12 ? 4 : 2);
      if (count != nullptr) take_extra(d, static_cast<int64_t>(biff12 ? read_le32(count) : read_le16(count)) * (biff12 ? 16 : 8));
      return formula_decoded;
    }
    case ptg_mem_err:
    case ptg_mem_no_mem:
    case ptg_mem_func: return formula_decoded;  // a wrapper: the tokens it wraps follow
    default:
      if (base != ptg_ref && base != ptg_area && base != ptg_ref_3d && base != ptg_area_3d && base != ptg_ref_err &&
          base != ptg_area_err && base != ptg_ref_err_3d && base != ptg_area_err_3d && base != ptg_int &&
          base != ptg_num && base != ptg_bool && base != ptg_err)
        d->result->computes = true;
      return decode_operand(d, base, p);
  }
}

// PtgExp and PtgTbl: the formula is another cell's, which the token names
// (BIFF8: its row and column; BIFF12: its row, and its column in the
// extra data, PtgExtraCol).
int decode_elsewhere(decoder *d, uint8_t base, const uint8_t *p) {
  formula_result *result = d->result;
  result->table = base == ptg_tbl;
  if (d->layout->row_bytes == 4) {
    const uint8_t *col = take_extra(d, 4);
    if (col == nullptr) return formula_cut;
    result->row = read_le32(p);
    result->col = static_cast<int32_t>(read_le32(col) & 0x3FFF);
  } else {
    result->row = read_le16(p);
    result->col = read_le16(p + 2) & 0xFF;
  }
  return formula_elsewhere;
}

int decode_tokens(decoder *d) {
  const uint8_t *start = d->in->tokens;
  const uint8_t *end = start + d->in->size;
  for (const uint8_t *p = start; p < end;) {
    const uint8_t token = *p;
    uint8_t base = token & 0x7F;
    if (base >= 0x20) base = static_cast<uint8_t>((base & 0x1F) | 0x20);
    d->result->offset = static_cast<int32_t>(p - start);
    d->result->token = token;
    const uint8_t *data = p + 1;
    const int64_t left = end - data;
    int64_t size = fixed_size(base, d->layout);
    int outcome;
    if (base == ptg_str) {
      outcome = decode_string(d, data, left, &size);
    } else if (base == ptg_attr) {
      d->result->computes = true;
      outcome = decode_attribute(d, data, left, &size);
    } else if (size < 0) {
      outcome = formula_unknown_token;
    } else if (left < size) {
      outcome = formula_cut;
    } else if (base == ptg_exp || base == ptg_tbl) {
      return decode_elsewhere(d, base, data);
    } else {
      outcome = decode_fixed(d, base, data);
    }
    if (outcome == formula_decoded && d->out->failed) outcome = formula_too_long;
    if (outcome != formula_decoded) return outcome;
    p = data + size;
  }
  d->result->offset = -1;
  d->result->token = 0;
  // Spaces after the last token end the text.
  insert_spaces(d->out, d->out->length, &d->before);
  if (d->out->failed) return formula_too_long;
  return d->depth == 1 ? formula_decoded : formula_unbalanced;
}

int formula_text(const formula_tokens *in, const formula_layout *layout, const formula_resolver *resolver,
                 formula_buffer *out, formula_result *result) {
  *result = formula_result{formula_unbalanced, -1, 0, -1, -1, false, false};
  out->length = 0;
  out->failed = false;
  if (in->tokens == nullptr || in->size <= 0) return result->outcome;
  decoder state;
  decoder *d = &state;
  d->in = in;
  d->layout = layout;
  d->resolver = resolver;
  d->out = out;
  d->result = result;
  d->depth = 0;
  d->extra = in->extra;
  d->extra_end = in->extra != nullptr && in->extra_size > 0 ? in->extra + in->extra_size : in->extra;
  d->before.length = d->open.length = d->close.length = 0;
  result->outcome = decode_tokens(d);
  return result->outcome;
}

}  // namespace
