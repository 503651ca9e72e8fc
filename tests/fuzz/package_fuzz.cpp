// The part reader over arbitrary ZIP images: every outcome is 1, 0 or -1,
// and an extracted part is exactly its claimed size with a terminator.
#include <cstdint>
#include <cstring>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  package.file_bytes = static_cast<char *>(arena_alloc(size + 1));
  std::memcpy(package.file_bytes, data, size);
  package.file_size = static_cast<int64_t>(size);
  if (!open_zip_image(&package)) return 0;

  static const char *const names[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                      "xl/styles.xml", "xl/worksheets/sheet1.xml"};
  for (const char *name : names) {
    part_buffer part = {nullptr, 0};
    const int found = extract_part(&package, name, &part);
    if (found < -1 || found > 1) std::abort();
    if (found == 1) {
      if (part.length < 0 || part.bytes[part.length] != '\0') std::abort();
    }
    inflate_job job;
    pthread_t thread;
    int32_t started = 0;
    part_buffer worksheet = {nullptr, 0};
    if (open_worksheet_part(&package, name, &job, &worksheet, &thread, &started, 1)) {
      if (started) pthread_join(thread, nullptr);
      if (job.ok && (found != 1 || worksheet.length != part.length ||
                     std::memcmp(worksheet.bytes, part.bytes, static_cast<size_t>(part.length)) != 0))
        std::abort();
    }
  }
  close_package(&package);
  return 0;
}
