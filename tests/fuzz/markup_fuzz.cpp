// Scanners and text decoding over arbitrary bytes: nothing may read outside
// the range, and every span they return must lie inside it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz.h"

namespace {

void check_span(text_span s, const char *start, const char *end) {
  if (s.len < 0 || s.ptr < start || s.ptr + s.len > end) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A private copy, so that reading one byte past the end is caught.
  std::vector<char> bytes(data, data + size);
  const char *start = bytes.data();
  const char *end = start + size;

  static const char *const tags[] = {"<row", "<c", "<sheet", "<si", "<t", "<dimension", "<Relationship"};
  for (const char *tag : tags) {
    for (const char *p = find_tag(start, end, tag); p != nullptr; p = find_tag(p + 1, end, tag)) {
      if (p < start || p >= end) std::abort();
      xml_attribute a;
      const char *q = p + std::strlen(tag);
      const char *last = q;
      while (q < end && (q = next_attribute(q, end, &a)) != nullptr) {
        check_span(a.name, start, end);
        check_span(a.value, start, end);
        if (q <= last || q > end) std::abort();
        column_index(a.value.ptr, a.value.len);
        parse_index(a.value.ptr, a.value.len);
        last = q;
      }
      int empty;
      const char *after = end_of_tag(last, end, &empty);
      if (after < last || after > end) std::abort();
    }
  }
  check_span(trim_span(text_span{start, static_cast<int32_t>(size)}), start, end);

  std::vector<char> out(size + 1);
  const int32_t n = decode_entities(start, static_cast<int32_t>(size), out.data());
  if (n < 0 || static_cast<size_t>(n) > size) std::abort();
  for (const char *p = start; p < end;) {
    uint32_t cp;
    const int k = decode_utf8_char(p, end, &cp);
    if (k < 0 || k > 4 || p + k > end) std::abort();
    p += k > 0 ? k : 1;
  }
  const int32_t m = decode_text(start, static_cast<int32_t>(size), out.data());
  if (m < 0 || static_cast<size_t>(m) > size) std::abort();
  tag_prefix prefix;
  find_element_prefix(start, end, "sst", &prefix);
  if (prefix.len < 0 || prefix.len >= static_cast<int32_t>(sizeof prefix.bytes)) std::abort();
  text_span run;
  for (const tag_prefix *p_prefix : {static_cast<const tag_prefix *>(nullptr), static_cast<const tag_prefix *>(&prefix)}) {
    for (const char *p = next_text_run(start, end, p_prefix, &run); p != nullptr; p = next_text_run(p, end, p_prefix, &run)) {
      check_span(run, start, end);
      if (p > end) std::abort();
    }
  }
  return 0;
}
