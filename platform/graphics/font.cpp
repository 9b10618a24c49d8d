#include "platform/graphics/font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "frame/leave.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRAILMARK_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAILMARK_LEAK_CHECKS 1
#endif
#endif
#ifdef TRAILMARK_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace trailmark::platform {

namespace {

// Code page 1252's 0x80-0x9F; its five unassigned bytes keep their C1 control code points.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

// A typeface name for fontconfig: UTF-8, up to the first NUL, at most 255 bytes of the original.
std::string TypefaceToUtf8(std::string_view typeface) {
  typeface = typeface.substr(0, std::min<std::size_t>(typeface.find('\0'), 255));
  std::string utf8;
  for (const char c : typeface) {
    const char32_t code = CodePointOf(static_cast<unsigned char>(c));
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | code >> 12);
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

// One FreeType library for the process. Faces are made and freed under its lock, as FreeType asks; it is
// never freed, because Cairo may keep a face of ours alive until the process ends.
struct FreeTypeLibrary {
  std::mutex mutex;
  FT_Library library = nullptr;

  static FreeTypeLibrary& Get() {
    static FreeTypeLibrary* instance = [] {
      auto* made = new FreeTypeLibrary;  // never freed, see above
      if (FT_Init_FreeType(&made->library) != 0) made->library = nullptr;
      return made;
    }();
    return *instance;
  }
};

const cairo_user_data_key_t kFaceKey{};

void DoneFace(void* face) {
  FreeTypeLibrary& freeType = FreeTypeLibrary::Get();
  const std::lock_guard lock(freeType.mutex);
  FT_Done_Face(static_cast<FT_Face>(face));
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// The Cairo face of a font file, which owns its FreeType face.
cairo_font_face_t* OpenFace(const char* file, int index, bool embolden) {
  FreeTypeLibrary& freeType = FreeTypeLibrary::Get();
  FT_Face face = nullptr;
  {
    const std::lock_guard lock(freeType.mutex);
    if (freeType.library == nullptr) LeaveWith(error::kNoMemory);
    const FT_Error status = FT_New_Face(freeType.library, file, index, &face);
    if (status == FT_Err_Out_Of_Memory) LeaveWith(error::kNoMemory);
    if (status != 0) LeaveWith(error::kNotFound);
  }
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairoFace);
    DoneFace(face);
    LeaveWith(error::kNoMemory);
  }
  if (embolden) cairo_ft_font_face_set_synthesize(cairoFace, CAIRO_FT_SYNTHESIZE_BOLD);
  return cairoFace;
}

}  // namespace

// fontconfig 2.14 loses a few hundred bytes once while it parses the system's configuration on first use; the
// leak checker of the sanitized builds is told to look away from that one load only.
void InitialiseFontconfig() {
  [[maybe_unused]] static const bool loaded = [] {
#ifdef TRAILMARK_LEAK_CHECKS
    __lsan_disable();
#endif
    const bool done = FcInit() == FcTrue;
#ifdef TRAILMARK_LEAK_CHECKS
    __lsan_enable();
#endif
    return done;
  }();
}

Font::Font(Key, cairo_font_face_t* face, cairo_scaled_font_t* scaled, int32_t pixels, bool bold,
           std::string family, std::string file)
    : face_(face),
      scaled_(scaled),
      pixels_(pixels),
      bold_(bold),
      family_(std::move(family)),
      file_(std::move(file)) {
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(scaled_, &extents);
  ascent_ = static_cast<int32_t>(std::lround(extents.ascent));
  descent_ = static_cast<int32_t>(std::lround(extents.descent));

  // One glyph and one whole-pixel advance for every byte, found once, so that measuring and drawing a text
  // are table look-ups.
  FT_Face ftFace = cairo_ft_scaled_font_lock_face(scaled_);
  if (ftFace != nullptr) {
    for (int byte = 0; byte < 256; ++byte) glyphs_[byte] = FT_Get_Char_Index(ftFace, CodePointOf(byte));
    cairo_ft_scaled_font_unlock_face(scaled_);
  }
  for (int byte = 0; byte < 256; ++byte) {
    const cairo_glyph_t glyph{glyphs_[byte], 0, 0};
    cairo_text_extents_t glyphExtents;
    cairo_scaled_font_glyph_extents(scaled_, &glyph, 1, &glyphExtents);
    advances_[byte] = static_cast<int32_t>(std::lround(glyphExtents.x_advance));
  }
}

