// Axis scale functions chosen by name ("log", "logit", "symlog", "symlog:<t>", else linear)
// and the axis-aligned map from data to device coordinates built on them.
#pragma once

#include <cmath>
#include <string_view>

namespace kx {

struct ScaleFn {
  enum class Kind { Linear, Log, Symlog, Logit };
  Kind kind = Kind::Linear;
  double threshold = 1.0;  // symlog only

  // Never fails: unknown names are linear; a bad symlog threshold is 1.
  static ScaleFn parse(std::string_view name);

  double operator()(double v) const {
    switch (kind) {
      case Kind::Linear:
        return v;
      case Kind::Log:
        return v > 0.0 ? std::log10(v) : NAN;
      case Kind::Logit:
        return (v > 0.0 && v < 1.0) ? std::log10(v / (1.0 - v)) : NAN;
      case Kind::Symlog: {
        // 10/9: the linear-region factor of a base-10 symmetric log with linear scale 1.
        constexpr double kLinear = 1.1111111111111112;
        if (std::isnan(v)) return v;
        const double a = std::fabs(v);
        if (a <= threshold) return v * kLinear;
        return std::copysign(1.0, v) * threshold * (std::log10(a / threshold) + kLinear);
      }
    }
    return v;
  }
};

// device x = ax*sx(x) + bx, device y = ay*sy(y) + by.
struct DeviceMap {
  ScaleFn sx, sy;
  double ax = 1.0, bx = 0.0, ay = 1.0, by = 0.0;

  double x(double v) const { return ax * sx(v) + bx; }
  double y(double v) const { return ay * sy(v) + by; }
};

}  // namespace kx
