#pragma once
// The studio's strict JSON readers refuse an object that names a key twice.
#include <string>

#include "common/formats/json_tree.h"
#include "common/result.h"

namespace kestrom::studio {

inline Result<const json::Object*> unique_object(const json::Value& v, const char* what) {
  const auto* o = v.object();
  if (!o) return fail(std::string(what) + ": expected an object");
  if (const auto* dup = json::first_duplicate(*o)) return fail("duplicate key \"" + dup->first + "\"");
  return o;
}

}  // namespace kestrom::studio
