// The code pages of BIFF5/7 byte strings (Excel 5 and 95 wrote texts in the
// system's code page, which the CODEPAGE record names): Windows-1252, the
// default, is converted here; any other through the system's converter
// (runtime/platform.h), which holds the tables of every code page Windows
// used.
#ifndef QUON_XLS_CODE_PAGE_H
#define QUON_XLS_CODE_PAGE_H

#include <cstdint>

namespace {

// A converter from a code page to UTF-8: null for Windows-1252, which
// needs none. Opened where the workbook names another code page, and
// closed by whoever owns the workbook's globals, on every path out.
struct code_page_converter {
  void *handle;       // the system's converter, or null
  int32_t code_page;  // the code page it converts
  int32_t missing;    // 1: the workbook's code page has no converter here; Windows-1252 is read instead
};

// Opens the converter of a code page (other than 1252 and 1200, UTF-16,
// which need none); where the system has none, missing is set.
void open_code_page(int32_t code_page, code_page_converter *out);
void close_code_page(code_page_converter *converter);
// count bytes at p as UTF-8 into out, which has room for 3 bytes a byte and
// a terminator. A sequence the code page does not define becomes U+FFFD.
int32_t convert_code_page(code_page_converter *converter, const uint8_t *p, int32_t count, char *out);

}  // namespace

#endif
