#include "columns/number.h"

#include <cfloat>
#include <charconv>
#include <cmath>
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

// Digits of u at out, most significant first; returns their count.
int32_t write_unsigned(uint64_t u, char *out) {
  char digits[24];
  int32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  for (int32_t i = 0; i < n; i++) out[i] = digits[n - 1 - i];
  return n;
}

// The significant digits (trailing zeros dropped) and decimal exponent of
// a text std::to_chars wrote in scientific form: [-]d[.ddd]e(+|-)dd[d].
struct decimal_digits {
  char digits[24];
  int32_t count;
  int32_t exponent;
};

void read_scientific(const char *text, const char *end, decimal_digits *out) {
  const char *p = text;
  if (*p == '-') p++;
  out->count = 0;
  for (; p < end && *p != 'e'; p++)
    if (*p != '.') out->digits[out->count++] = *p;
  while (out->count > 1 && out->digits[out->count - 1] == '0') out->count--;
  p++;  // the 'e'
  const bool negative = *p++ == '-';
  int32_t e = 0;
  for (; p < end; p++) e = e * 10 + (*p - '0');
  out->exponent = negative ? -e : e;
}

// The digits as printf's %.<precision>g shows them once its trailing zeros
// are dropped: positional when -4 <= exponent < precision, else d.ddde+XX
// with at least two exponent digits.
int32_t write_general(const decimal_digits *d, int32_t precision, bool negative, char *out) {
  int32_t n = 0;
  if (negative) out[n++] = '-';
  const int32_t x = d->exponent;
  if (x < -4 || x >= precision) {
    out[n++] = d->digits[0];
    if (d->count > 1) {
      out[n++] = '.';
      std::memcpy(out + n, d->digits + 1, static_cast<size_t>(d->count - 1));
      n += d->count - 1;
    }
    out[n++] = 'e';
    out[n++] = x < 0 ? '-' : '+';
    const int32_t magnitude = x < 0 ? -x : x;
    if (magnitude < 10) out[n++] = '0';
    n += write_unsigned(static_cast<uint64_t>(magnitude), out + n);
  } else if (x >= 0) {
    const int32_t whole = x + 1;
    for (int32_t i = 0; i < whole; i++) out[n++] = i < d->count ? d->digits[i] : '0';
    if (d->count > whole) {
      out[n++] = '.';
      std::memcpy(out + n, d->digits + whole, static_cast<size_t>(d->count - whole));
      n += d->count - whole;
    }
  } else {
    out[n++] = '0';
    out[n++] = '.';
    for (int32_t i = -1; i > x; i--) out[n++] = '0';
    std::memcpy(out + n, d->digits, static_cast<size_t>(d->count));
    n += d->count;
  }
  return n;
}


// Whole numbers up to 2^53 as plain digits (no exponent, -0 as "0"); any
// other number as printf's %.15g shows it where that text reads back as the
// same double (most numbers in workbooks came from a spreadsheet's 15
// digits), else %.16g, else %.17g, so that neither identifiers nor precise
// values lose digits; subnormals, which carry fewer digits, at the fewest
// that read back; infinities as R shows them. Writes no NUL; returns the
// length.
//
// That rule is computed from the shortest digits that read back, which
// std::to_chars gives without printf's arbitrary-precision path. A text of
// at most 15 such digits is what %.15g prints: the double lies within half
// an ulp of it, nearer than half a unit of the 15th digit. At 16 digits
// %.16g prints the nearest 16-digit text, the shortest one too unless the
// double is a power of two, whose neighbour below is half as far as the
// one above: there the nearest may fall outside the narrow side and %.16g
// fail where a farther 16-digit text reads back, and %.17g is printed.
int32_t number_text(double x, char *out) {
  if (std::floor(x) == x && std::fabs(x) <= 9007199254740992.0) {
    const int64_t v = static_cast<int64_t>(x);
    if (v < 0) {
      out[0] = '-';
      return 1 + write_unsigned(static_cast<uint64_t>(-v), out + 1);
    }
    return write_unsigned(static_cast<uint64_t>(v), out);
  }
  if (!std::isfinite(x)) {
    // A decimal beyond a double's range reads as +-Inf.
    const char *text = std::isnan(x) ? "NaN" : x > 0 ? "Inf" : "-Inf";
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    std::memcpy(out, text, static_cast<size_t>(n));
    return n;
  }
  char sci[number_text_room];
  decimal_digits d;
  read_scientific(sci, std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr, &d);
  const bool subnormal = std::fabs(x) < DBL_MIN;
  int32_t precision = d.count <= 15 && !subnormal ? 15 : d.count;
  if (d.count == 16) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if ((bits & 0xFFFFFFFFFFFFFull) == 0) {
      decimal_digits nearest;
      read_scientific(sci, std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, 15).ptr,
                      &nearest);
      if (nearest.count != d.count || nearest.exponent != d.exponent ||
          std::memcmp(nearest.digits, d.digits, static_cast<size_t>(d.count)) != 0) {
        read_scientific(sci, std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, 16).ptr, &d);
        precision = 17;
      }
    }
  }
  return write_general(&d, precision, std::signbit(x), out);
}

}  // namespace
