// What OPL's graphics, window, text window and event keywords do: the drawables (windows and bitmaps, one
// set of ids), each with its own drawing state, drawn through the platform's graphics contexts; the windows
// on the emulated screen; the text window of PRINT; and the keys and pointer events of the screen's queue.
//
// Without a screen (oplrun's screen not in use) there are bitmaps only: no window, no current drawable until
// one is made, PRINT only on standard output, and no keyboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "host/core/bitmap_registry.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/screen.h"

namespace trailmark::oplrun {

// Font ids of gFONT and FONT: family * 256 + height in pixels (4 to 128). Families: 1 sans serif (Arial),
// 2 serif (Times), 3 monospaced (Courier).
namespace font_id {
inline constexpr int32_t kSans = 1;
inline constexpr int32_t kSerif = 2;
inline constexpr int32_t kMono = 3;
inline constexpr int32_t Make(int32_t family, int32_t pixels) {
  return family * 256 + pixels;
}
inline constexpr int32_t kWindowDefault = Make(kSans, 13);
inline constexpr int32_t kTextDefault = Make(kMono, 13);
}  // namespace font_id

// The display mode that gCREATEBIT's mode% and gCREATE's flags% name: 0 2 grays, 1 4 grays, 2 16 grays,
// 3 256 grays, 6 64K colours, 7 16M colours. The palette modes 4 (16 colours) and 5 (256 colours) are "Not
// supported", any other number "Invalid arguments"; `drawables` ("bitmaps", "windows") names them in the message.
DisplayMode DisplayModeOf(int32_t mode, const char* drawables);

// gSTYLE and STYLE bits.
namespace text_style {
inline constexpr int32_t kBold = 1;
inline constexpr int32_t kUnderline = 2;
inline constexpr int32_t kInverse = 4;
inline constexpr int32_t kDoubleHeight = 8;
inline constexpr int32_t kMono = 16;
inline constexpr int32_t kItalic = 32;
}  // namespace text_style

class OplGraphics {
 public:
  static constexpr int32_t kNoDrawable = 0;
  static constexpr int32_t kDefaultWindow = 1;

  // `screen` null: no screen. With one, window 1 is made at once, covering the screen, and is current.
  OplGraphics(host::BitmapRegistry& bitmaps, platform::Screen* screen, int32_t maxBitmapSide);
  ~OplGraphics();
  OplGraphics(const OplGraphics&) = delete;
  OplGraphics& operator=(const OplGraphics&) = delete;

  platform::Screen* Screen() noexcept { return screen_; }

  // ---- drawables
  int32_t Current() const noexcept { return current_; }
  // Leaves with -6 when there is none.
  std::shared_ptr<platform::Bitmap> CurrentBitmap() const;
  // A new drawable for `bitmap`, made current; its id (at most 32767, else -4).
  int32_t AddBitmap(std::shared_ptr<platform::Bitmap> bitmap);
  int32_t CreateWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool visible, int32_t flags);
  void Use(int32_t id);
  void Close(int32_t id);

  // ---- windows (the current drawable must be one)
  void SetWindow(int32_t x, int32_t y, std::optional<platform::Size> size);
  void Order(int32_t id, int32_t rank);
  void SetVisible(bool visible);
  int32_t Rank();
  int32_t OriginX();
  int32_t OriginY();

  // ---- drawing on the current drawable
  int32_t X();
  int32_t Y();
  void At(int32_t x, int32_t y);
  void Move(int32_t dx, int32_t dy);
  void LineTo(int32_t x, int32_t y);
  void LineBy(int32_t dx, int32_t dy);
  void Box(int32_t width, int32_t height);
  void Fill(int32_t width, int32_t height, int32_t mode);
  void Cls();
  void Circle(int32_t radius, bool fill);
  void Ellipse(int32_t horizontal, int32_t vertical, bool fill);
  // a%(1), a%(2) the start, a%(3) the number of (dx, dy) pairs that follow.
  void Poly(std::span<const int16_t> points);
  void Invert(int32_t width, int32_t height);
  void Copy(int32_t source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);
  void GraphicsMode(int32_t mode);
  void TextMode(int32_t mode);
  void Color(int32_t red, int32_t green, int32_t blue);
  void ColorBackground(int32_t red, int32_t green, int32_t blue);
  void Font(int32_t id);
  void Style(int32_t style);
  void Print(std::string_view text);
  void PrintBox(std::string_view text, int32_t width, int32_t align, int32_t top, int32_t bottom,
                int32_t margin);
  int32_t TextWidth(std::string_view text);
  void Border(int32_t flags, std::optional<platform::Size> size);
  void ExtendedBorder(int32_t type, int32_t flags, std::optional<platform::Size> size);

  // ---- updating the screen
  // gUPDATE ON / OFF; gUPDATE.
  void SetAutoUpdate(bool on);
  void UpdateScreen();
  // Called often by the interpreter (loops, calls): publishes drawing once a frame when updates are
  // automatic.
  void Tick() {
    if (screen_ != nullptr && screen_->FrameDue()) FrameDue();
  }
  // Before a library procedure runs (it may block): publishes what is pending when a frame has passed.
  void BeforeLibraryCall();
  // At the end of the program: the last screen.
  void Finish();

  // ---- the text window (window 1)
  void TextPrint(std::string_view text);
  void TextCls();
  void TextAt(int32_t column, int32_t row);
  void TextScreen(int32_t columns, int32_t rows, std::optional<platform::Point> at);
  void TextFont(int32_t id, int32_t style);
  void TextStyle(int32_t style);

  // ---- keys and events
  int32_t Get();
  // The next key's code, 0 for none (no wait).
  int32_t Key();
  int32_t KeyModifiers() const noexcept { return keyModifiers_; }
  // Waits for the next event and writes it in OPL's layout into `event` (at least 16 longs).
  void GetEvent(std::span<int32_t> event);
  // TESTEVENT: whether GETEVENT32 would take an event at once (no wait).
  bool TestEvent();
  void Pause(int32_t twentieths);
  void PointerFilter(int32_t filter, int32_t mask);
  // Off: PAUSE with a time returns at once.
  void SetPausesWait(bool wait) noexcept { pausesWait_ = wait; }

 private:
  struct DrawState;
  struct TextWindow;

  DrawState& State();
  DrawState& StateOf(int32_t id);
  platform::GraphicsContext& Shapes(DrawState& state);
  void Line(DrawState& state, platform::Point to);
  void RequireWindow(const char* keyword);
  std::shared_ptr<const platform::Font> FontFor(int32_t id, int32_t style);
  void DrawTextAt(DrawState& state, std::string_view text, platform::Point baseline, int32_t mode);
  void FrameDue();
  void NoKeyboard(const char* keyword);
  platform::EventQueue* Events() noexcept { return screen_ != nullptr ? &screen_->Events() : nullptr; }
  std::optional<platform::Event> NextKey(std::chrono::milliseconds timeout, const char* keyword);
  void LayOutText();
  void TextNewLine();

  host::BitmapRegistry& bitmaps_;
  platform::Screen* screen_;
  int32_t maxBitmapSide_;
  int32_t current_ = kNoDrawable;
  std::map<int32_t, DrawState> states_;
  std::unique_ptr<TextWindow> text_;
  int32_t keyModifiers_ = 0;
  int32_t pointerFilter_ = 0;
  int32_t pointerWindow_ = 0;  // the window a pressed pointer went down in
  bool pausesWait_ = true;
  std::chrono::steady_clock::time_point lastUpdate_;
};

}  // namespace trailmark::oplrun
