// Scanners and text decoding over arbitrary bytes: nothing may read outside
// the range, and every span they return must lie inside it. The decoders
// write into buffers exactly as long as their input, as the reader sizes
// them, so one byte more is caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz.h"

namespace {

void check_span(text_span s, const char *start, const char *end) {
  if (s.len < 0 || s.ptr < start || s.ptr + s.len > end) std::abort();
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A prefix, when there is one, is an NCName and its colon, and it is what
// the first start tag of that local name carries.
void check_prefix(const tag_prefix &prefix, const char *start, const char *end, const char *local_name) {
  if (prefix.len < 0 || prefix.len >= static_cast<int32_t>(sizeof prefix.bytes)) std::abort();
  if (prefix.bytes[prefix.len] != '\0') std::abort();
  if (prefix.len == 0) return;
  if (prefix.len < 2 || prefix.bytes[prefix.len - 1] != ':' || !is_name_start(prefix.bytes[0])) std::abort();
  for (int32_t i = 1; i < prefix.len - 1; i++)
    if (!is_name_char(prefix.bytes[i])) std::abort();
  std::vector<char> tag(1, '<');
  tag.insert(tag.end(), prefix.bytes, prefix.bytes + prefix.len);
  tag.insert(tag.end(), local_name, local_name + std::strlen(local_name));
  tag.push_back('\0');
  if (find_substring(start, end, tag.data()) == nullptr) std::abort();
}

// A heap block of exactly n bytes (at least one, so that the pointer is
// real): a write past n is an overflow that the sanitizer reports.
std::unique_ptr<char[]> exact_buffer(size_t n) { return std::unique_ptr<char[]>(new char[n > 0 ? n : 1]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A private copy, so that reading one byte past the end is caught.
  std::vector<char> bytes(data, data + size);
  const char *start = bytes.data();
  const char *end = start + size;
  const int32_t length = static_cast<int32_t>(size);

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
  check_span(trim_span(text_span{start, length}), start, end);

  for (const char *p = start; p < end;) {
    uint32_t cp;
    const int k = decode_utf8_char(p, end, &cp);
    if (k < 0 || k > 4 || p + k > end) std::abort();
    p += k > 0 ? k : 1;
  }

  auto entities = exact_buffer(size);
  const int32_t n = decode_entities(start, length, entities.get());
  if (n < 0 || n > length) std::abort();

  // Text that needs no decoding is the text itself: the reader stores such
  // spans raw and never decodes them.
  auto text = exact_buffer(size);
  const int32_t m = decode_text(start, length, text.get());
  if (m < 0 || m > length) std::abort();
  if (!text_needs_decoding(start, length) && (m != length || (size > 0 && std::memcmp(text.get(), start, size) != 0)))
    std::abort();

  // The element prefix as each kind of part looks for it.
  static const char *const roots[] = {"sst", "sheetData", "workbook", "styleSheet", "Relationships"};
  tag_prefix prefix;
  for (const char *root : roots) {
    find_element_prefix(start, end, root, &prefix);
    check_prefix(prefix, start, end, root);
  }
  find_element_prefix(start, end, "sst", &prefix);

  // Runs lie inside the range and each search moves on; their decoded texts
  // together fit in the range's length, as the NA test of a rich text
  // assumes of its buffer.
  for (const tag_prefix *p_prefix : {static_cast<const tag_prefix *>(nullptr), static_cast<const tag_prefix *>(&prefix)}) {
    auto joined = exact_buffer(size);
    int64_t total = 0;
    text_span run;
    for (const char *p = start, *q; (q = next_text_run(p, end, p_prefix, &run)) != nullptr; p = q) {
      check_span(run, start, end);
      if (q <= p || q > end || run.ptr < p || q < run.ptr + run.len) std::abort();
      total += decode_text(run.ptr, run.len, joined.get() + total);
      if (total > length) std::abort();
    }
  }
  return 0;
}
