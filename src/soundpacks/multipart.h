#pragma once
// The two building blocks of a multipart/form-data body. The caller picks the boundary and
// writes the closing delimiter after the last part.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::soundpacks {

// A field or file name as it may stand between the quotes of a Content-Disposition header:
// '"', CR and LF are written as %22, %0D and %0A (as browsers send them), so no name can end
// the header or start a new one.
std::string multipart_quoted_name(std::string_view name);

void multipart_push_text_part(std::vector<std::uint8_t>& body, std::string_view boundary, std::string_view name,
                              std::string_view value);
void multipart_push_file_part(std::vector<std::uint8_t>& body, std::string_view boundary, std::string_view name,
                              std::string_view file_name, std::string_view content_type,
                              std::span<const std::uint8_t> bytes);
// "--" boundary "--" CR LF.
void multipart_push_closing(std::vector<std::uint8_t>& body, std::string_view boundary);

}  // namespace kestrom::soundpacks
