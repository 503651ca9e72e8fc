#include "xls/code_page.h"

#include "runtime/platform.h"

namespace {

void open_code_page(int32_t code_page, code_page_converter *out) {
  out->handle = nullptr;
  out->code_page = code_page;
  out->missing = 0;
  // Windows-1252 and its Macintosh twin (32769), and UTF-16 (1200, which
  // BIFF8 names and whose strings say their own width), need no converter.
  if (code_page == 1252 || code_page == 32769 || code_page == 1200) return;
  // 32768 is the Macintosh Roman of Excel for the Macintosh, Windows' 10000.
  out->handle = platform_open_code_page(code_page == 32768 ? 10000 : code_page);
  out->missing = out->handle == nullptr;
}

void close_code_page(code_page_converter *converter) {
  platform_close_code_page(converter->handle);
  converter->handle = nullptr;
}

int32_t convert_code_page(code_page_converter *converter, const uint8_t *p, int32_t count, char *out) {
  return platform_convert_code_page(converter->handle, p, count, out);
}

}  // namespace
