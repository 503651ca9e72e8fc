#include "xlsx/workbook/styles.h"

#include <algorithm>
#include <cstring>

#include "model/workbook.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "runtime/host.h"

namespace {

// The "date1904" attribute of "<workbookPr>": true when its value starts
// with T, t or 1.
void read_date1904(xlsx_package *package) {
  package->model->date1904 = 0;
  const part_buffer &wb = package->workbook;
  const char *end = wb.bytes + wb.length;
  prefixed_tag properties;
  make_tag(&package->workbook_prefix, "<", "workbookPr", &properties);
  const char *tag = find_tag(wb.bytes, end, properties.text);
  if (tag == nullptr) return;
  xml_attribute attribute;
  for (const char *q = tag + properties.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (!attribute_is(attribute, "date1904")) continue;
    const char first = attribute.value.len > 0 ? attribute.value.ptr[0] : '\0';
    package->model->date1904 = first == 'T' || first == 't' || first == '1';
    return;
  }
}

// A growable array in the host's scratch memory (it lives until the call
// ends).
template <typename T>
void append_transient(T **items, int32_t *count, int32_t *capacity, T value) {
  if (*count == *capacity) {
    T *grown = static_cast<T *>(host_scratch(static_cast<size_t>(*capacity) * 2, sizeof(T)));
    if (*count > 0) std::memcpy(grown, *items, sizeof(T) * static_cast<size_t>(*count));
    *items = grown;
    *capacity *= 2;
  }
  (*items)[(*count)++] = value;
}

// One byte per "<xf>" of "<cellXfs>": 1 when its number format is a
// built-in date format or a custom one whose code shows a date.
void load_date_styles(xlsx_package *package, const part_buffer *styles) {
  package->model->date_styles = nullptr;
  package->model->date_style_count = 0;
  if (styles == nullptr || styles->bytes == nullptr) return;
  const char *end = styles->bytes + styles->length;
  xml_attribute attribute;
  tag_prefix prefix;
  find_element_prefix(styles->bytes, end, "styleSheet", &prefix);
  prefixed_tag formats_tag, formats_end_tag, format_tag, xfs_tag, xfs_end_tag, xf_tag;
  make_tag(&prefix, "<", "numFmts", &formats_tag);
  make_tag(&prefix, "</", "numFmts>", &formats_end_tag);
  make_tag(&prefix, "<", "numFmt", &format_tag);
  make_tag(&prefix, "<", "cellXfs", &xfs_tag);
  make_tag(&prefix, "</", "cellXfs>", &xfs_end_tag);
  make_tag(&prefix, "<", "xf", &xf_tag);

  int32_t custom_count = 0;
  int32_t custom_capacity = 16;
  int32_t *custom = static_cast<int32_t *>(host_scratch(static_cast<size_t>(custom_capacity), sizeof(int32_t)));
  const char *formats = find_tag(styles->bytes, end, formats_tag.text);
  if (formats != nullptr) {
    const char *formats_end = find_substring(formats, end, formats_end_tag.text);
    if (formats_end == nullptr) formats_end = end;
    for (const char *p = formats; (p = find_tag(p, formats_end, format_tag.text)) != nullptr; p += format_tag.len) {
      int has_id = 0;
      int32_t id = 0;
      text_span code = {nullptr, -1};
      for (const char *q = p + format_tag.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
        if (attribute_is(attribute, "numFmtId")) {
          has_id = 1;
          id = parse_index(attribute.value.ptr, attribute.value.len);
        } else if (attribute_is(attribute, "formatCode")) {
          code = attribute.value;
        }
      }
      if (has_id && code.len >= 0 && is_date_format_code(decode_span(code)))
        append_transient(&custom, &custom_count, &custom_capacity, id);
    }
  }

  // Sorted, so that each cell format costs a binary search however many
  // custom formats the part defines.
  std::sort(custom, custom + custom_count);

  const char *xfs = find_tag(styles->bytes, end, xfs_tag.text);
  if (xfs == nullptr) return;
  const char *xfs_end = find_substring(xfs, end, xfs_end_tag.text);
  if (xfs_end == nullptr) xfs_end = end;
  int32_t count = 0;
  int32_t capacity = 64;
  uint8_t *flags = static_cast<uint8_t *>(host_scratch(static_cast<size_t>(capacity), 1));
  for (const char *p = xfs; (p = find_tag(p, xfs_end, xf_tag.text)) != nullptr; p += xf_tag.len) {
    int32_t id = 0;
    for (const char *q = p + xf_tag.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
      if (attribute_is(attribute, "numFmtId")) id = parse_index(attribute.value.ptr, attribute.value.len);
    }
    const uint8_t is_date = is_builtin_date_format(id) || std::binary_search(custom, custom + custom_count, id);
    append_transient(&flags, &count, &capacity, is_date);
  }
  package->model->date_styles = flags;
  package->model->date_style_count = count;
}

}  // namespace
