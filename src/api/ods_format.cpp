// The OpenDocument spreadsheet's record (.ods): a ZIP package whose one
// part content.xml holds every sheet (ods/). A listing reads the sheet
// list from one pass over it. A read passes over it only up to the start
// tag of the last sheet it asks for, and that sheet's parse goes on with
// the same stream (so that a read of one sheet inflates the part once);
// any other sheet's read streams the part again, jumping to its table. A
// password-protected package's content.xml is decrypted whole into memory
// (crypto/odf_decrypt.h) and read from there.
#include <cstring>

#include "api/errors.h"
#include "api/host.h"
#include "api/package_format.h"
#include "api/r_text.h"
#include "api/reader.h"
#include "crypto/decrypt.h"
#include "crypto/odf_decrypt.h"
#include "ods/parse.h"
#include "ods/sheet.h"
#include "ods/workbook.h"
#include "runtime/arena.h"
#include "runtime/platform.h"
#include "runtime/progress.h"
#include "runtime/threads.h"
#include "runtime/timing.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/workbook/details.h"

namespace {

const char ods_content_part[] = "content.xml";

struct ods_state {
  package_state base;   // the package (first: the package steps take it as theirs)
  part_buffer content;  // content.xml decrypted, or null bytes: it is streamed from the package
  // A read's list stopped at the start tag of the last sheet it asked for:
  // that sheet's parse goes on with the stream from there.
  part_stream live;
  ods_table_start live_start;
  int64_t live_table;   // the sheet, or -1 (none, or its parse took the stream)
};

// How the sheet list's walk ended, said of the part.
void check_ods_content(const char *path, int outcome, const part_stream *stream) {
  const char *part = ods_content_part;
  if (outcome == ods_workbook_stopped)
    raise_part_failure(path, part, stream != nullptr && stream->state == stream_crc_mismatch ? part_bad_crc
                                                                                             : part_unreadable,
                       nullptr);
  if (outcome == ods_workbook_not_content)
    host_error("'%s' is damaged: its part '%s' is not an OpenDocument spreadsheet's content", path, part);
  if (outcome == ods_workbook_cut)
    host_error("'%s' is damaged: its part '%s' ends inside the document", path, part);
  if (outcome == ods_workbook_oversized)
    host_error("'%s': part '%s' holds a tag of more than %d MiB of markup, the most quon reads in one tag; "
             "no spreadsheet application writes such a tag", path, part, static_cast<int>(ods_tag_limit >> 20));
}

// The sheet list streamed from the package's content.xml, under a guard
// that stops the inflating thread however the walk ends.
struct content_walk {
  xlsx_package *package;
  part_stream *stream;
  workbook_model *model;
  bool names;
  int opened;   // out: open_part_stream's result
  int outcome;  // out: read_ods_workbook's
};

void run_content_walk(void *data) {
  content_walk *walk = static_cast<content_walk *>(data);
  walk->opened = open_part_stream(walk->package, ods_content_part, walk->stream);
  if (walk->opened != 1) return;
  walk->outcome = read_ods_workbook(walk->stream, walk->model, walk->names, worker_count(UINT64_MAX));
}

// The same for a read, which stops at the last sheet it asks for.
struct wished_walk {
  ods_state *state;
  const workbook_open *open;
  int opened;
  int outcome;
};

void run_wished_walk(void *data) {
  wished_walk *walk = static_cast<wished_walk *>(data);
  ods_state *state = walk->state;
  walk->opened = open_part_stream(&state->base.package, ods_content_part, &state->live);
  if (walk->opened != 1) return;
  walk->outcome = find_ods_sheets(&state->live, walk->open->model, walk->open->wanted, &state->live_start);
}

// A password-protected package: its content, decrypted, or the error that
// says why not (without the password).
void decrypt_ods_content(ods_state *state, const workbook_open *open, const odf_manifest *manifest) {
  progress_step(step_decrypting);
  const char *password = open->password;
  int32_t detail = 0;
  const int outcome = decrypt_odf_part(&state->base.package, manifest, ods_content_part, password,
                                       password != nullptr ? static_cast<int64_t>(std::strlen(password)) : 0,
                                       static_cast<uint64_t>(usable_memory() > 0 ? usable_memory() / 2 : 1e12),
                                       &state->content, &detail);
  timing_mark("decrypt");
  progress_step(step_opening);
  if (outcome != decrypt_done) raise_decrypt_failure(open->path, outcome, detail, password != nullptr);
  if (state->content.bytes == nullptr) raise_part_failure(open->path, ods_content_part, part_missing, nullptr);
}

int open_ods(void *data, workbook_open *open) {
  ods_state *state = static_cast<ods_state *>(data);
  xlsx_package *package = open_package_state(data, open);
  const char *path = open->path;
  const bool names = (open->details & detail_names) != 0;
  odf_manifest manifest;
  int32_t detail = 0;
  const int listed = read_package_manifest(package, &manifest, &detail);
  if (listed == decrypt_damaged && detail != 0)
    host_error("'%s' is damaged: %s", path, decrypt_outcome_text(listed, detail));
  if (listed == decrypt_done && find_odf_entry(&manifest, ods_content_part) != nullptr) {
    decrypt_ods_content(state, open, &manifest);
    buffer_chunks chunks;
    open_buffer_chunks(state->content, &chunks);
    const chunk_source source = buffer_chunk_source(&chunks);
    check_ods_content(path, read_ods_content(&source, open->model, names), nullptr);
    return format_opened;
  }
  state->live_table = -1;
  if (open->wanted != nullptr && !open->listing) {
    // The stream stays open for the sheet's parse; the state's close
    // closes it on every path.
    wished_walk walk = {state, open, 0, ods_workbook_read};
    host_guard(run_wished_walk, &walk, part_stream_cleanup, &state->live);
    if (walk.opened != 1)
      raise_part_failure(path, ods_content_part, walk.opened == 0 ? part_missing : part_unreadable, nullptr);
    if (walk.outcome == ods_workbook_found) {
      if (state->live_start.offset >= 0) state->live_table = open->model->sheet_count - 1;
      else close_part_stream(&state->live);
      return format_opened;
    }
    close_part_stream(&state->live);
    check_ods_content(path, walk.outcome, &state->live);
    return format_opened;
  }
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  content_walk walk = {package, &stream, open->model, names, 0, ods_workbook_read};
  host_guard(run_content_walk, &walk, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  if (walk.opened != 1)
    raise_part_failure(path, ods_content_part, walk.opened == 0 ? part_missing : part_unreadable, nullptr);
  check_ods_content(path, walk.outcome, &stream);
  return format_opened;
}

// Every sheet is a table of content.xml, which the open read whole.
void prepare_ods(void *data, const workbook_open *, const sheet_requests *requests) {
  package_state *state = static_cast<package_state *>(data);
  if (requests->count <= 0) return;
  state->part_paths =
      static_cast<char(*)[part_path_size]>(arena_alloc(static_cast<uint64_t>(part_path_size) * requests->count));
  for (int64_t i = 0; i < requests->count; i++) std::memcpy(state->part_paths[i], ods_content_part, sizeof ods_content_part);
}

// The table's place among the document's tables is its place in the sheet
// list; its offset, where the list found one, lets the parse jump to it.
// The sheet the open's walk stopped at goes on with its stream, once; a
// table that cannot be parsed so is read from a stream of its own.
int32_t parse_ods_part(xlsx_package *package, const char *part_name, part_stream *stream, const sheet_entry *entry,
                       column_list *list, const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  const int64_t table = entry - package->model->sheets;
  ods_state *state = reinterpret_cast<ods_state *>(package);
  bool may_slice = true;
  if (state->live_table == table) {
    state->live_table = -1;
    part_stream *live = &state->live;
    if (parse_ods_table_from(live, &state->live_start, list, window, package->model, used, pool, workers)) {
      const int32_t outcome = live->state;
      close_part_stream(live);
      return outcome;
    }
    close_part_stream(live);
    if (pool != nullptr) pool_release(pool);
    reset_column_list(list, pool);
    clear_hidden_marks(window->hidden);
    may_slice = false;  // the slices would fail again
  }
  return parse_ods_sheet(package, part_name, stream, table, entry->offset, list, window, used, pool, workers,
                         may_slice);
}

const part_form_words ods_form_words = {"has no such table, so no cells", "is not an OpenDocument document"};

void read_ods_part(void *data, const sheet_read *read) {
  ods_state *state = static_cast<ods_state *>(data);
  if (state->content.bytes == nullptr) {
    read_package_sheet(data, read, parse_ods_part, &ods_form_words);
    return;
  }
  reset_column_list(read->list, read->pool);
  buffer_chunks chunks;
  open_buffer_chunks(state->content, &chunks);
  const chunk_source source = buffer_chunk_source(&chunks);
  parse_ods_streamed(&source, read->list, read->window, read->model, read->used, read->entry - read->model->sheets,
                     read->entry->offset);
  timing_mark("parse");
  raise_part_form(read->path, ods_content_part, read->sheet_text, read->list->form, &ods_form_words);
}

// The names came with the sheet list; an OpenDocument sheet states no
// range, and its tables (database ranges) are not listed.
void add_ods_details(void *, workbook_open *) {}

// A flat OpenDocument spreadsheet (.fods): the document is the file, read
// whole into memory (flat files are written for version control and small
// exchanges, not for large sheets) and parsed from there, as a decrypted
// content.xml is.
int open_fods(void *data, workbook_open *open) {
  ods_state *state = static_cast<ods_state *>(data);
  const workbook_source *source = open->source;
  if (source->image != nullptr) {
    // Read only: the chunks are copies of it.
    state->content = part_buffer{const_cast<char *>(source->image), source->image_size};
  } else {
    int fd = -1;
    int64_t size = 0;
    int error = 0;
    if (platform_open_file(source->file, &fd, &size, &error) != file_opened)
      host_error("cannot read '%s': %s", open->path, error != 0 ? std::strerror(error) : "unknown error");
    char *bytes = static_cast<char *>(arena_alloc(static_cast<uint64_t>(size) + 1));
    int64_t got = 0;
    while (got < size) {
      const int64_t n = platform_read_at(fd, bytes + got, static_cast<uint64_t>(size - got), got);
      if (n <= 0) break;
      got += n;
    }
    platform_close_file(fd);
    if (got != size) host_error("cannot read '%s': it changed or ended while it was read", open->path);
    bytes[size] = '\0';
    state->content = part_buffer{bytes, size};
  }
  buffer_chunks chunks;
  open_buffer_chunks(state->content, &chunks);
  const chunk_source source_chunks = buffer_chunk_source(&chunks);
  check_ods_content(open->path, read_ods_content(&source_chunks, open->model, (open->details & detail_names) != 0),
                    nullptr);
  return format_opened;
}

void close_ods(void *data) {
  close_part_stream(&static_cast<ods_state *>(data)->live);
  close_package_state(data);
}

const format_reader ods_format = {sizeof(ods_state), open_ods, prepare_ods, read_ods_part, add_ods_details,
                                  close_ods, "its content part", "XFD", "sheet", "the ods limit", "cell"};

}  // namespace

namespace {

const format_reader fods_format = {sizeof(ods_state), open_fods, prepare_ods, read_ods_part, add_ods_details,
                                   close_package_state, "the document", "XFD", "sheet", "the ods limit", "cell"};

}  // namespace
