// Every code that the platform, the frame and the libraries raise has a text of its own in the host, and the
// host's copy of the gps library's texts says what the library itself says.
#include "host/core/error_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "frame/leave.h"
#include "gps/receiver_protocol.h"
#include "gps/serial_port.h"

namespace trailmark::host {
namespace {

TEST(HostErrorTextTest, EveryRaisedCodeHasATextThatIsNotANumber) {
  const int32_t codes[] = {error::kNotFound,      error::kGeneral,      error::kCancel,
                           error::kNoMemory,      error::kNotSupported, error::kArgument,
                           error::kOverflow,      error::kBadHandle,    error::kAlreadyExists,
                           error::kPathNotFound,  error::kNotReady,     error::kInUse,
                           error::kEof,           error::kDiskFull,     error::kBadName,
                           error::kTimedOut,      error::kAccessDenied, error::kCorrupt,
                           error::kStringTooLong, error::kDivideByZero, error::kProcedureNumber,
                           error::kBadArgument};
  for (const int32_t code : codes) {
    EXPECT_TRUE(HasErrorText(code)) << code;
    const std::string text(ErrorText(code));
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(text, "Unknown error") << code;
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(text[0]))) << code << ": " << text;
  }
  EXPECT_EQ(ErrorText(error::kNotSupported), "Not supported");
  EXPECT_EQ(ErrorText(error::kProcedureNumber), "No such procedure in the library");
  EXPECT_EQ(ErrorText(error::kBadArgument), "Argument out of range");
}

TEST(HostErrorTextTest, NoErrorIsEmptyAndOtherCodesAreUnknown) {
  EXPECT_EQ(ErrorText(0), "");
  EXPECT_FALSE(HasErrorText(0));
  for (const int32_t code : {-100000, 1, 12345, static_cast<int32_t>(0x8A5D0000u),
                             static_cast<int32_t>(0x8A5D000Bu), static_cast<int32_t>(0xB8D30000u),
                             static_cast<int32_t>(0xB8D3000Au), static_cast<int32_t>(0xABCDFF84u)}) {
    EXPECT_EQ(ErrorText(code), "Unknown error") << code;
    EXPECT_FALSE(HasErrorText(code)) << code;
  }
}

// The serial and GPS blocks, code by code, against the library's own table.
TEST(HostErrorTextTest, TheGpsBlocksAgreeWithTheLibrary) {
  for (uint32_t first : {0x8A5D0001u, 0xB8D30001u}) {
    for (uint32_t code = first; code < first + 10; ++code) {
      const char* library = gps::ErrorText(static_cast<int32_t>(code));
      if (std::string(library) == "Unknown error") {
        EXPECT_FALSE(HasErrorText(static_cast<int32_t>(code))) << std::hex << code;
        continue;
      }
      EXPECT_EQ(ErrorText(static_cast<int32_t>(code)), library) << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace trailmark::host
