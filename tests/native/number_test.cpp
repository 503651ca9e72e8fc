#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

bool fast(const std::string &text, double *out) {
  return parse_decimal(text.data(), static_cast<int32_t>(text.size()), out) == 1;
}

TEST(ParseDecimal, AcceptsPlainDecimalsExactly) {
  const std::pair<std::string, double> accepted[] = {
      {"0", 0},        {"+7", 7},          {"3.14", 3.14},        {".5", 0.5},
      {"5.", 5},       {"1e5", 1e5},       {"1E+5", 1e5},         {"2.5e-3", 0.0025},
      {"1.5e2", 150},  {"1e22", 1e22},     {"0.000001", 1e-6},    {"9007199254740992", 9007199254740992.0},
      {"00000000000000000000001", 1},      {"1e00022", 1e22},     {"-12.5", -12.5},
      {"1234567890123456", 1234567890123456.0}};
  for (const auto &c : accepted) {
    double v = -1;
    EXPECT_TRUE(fast(c.first, &v)) << c.first;
    EXPECT_EQ(v, c.second) << c.first;
  }
  double zero = 1;
  EXPECT_TRUE(fast("-0", &zero));
  EXPECT_TRUE(std::signbit(zero));
}

TEST(ParseDecimal, DeclinesWhatItCannotConvertExactly) {
  const std::string declined[] = {"",       ".",       "+",       "-.",        "1.2.3", "1e",
                                  "1e+",    "e5",      " 1",      "1 ",        "1,5",   "1e23",
                                  "1e-23",  "9007199254740993",    "12345678901234567890",
                                  "1.0000000000000000001", "1e99999", "1e100000", "0x10", "inf", "nan", "--1"};
  for (const std::string &text : declined) {
    double v = 42;
    EXPECT_FALSE(fast(text, &v)) << text;
    EXPECT_EQ(v, 42) << text;  // the output is left alone
  }
}

TEST(ParseDecimal, AgreesWithStrtodWheneverItAccepts) {
  std::mt19937_64 random(20261215);
  const char alphabet[] = "0123456789.eE+-";
  int accepted = 0;
  for (int i = 0; i < 200000; i++) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < length; k++) {
      // Mostly digits, so that many texts are numbers.
      const uint64_t pick = random() % 100;
      text += pick < 80 ? static_cast<char>('0' + pick % 10) : alphabet[10 + pick % 5];
    }
    double v;
    if (!fast(text, &v)) continue;
    accepted++;
    EXPECT_EQ(v, std::strtod(text.c_str(), nullptr)) << text;
  }
  EXPECT_GT(accepted, 10000);
}

TEST(ParseNumberText, FallsBackToStrtodForWholeTextsOnly) {
  double v = 0;
  EXPECT_TRUE(parse_number_text("1e300", 5, &v));
  EXPECT_EQ(v, 1e300);
  EXPECT_FALSE(parse_number_text("12 ", 3, &v));
  EXPECT_FALSE(parse_number_text("abc", 3, &v));
  EXPECT_FALSE(parse_number_text("\0" "12", 3, &v));
  const std::string long_number(64, '1');
  EXPECT_FALSE(parse_number_text(long_number.data(), 64, &v));  // never parsed at 64 bytes
}

// strtod reads more than spreadsheets write as numbers; only decimals are
// numbers, and one beyond a double's range is +-Inf.
TEST(ParseNumberText, ReadsOnlyDecimals) {
  const std::pair<std::string, double> numbers[] = {
      {"1e400", HUGE_VAL},       {"-1e400", -HUGE_VAL},       {"1E+400", HUGE_VAL},
      {"1e-400", 0},             {"+.5e1", 5},                {"5.", 5},
      {"12345678901234567890", 12345678901234567890.0},        {"0.1e-30", 1e-31},
      {"2.5E-310", 2.5e-310}};
  for (const auto &c : numbers) {
    double v = 42;
    EXPECT_TRUE(parse_number_text(c.first.data(), static_cast<int32_t>(c.first.size()), &v)) << c.first;
    EXPECT_EQ(v, c.second) << c.first;
    EXPECT_TRUE(is_decimal_text(c.first.data(), static_cast<int32_t>(c.first.size()))) << c.first;
  }
  const std::string texts[] = {"0x10",  "0X1p4", "-0x1.8p1", "inf",  "INF",   "-Infinity", "infinity",
                               "nan",   "NaN",   "nan(12)",  " 12",  "\t1",   "1e",        "1e+",
                               ".",     "+",     "-",        "e5",   ".e1",   "1.2.3",     "1e5.5",
                               "1e5e5", "1,5",   "++1",      "1d5",  "0x",    "1e 5"};
  for (const std::string &text : texts) {
    double v = 42;
    EXPECT_FALSE(parse_number_text(text.data(), static_cast<int32_t>(text.size()), &v)) << text;
    EXPECT_EQ(v, 42) << text;
    EXPECT_FALSE(is_decimal_text(text.data(), static_cast<int32_t>(text.size()))) << text;
  }
}