Font::~Font() {
  cairo_scaled_font_destroy(scaled_);
  cairo_font_face_destroy(face_);
}

int32_t Font::TextWidthInPixels(std::string_view text) const noexcept {
  int64_t width = 0;
  for (const char c : text) width += advances_[static_cast<unsigned char>(c)];
  return static_cast<int32_t>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
}

FontServer& FontServer::System() {
  static FontServer* system = new FontServer;  // lives as long as the process, as the fonts it hands out
  return *system;
}

FontServer::FontServer() : config_(nullptr) {
  InitialiseFontconfig();
}

FontServer::FontServer(const std::vector<std::filesystem::path>& directories) : config_(nullptr) {
  InitialiseFontconfig();
  config_ = FcConfigCreate();
  if (config_ == nullptr) LeaveWith(error::kNoMemory);
  // File by file: fontconfig would try to write a cache for a whole directory.
  // An unreadable folder or entry adds nothing; it never throws out of the constructor.
  for (const std::filesystem::path& directory : directories) {
    std::error_code status;
    for (std::filesystem::directory_iterator it(directory, status), end; !status && it != end;
         it.increment(status)) {
      std::error_code kind;
      if (it->is_regular_file(kind)) {
        FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(it->path().c_str()));
      }
    }
  }
}

FontServer::~FontServer() {
  cache_.clear();
  if (config_ != nullptr) FcConfigDestroy(config_);
}

int32_t FontServer::PixelsForTwips(int32_t twips) noexcept {
  const int64_t pixels = (int64_t{twips} + 7) / 15;
  return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, Font::kMaxPixels));
}

std::shared_ptr<const Font> FontServer::FindNearest(const FontSpec& spec) {
  std::string typeface = TypefaceToUtf8(spec.typeface);
  const int32_t pixels = PixelsForTwips(spec.heightInTwips);
  const std::lock_guard lock(mutex_);
  auto key = std::make_tuple(std::move(typeface), pixels, spec.bold);
  if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
  // A small table: fonts nobody holds any more make room first.
  static constexpr std::size_t kKept = 32;
  if (cache_.size() >= kKept)
    std::erase_if(cache_, [](const auto& entry) { return entry.second.use_count() == 1; });
  std::shared_ptr<const Font> font = Load(std::get<0>(key), pixels, spec.bold);
  cache_.emplace(std::move(key), font);
  return font;
}

std::shared_ptr<const Font> FontServer::Load(const std::string& typeface, int32_t pixels, bool bold) {
  const PatternPtr pattern(FcPatternCreate());
  if (!pattern) LeaveWith(error::kNoMemory);
  if (!typeface.empty()) {
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(typeface.c_str()));
  }
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixels);
  if (!FcConfigSubstitute(config_, pattern.get(), FcMatchPattern)) LeaveWith(error::kNoMemory);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
    LeaveWith(error::kNotFound);
  int index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  FcBool embolden = FcFalse;
  FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
  FcChar8* family = nullptr;
  FcPatternGetString(match.get(), FC_FAMILY, 0, &family);

  cairo_font_face_t* face = OpenFace(reinterpret_cast<const char*>(file), index, embolden == FcTrue);
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, pixels, pixels);
  cairo_matrix_init_identity(&identity);
  // No antialiasing, full hinting and whole-pixel metrics: every pixel of a text is the pen's or untouched,
  // and widths are exact sums of whole advances.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
  cairo_font_options_destroy(options);
  const cairo_status_t status = cairo_scaled_font_status(scaled);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    cairo_font_face_destroy(face);
    LeaveWith(status == CAIRO_STATUS_NO_MEMORY ? error::kNoMemory : error::kNotFound);
  }
  try {
    return std::make_shared<const Font>(Font::Key{}, face, scaled, pixels, bold,
                                        family != nullptr ? reinterpret_cast<const char*>(family) : "",
                                        reinterpret_cast<const char*>(file));
  } catch (const std::bad_alloc&) {
    cairo_scaled_font_destroy(scaled);
    cairo_font_face_destroy(face);
    throw;
  }
}

}  // namespace trailmark::platform
