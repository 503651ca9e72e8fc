#include "xlsx/sheet/parse_sheet.h"

#include <cstring>

#include "runtime/arena.h"
#include "xlsx/sheet/parse_streamed.h"
#include "xlsx/sheet/parse_whole.h"
#include "xlsx/sheet/parse_slices.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// Empties the sheet and opens the part's stream again from its first byte.
bool restart_stream(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    memory_pool *pool, uint8_t *used, hidden_marks *marks) {
  close_part_stream(stream);
  clear_sheet(list, pool, used, package, marks);
  return open_part_stream(package, part_name, stream) == 1;
}

// Parses a worksheet part into the sheet's stores, streamed: in slices on
// several threads where the read may use them, else chunk by chunk on this
// thread (inflated on another one when it may); a part that a streamed
// parse cannot cut is read again whole. Returns the stream's state:
// stream_complete, or the damage that stops the read.
int32_t parse_sheet_part(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                         const sheet_window *window, uint8_t *used, memory_pool *pool, int workers,
                         sheet_tags *tags) {
  reset_column_list(list, pool);
  const int threaded = stream_wants_thread(stream, workers);
  int careful = 0;
  // Worker threads take their memory from the pool, never the arena.
  if (threaded && pool != nullptr) {
    const int32_t outcome = parse_in_slices(stream, list, window, tags, package, used, workers);
    if (outcome == slices_done) return stream->state;
    // Start again from the part's first byte, on one thread; carefully
    // where a slice was cut inside markup.
    if (!restart_stream(package, part_name, stream, list, pool, used, window->hidden)) return stream_damaged;
    careful = outcome == slices_whole_part;
  }
  for (;; careful++) {
    if (threaded) start_stream_thread(stream);
    const chunk_source source = part_stream_source(stream);
    if (parse_streamed(&source, list, window, tags, package, used, careful)) {
      if (list->over_limit_row != 0 || list->oversized_row != 0) drain_part_stream(stream);
      return stream->state;
    }
    // A careful parse that still cannot go on meets markup that only the
    // whole part can make sense of.
    if (careful) return parse_whole_part_of(package, part_name, stream, list, window, tags, used);
    if (!restart_stream(package, part_name, stream, list, pool, used, window->hidden)) return stream_damaged;
  }
}

// The parse, and what the part turned out to be (list->form), which the
// caller turns into an error where the part holds no cells by damage.
int32_t parse_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
  std::memset(tags, 0, sizeof *tags);
  const int32_t state = parse_sheet_part(package, part_name, stream, list, window, used, pool, workers, tags);
  list->form = tags->form;
  return state;
}

}  // namespace
