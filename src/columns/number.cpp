#include "columns/number.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every power here is exact in a double, so with a mantissa of at most 2^53
// one multiplication or division gives the correctly rounded result.
const double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals with at most 19 significant digits, a mantissa up to 2^53
// and a decimal exponent within +-22; anything else returns 0 and is left to
// strtod. Reads only the given bytes.
int parse_decimal(const char *text, int32_t length, double *out) {
  if (length <= 0) return 0;
  const char *p = text;
  const char *end = text + length;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    if (++p == end) return 0;
  }
  uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  bool point = false;
  bool any_digit = false;
  for (; p < end; p++) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      if (digits > 18) return 0;
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      any_digit = true;
      if (mantissa != 0) digits++;
      if (point) exponent--;
    } else if (c == '.') {
      if (point) return 0;
      point = true;
    } else if (c == 'e' || c == 'E') {
      if (!any_digit) return 0;
      break;
    } else {
      return 0;
    }
  }
  if (!any_digit) return 0;
  if (p < end) {  // at the exponent letter
    if (++p == end) return 0;
    bool exponent_negative = false;
    if (*p == '+' || *p == '-') {
      exponent_negative = *p == '-';
      if (++p == end) return 0;
    }
    int32_t e = 0;
    for (; p < end; p++) {
      if (*p < '0' || *p > '9') return 0;
      if (e > 9999) return 0;
      e = e * 10 + (*p - '0');
    }
    exponent += exponent_negative ? -e : e;
  }
  if (mantissa > 9007199254740992ull) return 0;
  double value = static_cast<double>(mantissa);
  if (exponent >= 0 && exponent <= 22) {
    value *= exact_powers_of_ten[exponent];
  } else if (exponent < 0 && exponent >= -22) {
    value /= exact_powers_of_ten[-exponent];
  } else {
    return 0;
  }
  *out = negative ? -value : value;
  return 1;
}

// A number as spreadsheets write one: an optional sign, digits with at most
// one decimal point (and at least one digit), then optionally "e" or "E",
// a sign and digits. strtod reads more than that (hexadecimal numbers,
// "inf", "infinity", "nan" in any case, leading white space), none of which
// a spreadsheet writes as a number: such a value is the cell's text.
bool is_decimal_text(const char *text, int32_t length) {
  const char *p = text;
  const char *end = text + length;
  if (p < end && (*p == '+' || *p == '-')) p++;
  bool any_digit = false;
  bool point = false;
  for (; p < end; p++) {
    if (*p >= '0' && *p <= '9') {
      any_digit = true;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  if (p == end) return true;
  if (*p != 'e' && *p != 'E') return false;
  if (++p < end && (*p == '+' || *p == '-')) p++;
  if (p == end) return false;
  for (; p < end; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// Whole-text number reading for value texts of 1..63 bytes: the fast path,
// then strtod on a NUL-terminated stack copy of a decimal text (it reads
// every byte of one). A decimal beyond a double's range reads as +-Inf, as
// strtod gives it.
int parse_number_text(const char *text, int32_t length, double *out) {
  if (length < 1 || length > 63) return 0;
  if (parse_decimal(text, length, out)) return 1;
  if (!is_decimal_text(text, length)) return 0;
  char copy[64];
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  *out = std::strtod(copy, nullptr);
  return 1;
}

}  // namespace
