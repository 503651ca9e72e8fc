#include "xls/workbook.h"

#include <errno.h>

#include <cstring>

#include "runtime/arena.h"
#include "runtime/platform.h"

namespace {

// The whole file in arena memory. The caller has seen it open as a
// regular file; a file that changes size meanwhile reads as what is there.
bool read_whole_file(const char *path, legacy_workbook *out) {
  int fd = -1;
  int64_t size = 0;
  if (platform_open_file(path, &fd, &size, &out->error_number) != file_opened) return false;
  char *bytes = static_cast<char *>(arena_alloc(static_cast<uint64_t>(size) + 1));
  int64_t done = 0;
  while (done < size) {
    const int64_t got = platform_read_at(fd, bytes + done, static_cast<uint64_t>(size - done), done);
    if (got < 0) {
      out->error_number = errno;
      platform_close_file(fd);
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  platform_close_file(fd);
  out->image = bytes;
  out->image_size = done;
  return true;
}

// A compound file's workbook: the streams say what it holds. BIFF8 names
// its stream "Workbook", BIFF5/7 "Book"; a file with both (saved by Excel
// 97 for Excel 95 as well) is read as BIFF8.
int open_container(workbook_model *model, legacy_workbook *out) {
  const int opened = cfb_open(&out->file, out->image, out->image_size);
  if (opened != cfb_done) {
    out->container_outcome = opened;
    return legacy_bad_container;
  }
  int32_t index;
  const int info = cfb_find_stream(&out->file, "EncryptionInfo", &index);
  const int package = cfb_find_stream(&out->file, "EncryptedPackage", &index);
  if (info == cfb_done && package == cfb_done) return legacy_encrypted_package;
  int read = cfb_read_named_stream(&out->file, "Workbook", &out->stream);
  if (read == cfb_absent) read = cfb_read_named_stream(&out->file, "Book", &out->stream);
  if (read == cfb_absent) return legacy_no_workbook;
  if (read != cfb_done) {
    out->container_outcome = read;
    return legacy_bad_container;
  }
  return read_xls_globals(out->stream, model, &out->globals);
}

// Opens a file whose first bytes show a compound file or a bare BIFF
// stream, and reads what the workbook says of itself into the model.
int open_legacy_workbook(const char *path, const char *image, int64_t image_size, workbook_model *model,
                         legacy_workbook *out) {
  std::memset(out, 0, sizeof *out);
  if (image != nullptr) {
    out->image = image;
    out->image_size = image_size;
  } else if (path == nullptr || !read_whole_file(path, out)) {
    return legacy_unreadable;
  }
  const int container = open_container(model, out);
  if (out->container_outcome != cfb_not_compound) return container;
  out->container_outcome = 0;
  out->stream = part_buffer{const_cast<char *>(out->image), out->image_size};
  return read_xls_globals(out->stream, model, &out->globals);
}

void close_legacy_workbook(legacy_workbook *workbook) { close_xls_globals(&workbook->globals); }

}  // namespace
