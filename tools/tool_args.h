#pragma once
// The command-line reading the developer tools share: "--NAME VALUE" into the option's slot,
// "--lang 0|1|2", every other argument positional (argument 0, the program, is skipped).
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.h"

namespace kestrom::tools {

struct ToolOption {
  std::string_view name;
  std::optional<std::string>* slot;
  const char* missing_value;  // the usage reason when the value is missing
};

// Nothing when every argument was read, else the reason for the usage text.
inline std::optional<const char*> read_tool_args(const std::vector<std::string>& argv,
                                                 std::initializer_list<ToolOption> options,
                                                 std::vector<std::string>& positional, i18n::UiLanguage& language) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    const ToolOption* option = nullptr;
    for (const ToolOption& o : options) {
      if (s == o.name) option = &o;
    }
    if (option) {
      if (i + 1 >= argv.size()) return option->missing_value;
      *option->slot = argv[++i];
    } else if (s == "--lang") {
      if (i + 1 >= argv.size()) return "--lang is 0, 1 or 2";
      const std::string& l = argv[++i];
      if (l != "0" && l != "1" && l != "2") return "--lang is 0, 1 or 2";
      language = static_cast<i18n::UiLanguage>(l[0] - '0');
    } else {
      positional.push_back(s);
    }
  }
  return std::nullopt;
}

}  // namespace kestrom::tools
