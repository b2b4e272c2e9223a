#include "common/formats/json_write.h"

#include <charconv>
#include <cmath>

namespace kestrom::json {

double float_value(float f) {
  if (!std::isfinite(f)) return f;
  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, written.ptr, d);
  return d;
}

}  // namespace kestrom::json
