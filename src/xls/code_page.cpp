#include "xls/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>

namespace {

// iconv's name of a Windows code page: CP and its number for nearly all;
// the Macintosh code pages have their own names.
void code_page_name(int32_t code_page, char *name, size_t size) {
  switch (code_page) {
    case 10000: std::snprintf(name, size, "MACINTOSH"); return;
    case 10006: std::snprintf(name, size, "MAC-GREEK"); return;
    case 10007: std::snprintf(name, size, "MAC-CYRILLIC"); return;
    case 10029: std::snprintf(name, size, "MAC-CENTRALEUROPE"); return;
    case 10079: std::snprintf(name, size, "MAC-IS"); return;
    case 10081: std::snprintf(name, size, "MAC-TURKISH"); return;
    case 367: std::snprintf(name, size, "ASCII"); return;
    default: std::snprintf(name, size, "CP%d", static_cast<int>(code_page)); return;
  }
}

void open_code_page(int32_t code_page, code_page_converter *out) {
  out->handle = nullptr;
  out->code_page = code_page;
  out->missing = 0;
  // Windows-1252 and its Macintosh twin (32769), and UTF-16 (1200, which
  // BIFF8 names and whose strings say their own width), need no converter.
  if (code_page == 1252 || code_page == 32769 || code_page == 1200) return;
  char name[32];
  code_page_name(code_page == 32768 ? 10000 : code_page, name, sizeof name);
  iconv_t handle = iconv_open("UTF-8", name);
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    out->missing = 1;
    return;
  }
  out->handle = handle;
}

void close_code_page(code_page_converter *converter) {
  if (converter->handle != nullptr) iconv_close(static_cast<iconv_t>(converter->handle));
  converter->handle = nullptr;
}

// Gives what the converter holds back: the converters of code pages with
// combining marks (Hebrew 1255, Vietnamese 1258) keep the last character
// until they see that no mark follows it, and give it only when told the
// text has ended. It came from bytes already read, each of which left 3
// bytes of room.
void flush_code_page(iconv_t handle, char **to, size_t *to_left) { iconv(handle, nullptr, nullptr, to, to_left); }

int32_t convert_code_page(code_page_converter *converter, const uint8_t *p, int32_t count, char *out) {
  iconv_t handle = static_cast<iconv_t>(converter->handle);
  iconv(handle, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for every string
  char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(p));
  size_t in_left = static_cast<size_t>(count);
  char *to = out;
  size_t to_left = static_cast<size_t>(count) * 3;
  while (in_left > 0) {
    if (iconv(handle, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1)) break;
    // A byte the code page does not define, or a character cut off at the
    // end: U+FFFD for it, after the character held back before it, and on
    // with the next byte. Every byte that is skipped leaves 3 bytes of
    // room, enough for the replacement.
    if (errno != EILSEQ && errno != EINVAL) break;
    flush_code_page(handle, &to, &to_left);
    if (to_left < 3) break;
    std::memcpy(to, "\xEF\xBF\xBD", 3);
    to += 3;
    to_left -= 3;
    in++;
    in_left--;
  }
  flush_code_page(handle, &to, &to_left);
  *to = '\0';
  return static_cast<int32_t>(to - out);
}

}  // namespace
