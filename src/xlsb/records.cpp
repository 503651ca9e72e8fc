#include "xlsb/records.h"

#include <cstdio>

#include "columns/cell_text.h"
#include "columns/column_store.h"
#include "runtime/arena.h"

namespace {

// The string at *at: its four-byte count, then as many code units as the
// count says, all within [*at, end); *at moves past it. False where the
// count or the units run past end (a nullable string's null count takes
// no units).
bool read_wide_string(const uint8_t **at, const uint8_t *end, xlsb_wide_string *out, bool nullable) {
  const uint8_t *p = *at;
  if (end - p < 4) return false;
  const uint32_t count = read_le32(p);
  p += 4;
  if (nullable && count == xlsb_null_string) {
    *out = xlsb_wide_string{p, 0, true};
    *at = p;
    return true;
  }
  if (static_cast<uint64_t>(end - p) / 2 < count) return false;
  *out = xlsb_wide_string{p, count, false};
  *at = p + static_cast<uint64_t>(count) * 2;
  return true;
}

// The string as UTF-8 into out, which has room for three bytes a code unit
// and a NUL (a pair of surrogates takes four for two units); an unpaired
// surrogate becomes U+FFFD. Returns the bytes written, NUL excluded.
int32_t put_wide_chars(const xlsb_wide_string &s, char *out) {
  int32_t o = 0;
  uint32_t pending = 0;
  for (uint32_t i = 0; i < s.count; i++) o += put_utf16_unit(read_le16(s.units + 2 * i), &pending, out + o);
  o += end_utf16(&pending, out + o);
  out[o] = '\0';
  return o;
}

// The same in arena memory. A string is at most what its record holds, far
// below 2 GiB of UTF-8 in any part quon reads whole.
text_span wide_text(const xlsb_wide_string &s) {
  char *out = static_cast<char *>(arena_alloc(static_cast<uint64_t>(s.count) * 3 + 1));
  return text_span{out, put_wide_chars(s, out)};
}

// Whether an area lies on a sheet, its ends in order.
bool area_is_sound(const xlsb_area &area) {
  return area.first_row >= 0 && area.first_col >= 0 && area.first_row <= area.last_row &&
         area.first_col <= area.last_col && area.last_row < 1048576 && area.last_col < max_columns;
}

// An area as a reference ("A1:C10", or "B2" for one cell), in arena
// memory; null where it is no area of a sheet.
text_span area_text(const xlsb_area &area) {
  if (!area_is_sound(area)) return text_span{nullptr, 0};
  char *text = static_cast<char *>(arena_alloc(48));
  int n = column_letters(area.first_col + 1, text);
  n += std::snprintf(text + n, 48 - static_cast<size_t>(n), "%lld", static_cast<long long>(area.first_row + 1));
  if (area.last_row > area.first_row || area.last_col > area.first_col) {
    text[n++] = ':';
    n += column_letters(area.last_col + 1, text + n);
    n += std::snprintf(text + n, 48 - static_cast<size_t>(n), "%lld", static_cast<long long>(area.last_row + 1));
  }
  return text_span{text, n};
}

}  // namespace
