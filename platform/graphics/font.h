// Fonts of the font-and-bitmap server: the nearest installed face to a typeface, a height in twips and a
// weight, found through fontconfig and rasterised by FreeType through Cairo, without antialiasing.
//
// Texts are bytes of the system's 8-bit character set, Windows code page 1252 (0x00-0x7F and 0xA0-0xFF as in
// Latin-1, 0x80-0x9F the code page's own: euro sign, quotation marks, dashes, ...); each byte is one glyph.
//
// Sizes. A font's size is its height in twips divided by 15 (twips per pixel), rounded to the nearest whole
// pixel and kept within 1..kMaxPixels: the nearest of the sizes the server makes. Metrics are the hinted
// metrics of the face at that size, in whole pixels: `HeightInPixels` is the ascent (the part above the
// baseline), `DescentInPixels` the part below it, and a text's width is the sum of its glyphs' advances.
//
// A typeface that is not installed resolves to fontconfig's nearest match ("Arial" to Liberation Sans through
// fontconfig's metric aliases; an unknown name to the default sans-serif face); `Family` tells which face
// serves. Only when no font can be loaded at all does `FindNearest` leave, with -1 (not found).
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

typedef struct _FcConfig FcConfig;

namespace trailmark::platform {

// Loads fontconfig's system configuration once per process. The font server does so itself; a program that
// selects fonts through Cairo directly calls it first, so the sanitized builds' leak checks hold there too.
void InitialiseFontconfig();

struct FontSpec {
  std::string typeface;  // in the 8-bit character set; empty for the default face
  int32_t heightInTwips = 0;
  bool bold = false;
};

class Font {
  struct Key {};

 public:
  static constexpr int32_t kMaxPixels = 512;

  // Made only by FontServer; takes over one reference of `face` and of `scaled`.
  Font(Key, cairo_font_face_t* face, cairo_scaled_font_t* scaled, int32_t pixels, bool bold,
       std::string family, std::string file);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int32_t HeightInPixels() const noexcept { return ascent_; }
  int32_t DescentInPixels() const noexcept { return descent_; }
  // The sum of the advances of `text`'s glyphs; at most INT32_MAX.
  int32_t TextWidthInPixels(std::string_view text) const noexcept;
  int32_t SizeInPixels() const noexcept { return pixels_; }
  bool IsBold() const noexcept { return bold_; }
  // The family name (UTF-8) and the file of the face that serves this font.
  const std::string& Family() const noexcept { return family_; }
  const std::string& File() const noexcept { return file_; }

  // For the graphics context.
  cairo_scaled_font_t* ScaledFont() const noexcept { return scaled_; }
  unsigned long GlyphOf(unsigned char byte) const noexcept { return glyphs_[byte]; }
  int32_t AdvanceOf(unsigned char byte) const noexcept { return advances_[byte]; }

 private:
  friend class FontServer;
  cairo_font_face_t* face_;
  cairo_scaled_font_t* scaled_;
  int32_t pixels_;
  bool bold_;
  std::string family_;
  std::string file_;
  int32_t ascent_ = 0;
  int32_t descent_ = 0;
  std::array<unsigned long, 256> glyphs_{};
  std::array<int32_t, 256> advances_{};
};

// Finds fonts and keeps the recently used ones, so that asking again for the same font costs a look-up in a
// small table and no fontconfig match.
class FontServer {
 public:
  // The fonts of the system's fontconfig configuration; one server for the whole process.
  static FontServer& System();
  // Only the font files in `directories` (not their subdirectories), without the system's configuration and
  // so without its aliases. Directories that cannot be read add nothing.
  explicit FontServer(const std::vector<std::filesystem::path>& directories);
  ~FontServer();
  FontServer(const FontServer&) = delete;
  FontServer& operator=(const FontServer&) = delete;

  // The nearest font to `spec`. Leaves with -1 when no font can be loaded, -4 without memory.
  std::shared_ptr<const Font> FindNearest(const FontSpec& spec);

  // The pixel size that a height in twips gets.
  static int32_t PixelsForTwips(int32_t twips) noexcept;

 private:
  FontServer();
  std::shared_ptr<const Font> Load(const std::string& typeface, int32_t pixels, bool bold);

  FcConfig* config_;  // null for the system's current configuration
  std::mutex mutex_;
  std::map<std::tuple<std::string, int32_t, bool>, std::shared_ptr<const Font>> cache_;
};

}  // namespace trailmark::platform
