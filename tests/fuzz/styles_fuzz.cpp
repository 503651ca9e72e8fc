// The styles part over arbitrary bytes, read whole into the formats model
// as xlsx_formats() reads it (comments stripped first, as a part held whole
// is), with a theme part: the model must be sound (formats_check.h).
// The input's first NUL, where it has one, ends the styles part and starts
// the theme part.
#include <cstdint>
#include <cstring>

#include "formats_check.h"
#include "fuzz.h"

namespace {

part_buffer held_part(const char *bytes, size_t size) {
  char *copy = static_cast<char *>(arena_alloc(size + 1));
  if (size > 0) std::memcpy(copy, bytes, size);
  copy[size] = '\0';
  const int64_t length = strip_comments(copy, static_cast<int64_t>(size));
  return part_buffer{copy, length};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  const char *bytes = reinterpret_cast<const char *>(data);
  const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', size));
  const size_t styles_size = nul != nullptr ? static_cast<size_t>(nul - bytes) : size;
  const part_buffer styles = held_part(bytes, styles_size);
  const part_buffer theme = nul != nullptr ? held_part(nul + 1, size - styles_size - 1) : part_buffer{nullptr, 0};
  formats_model model;
  read_cell_formats(styles, theme, &model);
  check_formats_model(model);
  return 0;
}
