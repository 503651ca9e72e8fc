// The whole read path of the cores over arbitrary ZIP images, without R:
// the package opened from memory, the workbook part and its relationships,
// the sheet list into the model, the shared strings and styles, then every
// listed sheet parsed (streamed, with an inflating thread for the second
// one), cut to its extent and typed. The steps end as the R package's read
// does: with a result, or with a message the host raises.
#include <cstdint>
#include <cstring>

#include "fuzz.h"

namespace {

const sheet_window every_cell = {0, -1, 0, -1, 0, 0, -1, -1};

// The parse of one sheet, run as the R package runs it: under a guard that
// closes the stream (and joins its thread) where a message ends the read.
struct sheet_parse {
  xlsx_package *package;
  const char *part_path;
  part_stream *stream;
  column_list *list;
  uint8_t *used;
  memory_pool *pool;
  int workers;
  int32_t state;
};

void run_parse(void *data) {
  sheet_parse *parse = static_cast<sheet_parse *>(data);
  parse->state = parse_sheet(parse->package, parse->part_path, parse->stream, parse->list, &every_cell, parse->used,
                             parse->pool, parse->workers);
}

void read_sheet(xlsx_package *package, int64_t index, memory_pool *pool, int workers) {
  const sheet_entry &entry = package->model->sheets[index];
  char relationship_id[relationship_id_size] = "";
  if (entry.locator.len > 0 && entry.locator.len < relationship_id_size) {
    std::memcpy(relationship_id, entry.locator.ptr, static_cast<size_t>(entry.locator.len));
    relationship_id[entry.locator.len] = '\0';
  }
  char part_path[part_path_size];
  resolve_sheet_path(package->relationships, package->workbook_path, relationship_id, index + 1, part_path);
  if (worksheet_part_state(package, part_path) != part_present) return;
  const int32_t string_count = package->model->shared_string_count;
  uint8_t *used = nullptr;
  if (string_count > 0) {
    used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(string_count)));
    std::memset(used, 0, static_cast<size_t>(string_count));
  }
  part_stream stream;
  if (open_part_stream(package, part_path, &stream) != 1) return;
  column_list list;
  sheet_parse parse = {package, part_path, &stream, &list, used, pool, workers, stream_running};
  host_guard(run_parse, &parse, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  const int32_t state = parse.state;
  if (state != stream_complete && state != stream_damaged && state != stream_crc_mismatch) std::abort();
  if (state != stream_complete || list.over_limit_row != 0 || list.oversized_row != 0) return;
  sheet_extent extent;
  compute_extent(&list, &every_cell, 1, &extent);
  if (extent.column_count < 0 || extent.row_count < 0 || extent.row_end < extent.data_start) std::abort();
  int32_t *codes = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(extent.column_count + 1)));
  for (int32_t c = 0; c < extent.column_count; c++) codes[c] = code_guess;
  sheet_columns columns;
  type_columns(&list, &extent, codes, package->model->date1904, &every_cell, "fuzzed", pool, &columns);
  if (columns.count != extent.column_count) std::abort();
  // The texts of character columns' numbers need no vector: made here, as
  // a worker makes them.
  for (int32_t j = 0; j < columns.job_count; j++)
    if (columns.jobs[j].kind == conv_number_texts) run_conversion_job(&columns.jobs[j]);
  pool_release(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.na = fuzz_na;
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  package.model = &model;
  memory_pool pool;
  pool_init(&pool);
  char *image = static_cast<char *>(arena_alloc(size + 1));
  std::memcpy(image, data, size);
  std::jmp_buf exit;
  if (setjmp(exit) != 0) {
    // A message raised: what the R package's guards would close.
    fuzz_error_exit = nullptr;
    end_open_streams();
    close_package(&package);
    pool_release(&pool);
    if (pool.lock_ready) pthread_mutex_destroy(&pool.lock);
    return 0;
  }
  fuzz_error_exit = &exit;
  if (open_package_image(&package, image, static_cast<int64_t>(size)) == open_ok &&
      extract_workbook_part(&package) == extract_done && extract_workbook_relationships(&package) >= 0) {
    workbook_names names;
    read_workbook_names(package.workbook, &names);
    package.workbook_prefix = names.prefix;
    read_sheet_list(&package, &names, &model);
    // What a listing of names, tables and sheet details reads.
    read_defined_names(package.workbook, &model);
    find_name_areas(&model);
    for (int64_t i = 0; i < model.name_count; i++) {
      const defined_name &name = model.names[i];
      if (name.area_sheet >= model.sheet_count || name.area.len > name_area_room ||
          (name.area_sheet < 0) != (name.area.ptr == nullptr))
        std::abort();
    }
    read_sheet_details(&package, &model, true, true);
    load_workbook_metadata(&package);
    if (package.failed_metadata_part == nullptr && package.utf16_part == nullptr) {
      for (int64_t i = 0; i < model.sheet_count && i < 4; i++) read_sheet(&package, i, &pool, i == 1 ? 2 : 1);
    }
  }
  fuzz_error_exit = nullptr;
  close_package(&package);
  pool_release(&pool);
  if (pool.lock_ready) pthread_mutex_destroy(&pool.lock);
  return 0;
}
