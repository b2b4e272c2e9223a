#pragma once
// Values the build keeps masked (so they are no plain strings in the executable): the
// application ids and the service addresses. Any layer that needs one unmasks it here.
#include <string>

#include "kestrom/build_settings.h"

namespace kestrom {

// Recovers the plain text of a masked build value.
std::string unmask_build_text(const build::MaskedText& masked);

}  // namespace kestrom
