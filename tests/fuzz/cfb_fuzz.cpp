// The compound-file reader over arbitrary bytes: open, list the root's
// children, find each by its name and read every stream entry of the
// directory. Every outcome is a cfb_outcome; a stream read is exactly its
// entry's size with a terminator; nothing is asked of the arena beyond
// what the input justifies (an exhausted arena aborts).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz.h"

namespace {

bool in_range(int outcome) { return outcome >= cfb_bad_stream && outcome <= cfb_done; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  char *image = static_cast<char *>(arena_alloc(size + 1));
  if (size > 0) std::memcpy(image, data, size);
  compound_file file;
  const int opened = cfb_open(&file, image, static_cast<int64_t>(size));
  if (!in_range(opened) || opened == cfb_absent) std::abort();
  if (opened != cfb_done) return 0;
  if (file.entry_count < 1 || file.child_count < 0 || file.child_count >= file.entry_count) std::abort();

  for (int32_t i = 0; i < file.child_count; i++) {
    const int32_t child = file.children[i];
    if (child <= 0 || child >= file.entry_count) std::abort();
    const cfb_entry *e = &file.entries[child];
    if (std::strlen(e->name) >= static_cast<size_t>(cfb_name_size)) std::abort();
    // Its own name finds a stream of the same length (the first of equal
    // names), or nothing where it is a storage or its name is no UTF-8.
    int32_t index = -1;
    const int found = cfb_find_stream(&file, e->name, &index);
    if (found != cfb_done && found != cfb_absent) std::abort();
    if (found == cfb_done && (index <= 0 || index >= file.entry_count || file.entries[index].type != cfb_stream ||
                              file.entries[index].name16_length != e->name16_length))
      std::abort();
    if (e->type == cfb_stream && found != cfb_done && e->name16_length > 0 &&
        std::memchr(e->name, '\xEF', std::strlen(e->name)) == nullptr)
      std::abort();
  }
  for (int32_t i = 0; i < file.entry_count; i++) {
    part_buffer out;
    const int read = cfb_read_stream(&file, i, &out);
    if (!in_range(read)) std::abort();
    if (read == cfb_done) {
      if (out.bytes == nullptr || out.length != file.entries[i].size || out.bytes[out.length] != '\0') std::abort();
      // Touch every byte, so a short buffer shows under ASan.
      volatile char sum = 0;
      for (int64_t k = 0; k < out.length; k++) sum = static_cast<char>(sum + out.bytes[k]);
      (void)sum;
    } else if (out.bytes != nullptr) {
      std::abort();
    }
  }
  part_buffer workbook;
  if (!in_range(cfb_read_named_stream(&file, "Workbook", &workbook))) std::abort();
  return 0;
}
