// The fast decimal parser must agree with strtod on every text it accepts,
// to the bit (negative zero included); the whole-text reader takes exactly
// the decimals.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 200) return 0;
  std::vector<char> text(data, data + size);
  // A value text is a number exactly when it is a decimal (no hexadecimal,
  // inf or nan), and then strtod reads it whole.
  double any = 0;
  const int32_t n = static_cast<int32_t>(size);
  if (size >= 1 && size <= 63 && parse_number_text(text.data(), n, &any) != is_decimal_text(text.data(), n))
    std::abort();
  if (is_decimal_text(text.data(), n)) {
    std::vector<char> copy(text);
    copy.push_back('\0');
    char *end = nullptr;
    std::strtod(copy.data(), &end);
    if (end != copy.data() + size) std::abort();
  }
  double fast = 0;
  if (!parse_decimal(text.data(), static_cast<int32_t>(size), &fast)) return 0;
  text.push_back('\0');
  char *stop = nullptr;
  const double slow = std::strtod(text.data(), &stop);
  if (stop != text.data() + size) std::abort();  // accepted text that strtod does not read whole
  if (std::memcmp(&fast, &slow, sizeof fast) != 0) std::abort();
  double again = 0;
  if (parse_number_text(text.data(), static_cast<int32_t>(size), &again) && size <= 63 &&
      std::memcmp(&again, &slow, sizeof again) != 0)
    std::abort();
  return 0;
}
