#include "platform/graphics/bitmap.h"

#include <cairo.h>

#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "frame/leave.h"
#include "platform/graphics/pixels.h"
#include "platform/storage/files.h"

namespace trailmark::platform {

namespace {
// Cairo reads and writes PNG through callbacks, so that file errors are ours to report.
cairo_status_t ReadFromStream(void* closure, unsigned char* data, unsigned int length) {
  auto* in = static_cast<std::ifstream*>(closure);
  in->read(reinterpret_cast<char*>(data), length);
  return in->gcount() == static_cast<std::streamsize>(length) ? CAIRO_STATUS_SUCCESS
                                                              : CAIRO_STATUS_READ_ERROR;
}

// The PNG is encoded into memory, so that the file is written whole by the safe writer.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

bool IsGray(DisplayMode mode) noexcept {
  return mode == DisplayMode::kGray2 || mode == DisplayMode::kGray4 || mode == DisplayMode::kGray16 ||
         mode == DisplayMode::kGray256;
}

Rgb StoredColour(DisplayMode mode, Rgb colour) noexcept {
  if (mode == DisplayMode::kColor16M) return colour;
  if (mode == DisplayMode::kColor64K) return pixels::Unpack(mode, pixels::Pack(mode, colour));
  const int steps = mode == DisplayMode::kGray2    ? 1
                    : mode == DisplayMode::kGray4  ? 3
                    : mode == DisplayMode::kGray16 ? 15
                                                   : 255;
  const int luminance = (299 * colour.red + 587 * colour.green + 114 * colour.blue + 500) / 1000;
  const int level = (luminance * steps + 127) / 255;
  const auto gray = static_cast<uint8_t>(level * 255 / steps);
  return {gray, gray, gray};
}

Bitmap::Bitmap(cairo_surface_t* surface, DisplayMode mode)
    : surface_(surface),
      width_(cairo_image_surface_get_width(surface)),
      height_(cairo_image_surface_get_height(surface)),
      mode_(mode) {}

std::shared_ptr<Bitmap> Bitmap::From(std::shared_ptr<SharedBitmap> bitmap) {
  std::shared_ptr<Bitmap> own = std::dynamic_pointer_cast<Bitmap>(std::move(bitmap));
  if (!own) LeaveWith(error::kArgument);
  return own;
}

Bitmap::~Bitmap() {
  cairo_surface_destroy(surface_);
}

std::shared_ptr<Bitmap> Bitmap::Create(int width, int height, DisplayMode mode) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) LeaveWith(error::kArgument);
  if (mode > DisplayMode::kColor16M) LeaveWith(error::kArgument);
  cairo_surface_t* surface = cairo_image_surface_create(
      mode == DisplayMode::kColor64K ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    LeaveWith(error::kNoMemory);
  }
  cairo_t* context = cairo_create(surface);
  cairo_set_source_rgb(context, 1, 1, 1);
  cairo_paint(context);
  cairo_destroy(context);
  try {
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<Bitmap>(new Bitmap(surface, mode));
  } catch (const std::bad_alloc&) {
    cairo_surface_destroy(surface);
    throw;
  }
}

std::shared_ptr<Bitmap> Bitmap::LoadPng(const std::filesystem::path& file) {
  std::error_code status;
  if (!std::filesystem::exists(file, status)) LeaveWith(error::kNotFound);
  // Only a regular file: a FIFO or a device would block or never end.
  if (!std::filesystem::is_regular_file(file, status)) LeaveWith(error::kCorrupt);
  std::ifstream in(file, std::ios::binary);
  if (!in) LeaveWith(error::kAccessDenied);
  // Cairo reports some malformed files as a lack of memory, so the signature is checked here first.
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char signature[8] = {};
  in.read(reinterpret_cast<char*>(signature), sizeof signature);
  if (in.gcount() != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0) {
    LeaveWith(error::kCorrupt);
  }
  in.seekg(0);
  cairo_surface_t* loaded = cairo_image_surface_create_from_png_stream(ReadFromStream, &in);
  if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
    const bool noMemory = cairo_surface_status(loaded) == CAIRO_STATUS_NO_MEMORY;
    cairo_surface_destroy(loaded);
    LeaveWith(noMemory ? error::kNoMemory : error::kCorrupt);
  }
  const int width = cairo_image_surface_get_width(loaded);
  const int height = cairo_image_surface_get_height(loaded);
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    cairo_surface_destroy(loaded);
    LeaveWith(error::kCorrupt);
  }
  // Every bitmap has one pixel format, whatever the file held: copy onto a white RGB24 surface.
  std::shared_ptr<Bitmap> bitmap = Create(width, height);
  cairo_t* context = cairo_create(bitmap->surface_);
  cairo_set_source_surface(context, loaded, 0, 0);
  cairo_paint(context);
  cairo_destroy(context);
  cairo_surface_destroy(loaded);
  return bitmap;
}

void Bitmap::SavePng(const std::filesystem::path& file) const {
  std::string png;
  cairo_surface_flush(surface_);
  // Encoding fails only for want of memory: the surface is always one Cairo can write.
  if (cairo_surface_write_to_png_stream(surface_, AppendToString, &png) != CAIRO_STATUS_SUCCESS)
    LeaveWith(error::kNoMemory);
  LeaveIfError(WriteFileSafely(file, png));
}

uint32_t Bitmap::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_);
  const pixels::Raster raster = pixels::Raster::Of(*this);
  return pixels::Unpack(mode_, raster.Read(x, y)).Packed();
}

}  // namespace trailmark::platform
