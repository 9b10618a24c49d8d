// A test-only extension library whose procedures use every argument and result kind, so that hosts and the
// loader are tested without the real libraries.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/extension.h"

namespace trailmark::testkit {

// Pairs a table of procedures with the methods that carry them out. Each table entry gives a
// number, a name, the argument kinds and the method to call. The methods take no C++ parameters:
// arguments and results pass through the ExtensionBase given to the constructor.
class TestkitLibrary {
 public:
  static constexpr std::string_view kName = "TESTKIT";
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x1000AB00;
  // The size of the table below; it has to change together with the entries.
  static constexpr int32_t kProcedureCount = 16;
  // Declared here and defined after the class, where the class is complete and its member pointers
  // can be taken.
  static const ProcedureTable<TestkitLibrary, kProcedureCount> kProcedures;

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
  // Called first in each procedure, so that calls which then fail are counted too.
  void Count() { ++calls_; }
  // Held by reference, so the base must outlive the library object.
  ExtensionBase& base_;
  // Belongs to the object: a new library object starts again from 0.
  int32_t calls_ = 0;
};

// As tests/oplrun/include/testkit.oxh declares them.
inline constexpr ProcedureTable<TestkitLibrary, TestkitLibrary::kProcedureCount> TestkitLibrary::kProcedures{
    {{
        {1, "TkAddWords%", "% %", &TestkitLibrary::AddWords},
        {2, "TkAddLongs&", "& &", &TestkitLibrary::AddLongs},
        {3, "TkMulAdd", "f f f f", &TestkitLibrary::MulAdd},
        {4, "TkConcat$", "$ $", &TestkitLibrary::Concat},
        {5, "TkLength%", "$", &TestkitLibrary::Length},
        {6, "TkStoreRefs", "@% @& @f", &TestkitLibrary::StoreRefs},
        {7, "TkWriteText", "& $ %", &TestkitLibrary::WriteText},
        {8, "TkReadLong&", "&", &TestkitLibrary::ReadLong},
        {9, "TkFillLongs", "& % &", &TestkitLibrary::FillLongs},
        {10, "TkLeave", "&", &TestkitLibrary::LeaveWithCode},
        {11, "TkOutOfMemory", "", &TestkitLibrary::OutOfMemory},
        {12, "TkInfo", "$ $", &TestkitLibrary::Info},
        {13, "TkBitmapSize&", "%", &TestkitLibrary::BitmapSize},
        {14, "TkCallCount&", "", &TestkitLibrary::CallCount},
        {15, "TkThrowStandard", "%", &TestkitLibrary::ThrowStandard},
        {16, "TkBitmapMode%", "%", &TestkitLibrary::BitmapMode},
    }}};

}  // namespace trailmark::testkit
