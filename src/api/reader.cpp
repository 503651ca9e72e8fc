#include "api/reader.h"

#include <cstring>

#include "runtime/arena.h"
#include "runtime/platform.h"
#include "xlsx/package/part_reader.h"

namespace {

// Bytes of a file's start that tell its container, and a flat
// OpenDocument spreadsheet's root element, whose mimetype comes after its
// namespace declarations (a few kilobytes of them in LibreOffice's).
const int head_size = 16384;

// The first bytes of the workbook; fewer where it is shorter, none where
// the file cannot be opened as a regular file (the package format's open
// then says why).
int64_t read_head(const workbook_source *source, unsigned char *head) {
  if (source->image != nullptr) {
    const int64_t n = source->image_size < head_size ? source->image_size : head_size;
    if (n > 0) std::memcpy(head, source->image, static_cast<size_t>(n));
    return n;
  }
  int fd = -1;
  int64_t size = 0;
  int error = 0;
  if (platform_open_file(source->file, &fd, &size, &error) != file_opened) return 0;
  const int64_t n = platform_read_at(fd, head, head_size, 0);
  platform_close_file(fd);
  return n;
}

// The media type in a flat OpenDocument document's root element (its
// office:mimetype, a spreadsheet's or a spreadsheet template's), within the
// head read.
bool is_flat_spreadsheet(const char *head, int64_t n) {
  static const char type[] = "application/vnd.oasis.opendocument.spreadsheet";
  return platform_find_bytes(head, static_cast<uint64_t>(n), type, sizeof type - 1) != nullptr;
}

// A compound file (a .xls workbook or a password-protected package) or a
// bare BIFF stream is the legacy format's, and markup whose root says it is
// an OpenDocument spreadsheet is the flat document's; everything else is a
// ZIP package's, or is refused by the package reader with what it is
// instead.
const format_reader *choose_format(const workbook_source *source) {
  unsigned char *head = static_cast<unsigned char *>(arena_alloc(head_size));
  const int64_t n = read_head(source, head);
  const int kind = classify_content(head, n < 512 ? n : 512);
  if (kind == open_ole2 || kind == open_biff) return &xls_format;
  if (kind == open_markup && is_flat_spreadsheet(reinterpret_cast<const char *>(head), n)) return &fods_format;
  return &xlsx_format;
}

// The format's state is set up before its open, so that a cleanup closes
// whatever the open left open however it ended.
void start_format(format_session *session, const format_reader *reader) {
  session->state = arena_alloc(reader->state_size);
  std::memset(session->state, 0, static_cast<size_t>(reader->state_size));
  session->reader = reader;
}

// A workbook is handed on at most twice, each time to a format that does
// not hand back: a compound file's decrypted package to the package
// format, whose binary workbook to the binary format.
void open_format(format_session *session, workbook_open *open) {
  const format_reader *reader = choose_format(open->source);
  for (;;) {
    start_format(session, reader);
    if (session->reader->open(session->state, open) == format_opened) return;
    close_format(session);
    reader = open->next;
  }
}

void close_format(format_session *session) {
  if (session->reader == nullptr) return;
  const format_reader *reader = session->reader;
  session->reader = nullptr;
  reader->close(session->state);
}

}  // namespace
