#pragma once
// The studio's strict JSON readers refuse an object that names a key twice.
#include <string>

#include "common/json_tree.h"
#include "common/result.h"

namespace kestrom::studio {

inline Result<const json::Object*> unique_object(const json::Value& v, const char* what) {
  const auto* o = v.object();
  if (!o) return fail(std::string(what) + ": expected an object");
  for (std::size_t i = 0; i < o->size(); ++i)
    for (std::size_t j = i + 1; j < o->size(); ++j)
      if ((*o)[i].first == (*o)[j].first) return fail("duplicate key \"" + (*o)[i].first + "\"");
  return o;
}

}  // namespace kestrom::studio
