#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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
  EXPECT_TRUE(parse_number_text(" 12", 3, &v));  // leading white space is read
  EXPECT_EQ(v, 12);
  EXPECT_FALSE(parse_number_text("12 ", 3, &v));
  EXPECT_FALSE(parse_number_text("abc", 3, &v));
  EXPECT_FALSE(parse_number_text("\0" "12", 3, &v));
  const std::string long_number(64, '1');
  EXPECT_FALSE(parse_number_text(long_number.data(), 64, &v));  // never parsed at 64 bytes
}

}  // namespace
