// A test-only extension library whose procedures use every argument and result kind, so that hosts and the
// loader are tested without the real libraries.
#pragma once

#include <cstdint>

#include "frame/extension.h"

namespace trailmark::testkit {

class TestkitLibrary {
 public:
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x1000AB00;
  static constexpr int32_t kProcedureCount = 16;
  static const DispatchTable<TestkitLibrary, kProcedureCount> kProcedures;

  explicit TestkitLibrary(ExtensionBase& base) : base_(base) {}

  void AddWords();
  void AddLongs();
  void MulAdd();
  void Concat();
  void Length();
  void StoreRefs();
  void WriteText();
  void ReadLong();
  void FillLongs();
  void LeaveWithCode();
  void OutOfMemory();
  void Info();
  void BitmapSize();
  void CallCount();
  void ThrowStandard();
  void BitmapMode();

 private:
  void Count() { ++calls_; }
  ExtensionBase& base_;
  int32_t calls_ = 0;
};

}  // namespace trailmark::testkit
