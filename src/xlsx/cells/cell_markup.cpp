#include "xlsx/cells/cell_markup.h"

#include "columns/cell_text.h"
#include "xlsx/cells/cell_list.h"
#include "xlsx/markup/text.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// The name runs to a tag boundary; a name cut by the range's end is none.
bool read_element_name(const char *lt, const char *end, element_name *out) {
  const char *p = lt + 1;
  out->closing = p < end && *p == '/';
  if (out->closing) p++;
  const char *name = p;
  const char *colon = nullptr;
  while (p < end && !in_class(tag_boundary_class, *p)) {
    if (*p == ':') colon = p;
    p++;
  }
  if (p >= end || p == name) return false;
  const char *local = colon != nullptr ? colon + 1 : name;
  out->prefix = text_span{name, static_cast<int32_t>(local - name)};
  out->local = text_span{local, static_cast<int32_t>(p - local)};
  out->after = p;
  return true;
}

text_span attribute_local_name(const xml_attribute &attribute) {
  const char *colon = static_cast<const char *>(std::memchr(attribute.name.ptr, ':', static_cast<size_t>(attribute.name.len)));
  if (colon == nullptr) return attribute.name;
  return text_span{colon + 1, static_cast<int32_t>(attribute.name.ptr + attribute.name.len - colon - 1)};
}

void prefix_of(const element_name &name, tag_prefix *out) {
  out->len = name.prefix.len < static_cast<int32_t>(sizeof out->bytes) ? name.prefix.len : 0;
  std::memcpy(out->bytes, name.prefix.ptr, static_cast<size_t>(out->len));
  out->bytes[out->len] = '\0';
}

text_span keep_attribute(pool_cursor *memory, text_span value) {
  if (value.len <= 0) return text_span{"", 0};
  if (std::memchr(value.ptr, '&', static_cast<size_t>(value.len)) == nullptr) return keep_text(memory, value.ptr, value.len);
  char *out = static_cast<char *>(keep_bytes(memory, static_cast<uint64_t>(value.len)));
  return text_span{out, decode_entities(value.ptr, value.len, out)};
}

text_span keep_element_text(pool_cursor *memory, const char *text, int32_t length) {
  if (length <= 0) return text_span{"", 0};
  if (!text_needs_decoding(text, length)) return keep_text(memory, text, length);
  char *out = static_cast<char *>(keep_bytes(memory, static_cast<uint64_t>(length)));
  return text_span{out, decode_text(text, length, out)};
}

// A reference's column letters and row digits ("B12" is 2 and 12; a "$"
// before either is passed over); 0 for a part it lacks, -1 for one
// beyond any sheet.
void read_cell_reference(text_span ref, int64_t *col, int64_t *row) {
  const char *p = ref.ptr;
  const char *end = ref.ptr + ref.len;
  if (p < end && *p == '$') p++;
  int64_t c = 0;
  while (p < end && ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z')) {
    if (c <= last_cell_col) c = c * 26 + ((*p | 0x20) - 'a' + 1);
    p++;
  }
  if (p < end && *p == '$') p++;
  int64_t r = 0;
  const char *digits = p;
  while (p < end && *p >= '0' && *p <= '9') {
    if (r <= row_number_limit) r = r * 10 + (*p - '0');
    p++;
  }
  *col = c > last_cell_col ? -1 : c;
  *row = r > row_number_limit || (p > digits && r == 0) ? -1 : r;
}

// An area "A1:C3" (or one cell) as first and last row and column; false
// where it names none.
bool read_area(text_span ref, int32_t *first_row, int32_t *first_col, int32_t *last_row, int32_t *last_col) {
  const char *colon = static_cast<const char *>(std::memchr(ref.ptr, ':', static_cast<size_t>(ref.len)));
  const text_span a = colon != nullptr ? text_span{ref.ptr, static_cast<int32_t>(colon - ref.ptr)} : ref;
  const text_span b = colon != nullptr ? text_span{colon + 1, static_cast<int32_t>(ref.ptr + ref.len - colon - 1)} : ref;
  int64_t c1, r1, c2, r2;
  read_cell_reference(trim_span(a), &c1, &r1);
  read_cell_reference(trim_span(b), &c2, &r2);
  if (c1 <= 0 || r1 <= 0 || c2 <= 0 || r2 <= 0) return false;
  *first_row = static_cast<int32_t>(r1 < r2 ? r1 : r2);
  *last_row = static_cast<int32_t>(r1 < r2 ? r2 : r1);
  *first_col = static_cast<int32_t>(c1 < c2 ? c1 : c2);
  *last_col = static_cast<int32_t>(c1 < c2 ? c2 : c1);
  return true;
}

}  // namespace
