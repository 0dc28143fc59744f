// Axis scale functions chosen by name ("linear", "log", "logit", "symlog[:t]"): how data
// values are taken to axis space before the affine device map or colour normalisation.
#pragma once

#include <string_view>

namespace kx {

struct ScaleFn {
  enum class Kind { Linear, Log, Symlog, Logit };
  Kind kind = Kind::Linear;
  double threshold = 1.0;  // symlog's linear range |v| <= threshold

  // Exact, case-sensitive names; anything unrecognised is linear. Never fails.
  static ScaleFn parse(std::string_view name);

  // The scaled value; not-a-number outside the scale's domain.
  double apply(double v) const;
};

}  // namespace kx
