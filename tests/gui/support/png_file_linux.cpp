// PNG files through libpng (Linux only: the goldens are made and compared under Xvfb).
#include <png.h>

#include <cstdio>
#include <memory>

#include "gui/support/screenshot.h"

namespace kestrom::test {

namespace {

// `unique_ptr` skips its deleter for a null pointer, so `fclose` never sees the null of a failed
// `fopen`.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Status write_png(const std::filesystem::path& path, const gui::Image& image) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return fail("cannot create " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return fail("libpng could not start");
  }
  // An error in a libpng call below jumps back here, and `setjmp` then returns non-zero. `file`
  // was opened before this point, so its destructor still closes it on this return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("cannot write " + path.string());
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Rows are packed without padding, so `rgba` must hold width * height * 4 bytes: at width 640,
    // row 2 starts at byte 5120.
    auto* row = const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

Result<gui::Image> read_png(const std::filesystem::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return fail("cannot read " + path.string());
  // The format has to be set before `PNG_IMAGE_SIZE`, which derives the byte count from it: a 3x2
  // image in RGBA needs 24 bytes, whatever the file itself stores.
  img.format = PNG_FORMAT_RGBA;
  gui::Image out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 tells libpng that the rows are packed, which is the layout `write_png`
  // expects.
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return fail("cannot decode " + path.string());
  }
  return out;
}

}  // namespace kestrom::test
