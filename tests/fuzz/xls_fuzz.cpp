// The globals of a legacy workbook stream over arbitrary bytes: every
// outcome is an xls_outcome, every sheet name and shared string lies in
// arena memory of the length it gives and is valid UTF-8, and no more
// sheets are listed than the stream holds records.
#include <cstdint>
#include <cstring>

#include "fuzz.h"

namespace {

void check_text(text_span text) {
  if (text.len < 0 || text.ptr[text.len] != '\0') std::abort();
  for (const char *p = text.ptr, *end = text.ptr + text.len; p < end;) {
    uint32_t code_point;
    const int n = decode_utf8_char(p, end, &code_point);
    if (n == 0) std::abort();
    p += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  char *bytes = static_cast<char *>(arena_alloc(size + 1));
  if (size > 0) std::memcpy(bytes, data, size);
  part_buffer stream = {bytes, static_cast<int64_t>(size)};
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  xls_globals globals;
  const int outcome = read_xls_globals(stream, &model, &globals);
  if (outcome < xls_damaged || outcome > xls_done || outcome == 0) std::abort();
  if (model.sheet_count < 0 || model.sheet_count > static_cast<int64_t>(size) / 12 + 1) std::abort();
  for (int64_t i = 0; i < model.sheet_count; i++) check_text(model.sheets[i].name);
  if (model.shared_string_count < 0 || model.shared_string_count > static_cast<int64_t>(size) / 3 + 1) std::abort();
  for (int32_t i = 0; i < model.shared_string_count; i++) {
    check_text(model.shared_strings[i]);
    if (model.shared_string_na[i] > 1) std::abort();
  }
  return 0;
}
