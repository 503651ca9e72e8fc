#include "xlsb/slices.h"

namespace {

int32_t parse_xlsb_in_slices(part_stream *, column_list *, const sheet_window *, const workbook_model *, uint8_t *,
                             int) {
  return slices_one_thread;
}

}  // namespace