// Whatever the fast path declines, is_decimal_text and strtod decide
// together: a text is a number exactly when it is a decimal, and then
// strtod reads all of it.
TEST(ParseNumberText, AgreesWithStrtodOnDecimals) {
  std::mt19937_64 random(20261216);
  const char alphabet[] = "0123456789.eE+-xXinfaINFA ";
  int numbers = 0;
  for (int i = 0; i < 200000; i++) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 30);
    for (int k = 0; k < length; k++) {
      const uint64_t pick = random() % 100;
      text += pick < 60 ? static_cast<char>('0' + pick % 10) : alphabet[10 + pick % (sizeof alphabet - 11)];
    }
    double v = 0;
    const bool read = parse_number_text(text.data(), static_cast<int32_t>(text.size()), &v);
    EXPECT_EQ(read, is_decimal_text(text.data(), static_cast<int32_t>(text.size()))) << text;
    if (!read) continue;
    numbers++;
    char *stop = nullptr;
    const double slow = std::strtod(text.c_str(), &stop);
    EXPECT_EQ(stop, text.c_str() + text.size()) << text;
    EXPECT_EQ(std::memcmp(&v, &slow, sizeof v), 0) << text;
  }
  EXPECT_GT(numbers, 10000);
}

// The rule number_text keeps, as it was first written with printf: %.15g,
// then 16 and 17 digits, until the text reads back as the same double.
std::string printf_number_text(double x) {
  char buffer[40];
  if (std::floor(x) == x && std::fabs(x) <= 9007199254740992.0) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(x));
    return buffer;
  }
  if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : x > 0 ? "Inf" : "-Inf";
  int precision = std::fabs(x) < DBL_MIN ? 1 : 15;
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, x);
  while (precision < 17 && std::strtod(buffer, nullptr) != x)
    std::snprintf(buffer, sizeof buffer, "%.*g", ++precision, x);
  return buffer;
}

std::string shown(double x) {
  char out[number_text_room];
  return std::string(out, static_cast<size_t>(number_text(x, out)));
}

double from_bits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

TEST(NumberText, ShowsNumbersAsBefore) {
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {-12, "-12"},
      {9007199254740992.0, "9007199254740992"},
      {-9007199254740992.0, "-9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {1e16, "1e+16"},
      {1e300, "1e+300"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012.5, "123456789012.5"},
      {123456789012345.6, "123456789012345.6"},
      {1234567890123.4567, "1234567890123.4568"},
      {-1.5e-7, "-1.5e-07"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {DBL_TRUE_MIN, "5e-324"},
      {std::ldexp(1.0, -1017), "7.1202363472230444e-307"},
      {0.3, "0.3"},
      {1e-320, "1e-320"},
      {INFINITY, "Inf"},
      {-INFINITY, "-Inf"},
      {NAN, "NaN"},
  };
  for (const auto &c : cases) EXPECT_EQ(shown(c.first), c.second) << c.second;
}

// Every sort of double the two rules could part on: random bit patterns,
// random short decimals (as workbooks hold), subnormals, powers of ten and
// of two with their neighbours (where a power of two's narrow side below
// decides between 16 and 17 digits), whole numbers about 2^53, and exact
// halfway cases (x.25 and x.75 near 2^49, where two 16-digit texts are
// equally near and both read back).
TEST(NumberText, AgreesWithPrintfsRule) {
  // The rule is only as good as the C library's strtod: MSVCRT's (the
  // runtime of Debian's mingw-w64, not of Rtools) reads this text, the
  // nearest 16 digits to the double below 2^-792, as 2^-792 itself.
  if (std::strtod("3.839223843572815e-239", nullptr) != std::nextafter(std::ldexp(1.0, -792), 0.0))
    GTEST_SKIP() << "this C library's strtod does not round correctly";
  std::vector<double> values = {DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_MAX, -DBL_TRUE_MIN,
                                std::nextafter(DBL_MIN, 0.0), 5e-324, 1e-323, 1e23, 9.5e22};
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 1000000; i++) values.push_back(from_bits(random()));
  for (int i = 0; i < 1000000; i++) {
    char text[48];
    const int digits = 1 + static_cast<int>(random() % 17);
    const uint64_t mantissa = random() % 100000000000000000ull;
    std::snprintf(text, sizeof text, "%.*llue%d", digits, static_cast<unsigned long long>(mantissa),
                  static_cast<int>(random() % 60) - 40);
    values.push_back((random() & 1 ? -1 : 1) * std::strtod(text, nullptr));
  }
  for (int i = 0; i < 200000; i++) values.push_back(from_bits(random() & 0xFFFFFFFFFFFFFull));
  for (int e = -1074; e <= 1023; e++) {
    const double p = std::ldexp(1.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 3 * p, 5 * p, 7 * p}) values.push_back(v);
  }
  for (int e = -323; e <= 308; e++) {
    const double p = std::pow(10.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 1.5 * p, 9.999999999999999 * p})
      values.push_back(v);
  }
  for (int64_t k = -2000; k <= 2000; k++) {
    values.push_back(9007199254740992.0 + static_cast<double>(k));
    values.push_back(std::ldexp(1.0, 49) + 1000 * static_cast<double>(k) + (k & 1 ? 0.25 : 0.75));
    values.push_back(999999999999999.0 - 1000 * static_cast<double>(k) + 0.25);
  }
  int64_t differ = 0;
  for (double v : values) {
    const std::string expected = printf_number_text(v);
    const std::string got = shown(v);
    if (got != expected && ++differ <= 10) ADD_FAILURE() << std::hexfloat << v << ": " << got << " against " << expected;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
