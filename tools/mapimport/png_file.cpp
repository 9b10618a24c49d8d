/*
 * Turns pixel rows in memory into PNG files and PNG files back into rows, with libpng doing the
 * coding. The libpng calls that can jump on an error sit in small helpers that return false, and
 * their callers, which own the buffers and file handles, turn that into an ImportError. WritePng
 * codes a whole image in one call. PngWriter and PngReader keep an open file and libpng's structs
 * in a State between calls, so rows go in order from the top, and a written file is complete only
 * after Finish.
 */
#include "tools/mapimport/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mapimport/map_folder.h"

namespace trailmark::mapimport {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports its errors by longjmp to the setjmp of the calling function; these functions keep nothing
// with a destructor in the frames it jumps over, and report failure by their result.
bool EncodeRows(std::FILE* file, int width, int height, int channels, const uint8_t* pixels,
                std::size_t stride, const std::vector<PaletteEntry>& palette, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // An error in the libpng calls below comes back to this test with a nonzero value, so the branch
  // serves a failed allocation and a failed write alike. png_destroy_write_struct accepts an info
  // that is still null.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 6);
  int colourType = PNG_COLOR_TYPE_RGB;
  // A palette decides the colour type before the channel count does, as its pixels are one-byte
  // indices; three channels keep the RGB set above.
  if (!palette.empty()) {
    colourType = PNG_COLOR_TYPE_PALETTE;
  } else if (channels == 1) {
    colourType = PNG_COLOR_TYPE_GRAY;
  } else if (channels == 2) {
    colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  } else if (channels == 4) {
    colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  png_byte alphas[256];
  // tRNS may be shorter than the palette, and entries it leaves out count as opaque, so it ends at
  // the last entry that is not. Alphas 255, 0, 255, 128, 255 give 3 here and a chunk of four; a
  // wholly opaque palette writes none.
  int lastTranslucent = -1;
  if (!palette.empty()) {
    const int count = static_cast<int>(std::min<std::size_t>(palette.size(), 256));
    for (int i = 0; i < count; ++i) {
      colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
      alphas[i] = palette[i].alpha;
      if (palette[i].alpha != 255) lastTranslucent = i;
    }
    png_set_PLTE(png, info, colours, count);
    if (lastTranslucent >= 0) png_set_tRNS(png, info, alphas, lastTranslucent + 1, nullptr);
  }
  for (int y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * stride);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(const std::filesystem::path& file, int width, int height, int channels, const uint8_t* pixels,
              std::size_t stride, const std::vector<PaletteEntry>& palette) {
  FilePtr out(std::fopen(file.c_str(), "wb"));
  if (!out) throw ImportError("cannot write " + file.string() + ": " + std::strerror(errno));
  // Allocated here and not in EncodeRows, because a longjmp out of the vector's own frame could
  // skip its destructor.
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  const bool encoded = EncodeRows(out.get(), width, height, channels, pixels, stride, palette, rows.data());
  // Buffered bytes may reach the disk only at the flush or the close, so a full disk can show up
  // there after libpng has succeeded. The release before fclose keeps FilePtr from closing the
  // file a second time.
  const bool flushed = std::fflush(out.get()) == 0 && !std::ferror(out.get());
  const int closeError = std::fclose(out.release());
  if (!encoded || !flushed || closeError != 0) {
    throw ImportError("cannot write " + file.string() + ": " + std::strerror(errno != 0 ? errno : EIO));
  }
}

struct PngWriter::State {
  FilePtr file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The destructor's body runs before the members are destroyed, so libpng's structs go while the
  // FILE they point to is still open.
  ~State() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

namespace {

bool StartWriting(png_structp png, png_infop info, std::FILE* file, int width, int height, int channels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

// Sets the jump target again for this call: the one set in StartWriting ended when that function
// returned, and a jump to it would be undefined.
bool WriteOneRow(png_structp png, const uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, const_cast<png_bytep>(row));
  return true;
}

bool EndWriting(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

// When this throws, ~PngWriter does not run, but state_ is already built and its destructor frees
// the structs and closes the file.
PngWriter::PngWriter(const std::filesystem::path& file, int width, int height, int channels)
    : state_(std::make_unique<State>()), file_(file) {
  state_->file.reset(std::fopen(file.c_str(), "wb"));
  if (!state_->file) throw ImportError("cannot write " + file.string() + ": " + std::strerror(errno));
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr ||
      !StartWriting(state_->png, state_->info, state_->file.get(), width, height, channels)) {
    throw ImportError("cannot write " + file.string());
  }
}

PngWriter::~PngWriter() = default;

void PngWriter::WriteRow(const uint8_t* row) {
  if (!WriteOneRow(state_->png, row)) throw ImportError("cannot write " + file_.string());
}

// Call it once, after the last row: it closes the file that libpng still points to. Without it the
// destructor closes the file with no end chunk.
void PngWriter::Finish() {
  const bool ended = EndWriting(state_->png, state_->info);
  const bool flushed = std::fflush(state_->file.get()) == 0 && !std::ferror(state_->file.get());
  const int closeError = std::fclose(state_->file.release());
  if (!ended || !flushed || closeError != 0) {
    throw ImportError("cannot write " + file_.string() + ": " + std::strerror(errno != 0 ? errno : EIO));
  }
}

struct PngReader::State {
  FilePtr file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~State() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
  }
};

namespace {

bool ReadHeader(png_structp png, png_infop info, std::FILE* file, int& width, int& height, bool& alpha) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  const int colourType = png_get_color_type(png, info);
  // Read before the conversions are set. A tRNS chunk counts as alpha because png_set_expand makes
  // an alpha channel of it: a palette image gives 4 bytes a pixel with one and 3 without.
  alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Interlaced images take several passes over their rows, while ReadRow gets a row in a single
  // call.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return false;
  png_read_update_info(png, info);
  return true;
}

bool ReadOneRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

}  // namespace

PngReader::PngReader(const std::filesystem::path& file) : state_(std::make_unique<State>()) {
  state_->file.reset(std::fopen(file.c_str(), "rb"));
  if (!state_->file) throw ImportError("cannot read " + file.string() + ": " + std::strerror(errno));
  state_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr ||
      !ReadHeader(state_->png, state_->info, state_->file.get(), width_, height_, alpha_)) {
    throw ImportError("cannot read " + file.string() + ": not a PNG image libpng reads (interlaced?)");
  }
  scratch_.resize(static_cast<std::size_t>(width_) * (alpha_ ? 4 : 3));
}

PngReader::~PngReader() = default;

void PngReader::ReadRow(uint8_t* row, int channels) {
  if (!ReadOneRow(state_->png, scratch_.data())) throw ImportError("a PNG image ends early or is damaged");
  const int own = alpha_ ? 4 : 3;
  if (own == channels) {
    std::memcpy(row, scratch_.data(), scratch_.size());
    return;
  }
  // Here the file's pixel size and the caller's differ. From RGBA to 3 channels the alpha is
  // dropped without blending. From RGB to 4, pixel 2 is read from bytes 6 to 8 and written to
  // bytes 8 to 10, with 255 in byte 11.
  for (int x = 0; x < width_; ++x) {
    for (int c = 0; c < 3; ++c) row[x * channels + c] = scratch_[static_cast<std::size_t>(x) * own + c];
    if (channels == 4) row[x * 4 + 3] = 255;
  }
}

}  // namespace trailmark::mapimport
