// The globals of a legacy workbook stream over arbitrary bytes: every
// outcome is an xls_outcome, every sheet name lies in arena memory of the
// length it gives and is valid UTF-8, and no more sheets are listed than
// the stream holds records.
#include <cstdint>
#include <cstring>

#include "fuzz.h"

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
  for (int64_t i = 0; i < model.sheet_count; i++) {
    const text_span name = model.sheets[i].name;
    if (name.len < 0 || name.ptr[name.len] != '\0') std::abort();
    for (const char *p = name.ptr, *end = name.ptr + name.len; p < end;) {
      uint32_t code_point;
      const int n = decode_utf8_char(p, end, &code_point);
      if (n == 0) std::abort();
      p += n;
    }
  }
  return 0;
}
