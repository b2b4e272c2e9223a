#include "platform/files/user_store.h"

#include <fstream>
#include <sstream>

#include "common/formats/json_tree.h"
#include "common/text/text.h"
#include "platform/files/paths.h"
#include "kestrom/program_names.h"

namespace kestrom::platform {

std::optional<std::string> user_store_read_string(std::string_view key_path, std::string_view value_name,
                                                  std::size_t max_bytes) {
  const auto dir = user_config_dir();
  if (!dir) return std::nullopt;
  std::ifstream in(*dir / names::kProductId / "user_store.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  auto root = json::parse(buf.str());
  if (!root) return std::nullopt;
  const json::Value* key = root->find(key_path);
  if (!key) return std::nullopt;
  const json::Value* value = key->find(value_name);
  if (!value || !value->string()) return std::nullopt;
  std::string text_value = *value->string();
  while (!text_value.empty() && text_value.back() == '\0') text_value.pop_back();
  // Sized as the registry would store it: UTF-16 with its terminator.
  const std::size_t stored = (text::utf8_to_utf16(text_value).size() + 1) * 2;
  if (stored < 2 || stored > max_bytes) return std::nullopt;
  return text_value;
}

}  // namespace kestrom::platform
