#include "model/workbook.h"

#include <cstring>

namespace {

// The sheet a request names: by its 1-based position in the list (number),
// or, when name is not null, the first whose decoded name matches byte for
// byte. Returns its index, or -1.
int64_t find_sheet_entry(const workbook_model *model, int64_t number, const char *name) {
  if (name == nullptr) return number >= 1 && number <= model->sheet_count ? number - 1 : -1;
  const size_t length = std::strlen(name);
  for (int64_t i = 0; i < model->sheet_count; i++) {
    const text_span s = model->sheets[i].name;
    if (static_cast<size_t>(s.len) == length && (length == 0 || std::memcmp(s.ptr, name, length) == 0)) return i;
  }
  return -1;
}

}  // namespace
