// The part reader over arbitrary ZIP images, opened from memory: every
// outcome is an extract_result, and an extracted part is exactly its
// claimed size with a terminator.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  char *image = static_cast<char *>(arena_alloc(size + 1));
  std::memcpy(image, data, size);
  if (open_package_image(&package, image, static_cast<int64_t>(size)) != open_ok) return 0;

  static const char *const names[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                      "xl/styles.xml", "xl/worksheets/sheet1.xml"};
  for (const char *name : names) {
    part_buffer part = {nullptr, 0};
    const int found = extract_part(&package, name, &part);
    if (found < extract_crc_mismatch || found > extract_done) std::abort();
    if (found == 1) {
      if (part.length < 0 || part.bytes[part.length] != '\0') std::abort();
    }
    // Streamed on a worker thread and on this one, in small chunks: the
    // same bytes as extraction, or the same refusal.
    for (int workers : {1, 2}) {
      part_stream stream;
      const int opened = open_part_stream(&package, name, &stream);
      if (opened < -1 || opened > 1) std::abort();
      if (opened == 1 && workers > 1) start_stream_thread(&stream);
      std::string streamed;
      if (opened == 1) {
        for (chunk_slot *slot; (slot = next_chunk(&stream)) != nullptr;) {
          streamed.append(slot->bytes + stream.headroom, slot->length);
          const int last = slot->last;
          release_chunk(&stream);
          if (last) break;
        }
        if (stream.state == stream_complete &&
            (found != 1 || streamed.size() != static_cast<size_t>(part.length) ||
             std::memcmp(streamed.data(), part.bytes, streamed.size()) != 0))
          std::abort();
        if (found == 1 && stream.state != stream_complete) std::abort();
      }
      close_part_stream(&stream);
    }
  }
  close_package(&package);
  return 0;
}
