// The fast decimal parser must agree with strtod on every text it accepts,
// to the bit (negative zero included).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 200) return 0;
  std::vector<char> text(data, data + size);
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
