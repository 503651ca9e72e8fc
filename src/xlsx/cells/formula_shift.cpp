#include "xlsx/cells/formula_shift.h"

#include <cstring>

#include "columns/cell_text.h"

namespace {

// The sheet's last column (XFD) and row, 1-based.
const int64_t last_formula_col = 16384;
const int64_t last_formula_row = 1048576;

// Bytes of a word of formula text: names, references and numbers. "$"
// belongs to references, "." and "\" to names, and every byte of a UTF-8
// sequence to a name.
inline bool is_word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '\\' || c == '$' || c == '?' || c >= 0x80;
}

inline bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// One part of a reference: a column ("$A"), a row ("$1") or a cell
// ("A$1"), each number with whether "$" anchors it.
struct reference_part {
  int64_t col;  // 1-based; 0: none
  int64_t row;  // 1-based; 0: none
  bool col_fixed;
  bool row_fixed;
};

// Reads [p, end) whole as a cell ("$A$1"), a column ("$A") or a row ("$1")
// within the sheet's bounds; false for anything else (a name, a number).
bool read_reference_part(const char *p, const char *end, reference_part *out) {
  *out = reference_part{0, 0, false, false};
  const char *q = p;
  bool fixed = q < end && *q == '$';
  if (fixed) q++;
  const char *letters = q;
  int64_t col = 0;
  while (q < end && is_letter(static_cast<unsigned char>(*q)) && q - letters < 3) {
    col = col * 26 + ((*q | 0x20) - 'a' + 1);
    q++;
  }
  if (q > letters) {
    if (col > last_formula_col) return false;
    out->col = col;
    out->col_fixed = fixed;
    if (q == end) return true;
    fixed = *q == '$';
    if (fixed) q++;
  }
  const char *digits = q;
  int64_t row = 0;
  while (q < end && is_digit(static_cast<unsigned char>(*q)) && q - digits < 8) row = row * 10 + (*q++ - '0');
  if (q != end || q == digits || row < 1 || row > last_formula_row) return false;
  out->row = row;
  out->row_fixed = fixed;
  return true;
}

// The part moved, written at out; its bytes, or -1 when the move takes it
// off the sheet.
int64_t write_moved(reference_part part, int64_t rows, int64_t cols, char *out) {
  int64_t n = 0;
  if (part.col > 0) {
    const int64_t col = part.col_fixed ? part.col : part.col + cols;
    if (col < 1 || col > last_formula_col) return -1;
    if (part.col_fixed) out[n++] = '$';
    n += column_letters(col, out + n);
  }
  if (part.row > 0) {
    const int64_t row = part.row_fixed ? part.row : part.row + rows;
    if (row < 1 || row > last_formula_row) return -1;
    if (part.row_fixed) out[n++] = '$';
    char digits[8];
    int k = 0;
    for (int64_t v = row; v > 0; v /= 10) digits[k++] = static_cast<char>('0' + v % 10);
    while (k > 0) out[n++] = digits[--k];
  }
  return n;
}

// The end of the word that starts at p.
const char *word_end(const char *p, const char *end) {
  while (p < end && is_word_byte(static_cast<unsigned char>(*p))) p++;
  return p;
}

// What a word is by what follows it: a function's name before "(", a
// sheet's before "!", a table's before "[".
inline bool names_something(const char *after, const char *end) {
  return after < end && (*after == '(' || *after == '!' || *after == '[');
}

// Past a quoted run that starts at p (a string between '"', a sheet name
// between "'"), the quote doubled inside it; end where it is not closed.
const char *quoted_end(const char *p, const char *end) {
  const char quote = *p++;
  while (p < end) {
    if (*p++ != quote) continue;
    if (p < end && *p == quote) {
      p++;
      continue;
    }
    return p;
  }
  return end;
}

// Past the bracketed run at p: a structured reference (brackets nest, and
// "'" escapes the byte after it) or an external workbook's number.
const char *bracket_end(const char *p, const char *end) {
  int depth = 0;
  while (p < end) {
    const char c = *p++;
    if (c == '\'' && p < end) {
      p++;
    } else if (c == '[') {
      depth++;
    } else if (c == ']' && --depth == 0) {
      return p;
    }
  }
  return end;
}

}  // namespace

namespace {

// Words are read whole; a reference is a word of one part ("A1"), or two
// parts joined by ":" ("A1:B2", "A:C", "1:3") that the move treats as one,
// so that an area pushed partly off the sheet becomes one "#REF!". A word
// before "(", "!" or "[" names a function, a sheet or a table, and a sheet
// range ("Sheet1:Sheet3!") is two sheet names; strings, quoted sheet names,
// bracketed runs and error constants are copied as they stand.
int64_t shift_formula(const char *formula, int32_t length, int64_t rows, int64_t cols, char *out) {
  const char *p = formula;
  const char *end = formula + length;
  int64_t n = 0;
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const char *next;
    if (c == '"' || c == '\'') {
      next = quoted_end(p, end);
    } else if (c == '[') {
      next = bracket_end(p, end);
    } else if (c == '#') {
      // An error constant ("#REF!", "#N/A", "#DIV/0!") or a spill's "#".
      next = p + 1;
      while (next < end && (is_letter(static_cast<unsigned char>(*next)) || *next == '/' || *next == '0')) next++;
      if (next < end && (*next == '!' || *next == '?')) next++;
    } else if (!is_word_byte(c)) {
      next = p + 1;
    } else {
      const char *first_end = word_end(p, end);
      next = first_end;
      reference_part first, second;
      if (!names_something(first_end, end) && read_reference_part(p, first_end, &first)) {
        const char *second_start = first_end < end && *first_end == ':' ? first_end + 1 : nullptr;
        const char *second_end = second_start != nullptr ? word_end(second_start, end) : nullptr;
        // Sheets named like cells ("AB1:AB3!A1") begin a sheet range.
        if (second_end != nullptr && second_end < end && *second_end == '!') {
          std::memcpy(out + n, p, static_cast<size_t>(second_end - p));
          n += second_end - p;
          p = second_end;
          continue;
        }
        const bool pair = second_end != nullptr && second_end > second_start && !names_something(second_end, end) &&
                          read_reference_part(second_start, second_end, &second) &&
                          (first.col > 0) == (second.col > 0) && (first.row > 0) == (second.row > 0);
        // A column or a row alone is a reference only as one end of a
        // range ("A:C", "1:3"); "A" or "12" alone is a name or a number.
        if (pair || (first.col > 0 && first.row > 0)) {
          const int64_t a = write_moved(first, rows, cols, out + n);
          int64_t b = 0;
          if (a >= 0 && pair) {
            out[n + a] = ':';
            b = write_moved(second, rows, cols, out + n + a + 1);
          }
          if (a < 0 || b < 0) {
            std::memcpy(out + n, "#REF!", 5);
            n += 5;
          } else {
            n += a + (pair ? 1 + b : 0);
          }
          p = pair ? second_end : first_end;
          continue;
        }
      } else if (first_end < end && *first_end == ':') {
        // "Sheet1:Sheet3!A1": both names are copied, and the reference after them moves.
        const char *second_end = word_end(first_end + 1, end);
        if (second_end < end && *second_end == '!') next = second_end;
      }
    }
    std::memcpy(out + n, p, static_cast<size_t>(next - p));
    n += next - p;
    p = next;
  }
  return n;
}

}  // namespace
