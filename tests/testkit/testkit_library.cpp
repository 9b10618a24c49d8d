/*
 * Each procedure counts its call, pops its arguments from `base_`, and pushes one result unless it
 * fails. The last argument lies on top, so arguments come off in the reverse of their declared
 * order. Procedures whose names carry no type suffix push a float, 0.0 where there is nothing to
 * tell. Failures go out through LeaveWith or as C++ exceptions, so that a host's handling of both
 * can be tested.
 */
#include "tests/testkit/testkit_library.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace trailmark::testkit {

void TestkitLibrary::AddWords() {
  Count();
  const int32_t b = base_.PopWord();
  const int32_t a = base_.PopWord();
  // The sum is formed in 32 bits, so that 30000 + 10000 gives 40000 and is seen to exceed 32767.
  const int32_t sum = a + b;
  if (sum < std::numeric_limits<int16_t>::min() || sum > std::numeric_limits<int16_t>::max()) {
    LeaveWith(error::kOverflow);
  }
  base_.PushWord(static_cast<int16_t>(sum));
}

void TestkitLibrary::AddLongs() {
  Count();
  const int64_t b = base_.PopLong();
  const int64_t a = base_.PopLong();
  // In 64 bits 2147483647 + 1 is held exactly and the range check can reject it.
  const int64_t sum = a + b;
  if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max()) {
    LeaveWith(error::kOverflow);
  }
  base_.PushLong(static_cast<int32_t>(sum));
}

void TestkitLibrary::MulAdd() {
  Count();
  const double d = base_.PopFloat();
  const double c = base_.PopFloat();
  const double b = base_.PopFloat();
  const double a = base_.PopFloat();
  // Arguments 2, 3, 4, 5 give 26, a value that shows up a wrong order of the pops.
  base_.PushFloat(a * b + c * d);
}

void TestkitLibrary::Concat() {
  Count();
  const std::string b(base_.PopText());
  const std::string a(base_.PopText());
  // Texts of 200 and 56 characters make 256 and leave; 255 in all still passes.
  if (a.size() + b.size() > 255) LeaveWith(error::kStringTooLong);
  base_.PushText(a + b);
}

void TestkitLibrary::Length() {
  Count();
  base_.PushWord(static_cast<int16_t>(base_.PopText().size()));
}

void TestkitLibrary::StoreRefs() {
  Count();
  std::byte* f = base_.PopFloatRef();
  std::byte* l = base_.PopLongRef();
  int16_t* w = base_.PopWordRef();
  *w = static_cast<int16_t>(*w + 1);
  // Doubling as unsigned wraps instead of overflowing a signed integer: 1073741824 becomes
  // -2147483648.
  ExtensionBase::StoreLong(l, static_cast<int32_t>(static_cast<uint32_t>(ExtensionBase::LoadLong(l)) * 2u));
  ExtensionBase::StoreFloat(f, ExtensionBase::LoadFloat(f) / 2);
  base_.PushFloat(0.0);
}

void TestkitLibrary::WriteText() {
  Count();
  const int16_t capacity = base_.PopWord();
  const std::string text(base_.PopText());
  const int32_t address = base_.PopLong();
  // The capacity is checked once all three arguments are off the stack, and before memory is
  // written.
  if (capacity < 0 || capacity > 255) LeaveWith(error::kArgument);
  WriteOplString(base_, address, text, capacity);
  base_.PushFloat(0.0);
}

void TestkitLibrary::ReadLong() {
  Count();
  const int32_t address = base_.PopLong();
  // The four bytes of the long are mapped before they are loaded.
  base_.PushLong(ExtensionBase::LoadLong(base_.MapAddress(address, 4)));
}

void TestkitLibrary::FillLongs() {
  Count();
  const int32_t value = base_.PopLong();
  const int16_t count = base_.PopWord();
  const int32_t address = base_.PopLong();
  if (count < 0) LeaveWith(error::kArgument);
  // A count is at most 32767, so the size is at most 131068 bytes and fits an int. A count of 0
  // writes nothing.
  std::byte* target = base_.MapAddress(address, 4 * count);
  for (int i = 0; i < count; ++i) ExtensionBase::StoreLong(target + 4 * i, value);
  base_.PushFloat(0.0);
}

void TestkitLibrary::LeaveWithCode() {
  Count();
  LeaveWith(base_.PopLong());
}

void TestkitLibrary::OutOfMemory() {
  Count();
  throw std::bad_alloc();
}

void TestkitLibrary::Info() {
  Count();
  const std::string text(base_.PopText());
  const std::string title(base_.PopText());
  base_.Runtime().Gui().InfoMessage(title, text);
  base_.PushFloat(0.0);
}

void TestkitLibrary::BitmapSize() {
  Count();
  const std::shared_ptr<SharedBitmap> bitmap = base_.Runtime().BitmapHandle(base_.PopWord());
  // The width goes into the upper 16 bits and the height into the lower: 320 by 240 gives
  // 20971760.
  base_.PushLong(bitmap->Width() * 65536 + bitmap->Height());
}

// The drawable's display mode as gCREATEBIT numbers it: 0 to 3 the grays, 6 64K colours, 7 16M colours.
void TestkitLibrary::BitmapMode() {
  Count();
  const std::shared_ptr<SharedBitmap> bitmap = base_.Runtime().BitmapHandle(base_.PopWord());
  switch (bitmap->Mode()) {
    case DisplayMode::kGray2:
      base_.PushWord(0);
      return;
    case DisplayMode::kGray4:
      base_.PushWord(1);
      return;
    case DisplayMode::kGray16:
      base_.PushWord(2);
      return;
    case DisplayMode::kGray256:
      base_.PushWord(3);
      return;
    case DisplayMode::kColor64K:
      base_.PushWord(6);
      return;
    case DisplayMode::kColor16M:
      // Leaves the switch for the push of 7 below.
      break;
  }
  base_.PushWord(7);
}

void TestkitLibrary::CallCount() {
  Count();
  // The count includes this call, so a first call to the library gives 1.
  base_.PushLong(calls_);
}

// Fails with a standard exception as library code may meet one: 0 std::out_of_range from at(), 1
// std::length_error from a string grown past its limit, 2 std::system_error, 3 std::invalid_argument from
// std::stoi, any other kind a plain std::runtime_error.
void TestkitLibrary::ThrowStandard() {
  Count();
  const int16_t kind = base_.PopWord();
  switch (kind) {
    case 0:
      // Index 5 in a vector of two elements makes at() throw.
      base_.PushLong(std::vector<int32_t>(2).at(static_cast<std::size_t>(kind) + 5));
      return;
    case 1: {
      std::vector<int32_t> values;
      // One element more than max_size() makes reserve throw before it allocates, so the push
      // after the switch is not reached.
      values.reserve(values.max_size() + static_cast<std::size_t>(kind));
      break;
    }
    case 2:
      throw std::system_error(std::make_error_code(std::errc::io_error));
    case 3:
      // The text is "xxx", in which stoi finds no digits.
      base_.PushLong(std::stoi(std::string(static_cast<std::size_t>(kind), 'x')));
      return;
    default:
      throw std::runtime_error("testkit");
  }
  base_.PushFloat(0.0);
}

}  // namespace trailmark::testkit
