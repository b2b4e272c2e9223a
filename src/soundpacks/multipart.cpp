#include "soundpacks/multipart.h"

namespace kestrom::soundpacks {

namespace {

void append(std::vector<std::uint8_t>& body, std::string_view s) { body.insert(body.end(), s.begin(), s.end()); }

}  // namespace

std::string multipart_quoted_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

void multipart_push_text_part(std::vector<std::uint8_t>& body, std::string_view boundary, std::string_view name,
                              std::string_view value) {
  append(body, "--");
  append(body, boundary);
  append(body, "\r\nContent-Disposition: form-data; name=\"");
  append(body, multipart_quoted_name(name));
  append(body, "\"\r\n\r\n");
  append(body, value);
  append(body, "\r\n");
}

void multipart_push_file_part(std::vector<std::uint8_t>& body, std::string_view boundary, std::string_view name,
                              std::string_view file_name, std::string_view content_type,
                              std::span<const std::uint8_t> bytes) {
  append(body, "--");
  append(body, boundary);
  append(body, "\r\nContent-Disposition: form-data; name=\"");
  append(body, multipart_quoted_name(name));
  append(body, "\"; filename=\"");
  append(body, multipart_quoted_name(file_name));
  append(body, "\"\r\nContent-Type: ");
  // A content type is ours, never the user's; a line break in it would still end the header.
  for (char c : content_type) {
    if (c != '\r' && c != '\n') body.push_back(static_cast<std::uint8_t>(c));
  }
  append(body, "\r\n\r\n");
  body.insert(body.end(), bytes.begin(), bytes.end());
  append(body, "\r\n");
}

void multipart_push_closing(std::vector<std::uint8_t>& body, std::string_view boundary) {
  append(body, "--");
  append(body, boundary);
  append(body, "--\r\n");
}

}  // namespace kestrom::soundpacks
