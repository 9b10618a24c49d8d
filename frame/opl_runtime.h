// The operations a library needs of the OPL runtime that loads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "frame/file_session.h"
#include "frame/screen_info.h"
#include "frame/shared_bitmap.h"

namespace trailmark {

// The host application's GUI environment.
class GuiEnvironment {
 public:
  virtual ~GuiEnvironment() = default;
  // The two-line information message (a title line and a message line).
  virtual void InfoMessage(std::string_view title, std::string_view text) = 0;
  // The environment's file server connection.
  virtual trailmark::FileSession& FileSession() = 0;
  // The host's emulated screen: its size in pixels and in twips.
  virtual ScreenInfo Screen() const = 0;
};

// The OPL runtime interface. Arguments are popped last-declared first, all before the single result is
// pushed. A failing operation leaves (throws `Leave`), and the leave passes through the procedure to the
// host.
class OplRuntime {
 public:
  virtual ~OplRuntime() = default;

  virtual int16_t PopWord() = 0;
  virtual int32_t PopLong() = 0;
  virtual double PopFloat() = 0;
  // A read-only view of the argument's 8-bit text; valid until the procedure returns.
  virtual std::string_view PopText() = 0;

  // By-reference arguments: checked pointers to the caller's variable, valid until the procedure returns.
  // A 16-bit variable is aligned and written directly; 32-bit and float variables are written with
  // `StoreLong` and `StoreFloat`.
  virtual int16_t* PopWordRef() = 0;
  virtual std::byte* PopLongRef() = 0;
  virtual std::byte* PopFloatRef() = 0;

  virtual void PushWord(int16_t value) = 0;
  virtual void PushLong(int32_t value) = 0;
  virtual void PushFloat(double value) = 0;
  virtual void PushText(std::string_view value) = 0;

  // `count` bytes of the program's memory at OPL address `address`; leaves with -6 unless the whole range
  // lies inside one variable.
  virtual std::byte* MapAddress(int32_t address, int32_t count) = 0;

  virtual GuiEnvironment& Gui() = 0;
  virtual trailmark::FileSession& RuntimeFileServer() = 0;
  // The shared bitmap behind OPL drawable `id`; leaves when there is none.
  virtual std::shared_ptr<SharedBitmap> BitmapHandle(int32_t id) = 0;
  // A new white width x height bitmap in `mode` for the library's own use (such as a symbol's doubled copy),
  // counted against the program's bitmap memory for as long as it lives. Leaves with -6 for a side outside
  // the bitmaps' sizes and with -4 when it does not fit what the program's memory has left.
  virtual std::shared_ptr<SharedBitmap> NewBitmap(int32_t width, int32_t height, DisplayMode mode) = 0;

  // A line for the program's developer saying why an operation failed (a file's name and what stopped it),
  // beyond the result or the leave that the program sees. The host shows it or not as it is asked to; it
  // never changes the program's run.
  virtual void Diagnostic(std::string_view text) = 0;
};

}  // namespace trailmark
