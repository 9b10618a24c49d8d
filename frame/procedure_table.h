// A library's procedure table: for every OPL procedure its number, its name as the library's declaration file
// declares it (with its result suffix), its argument types and its handler. The library's dispatch runs the
// handlers by number; tests name procedures by name (`ProcedureId`), so that a name the table lacks does not
// compile, and compare the table with the declaration file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/leave.h"

namespace trailmark {

// One argument's type as a declaration writes it.
struct OplArgumentType {
  // '%' a 16-bit integer, '&' a 32-bit integer, 'f' a float (OPL writes no suffix), '$' a string.
  char type = 'f';
  bool byReference = false;  // BYREF: the address of the caller's variable
};

// An argument list names one type per argument, in the order the OPL call writes them, separated by single
// spaces: "%", "&", "f" or "$" for a value, "@%", "@&" or "@f" for a BYREF variable; "" for none. Calls
// `each(OplArgumentType)` for every argument; false (after the arguments before the fault) when `list` is no
// such list.
template <class Each>
constexpr bool ForEachArgument(std::string_view list, Each&& each) {
  std::size_t i = 0;
  while (i < list.size()) {
    if (i != 0) {
      if (list[i] != ' ') return false;
      ++i;
    }
    OplArgumentType argument;
    if (i < list.size() && list[i] == '@') {
      argument.byReference = true;
      ++i;
    }
    if (i >= list.size()) return false;
    argument.type = list[i++];
    const bool value =
        argument.type == '%' || argument.type == '&' || argument.type == 'f' || argument.type == '$';
    if (!value || (argument.byReference && argument.type == '$')) return false;
    if (i < list.size() && list[i] != ' ') return false;
    each(argument);
  }
  return true;
}

// The result type a procedure name's suffix gives: '%', '&' or '$', and 'f' (a float) for a name without one.
constexpr char ResultType(std::string_view name) {
  if (name.empty()) return 'f';
  const char last = name.back();
  return last == '%' || last == '&' || last == '$' ? last : 'f';
}

// One entry of a table. A handler takes no argument or, where several numbers share it, the procedure number.
template <class Library>
struct ProcedureEntry {
  using Plain = void (Library::*)();
  using Numbered = void (Library::*)(int32_t);

  constexpr ProcedureEntry(int32_t oplNumber, std::string_view oplName, std::string_view types, Plain handler)
      : number(oplNumber), name(oplName), arguments(types), plain(handler) {}
  constexpr ProcedureEntry(int32_t oplNumber, std::string_view oplName, std::string_view types,
                           Numbered handler)
      : number(oplNumber), name(oplName), arguments(types), numbered(handler), takesNumber(true) {}
  // An entry without a handler does not compile. (Comparing a member pointer with null is no constant
  // expression in every build, so the table cannot look for null handlers itself.)
  ProcedureEntry(int32_t, std::string_view, std::string_view, std::nullptr_t) = delete;

  constexpr bool SameHandler(const ProcedureEntry& other) const {
    if (takesNumber != other.takesNumber) return false;
    return takesNumber ? numbered == other.numbered : plain == other.plain;
  }
  constexpr char Result() const { return ResultType(name); }

  int32_t number;
  std::string_view name;       // "GpsOpen%"
  std::string_view arguments;  // see ForEachArgument
  Plain plain = nullptr;
  Numbered numbered = nullptr;
  bool takesNumber = false;  // the handler is `numbered`, given the procedure number
};

namespace procedure_table_detail {
// Called only where a table is wrong, which makes the table's constant initialisation fail to compile.
void TableEntryOutOfOrder();
void TableNameNoOplName();
void TableNameTwice();
void TableArgumentsNoList();
void NoProcedureOfThatName();

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// OPL compares names without regard to case.
constexpr bool SameOplName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}
// A letter, then letters, digits or underscores, then at most one result suffix.
constexpr bool IsOplName(std::string_view name) {
  std::size_t end = name.size();
  if (end != 0 && ResultType(name) != 'f') --end;
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = Upper(name[i]);
    const bool letter = c >= 'A' && c <= 'Z';
    if (!(letter || (i != 0 && ((c >= '0' && c <= '9') || c == '_')))) return false;
  }
  return true;
}
}  // namespace procedure_table_detail

// Procedures 1 to N of `Library`. Built at compile time: a table whose entries are not numbered 1 to N in
// order, lack a handler, repeat a name or give a malformed argument list does not compile.
template <class Library, std::size_t N>
class ProcedureTable {
 public:
  using Entry = ProcedureEntry<Library>;

  static constexpr int32_t kLastProcedure = static_cast<int32_t>(N);

  consteval explicit ProcedureTable(const std::array<Entry, N>& entries) : entries_(entries) {
    using namespace procedure_table_detail;
    for (std::size_t i = 0; i < N; ++i) {
      const Entry& entry = entries_[i];
      if (entry.number != static_cast<int32_t>(i + 1)) TableEntryOutOfOrder();
      if (!IsOplName(entry.name)) TableNameNoOplName();
      for (std::size_t j = 0; j < i; ++j) {
        if (SameOplName(entries_[j].name, entry.name)) TableNameTwice();
      }
      if (!ForEachArgument(entry.arguments, [](OplArgumentType) {})) TableArgumentsNoList();
    }
  }

  // Runs procedure `number`; leaves with `error::kProcedureNumber` for a number outside 1 to N.
  void Run(Library& library, int32_t number) const {
    // Unsigned comparison folds 0, every negative number and every number above the table into one test.
    const uint32_t index = static_cast<uint32_t>(number) - 1u;
    if (index > static_cast<uint32_t>(N) - 1u) LeaveWith(error::kProcedureNumber);
    const Entry& entry = entries_[index];
    if (entry.takesNumber) {
      (library.*entry.numbered)(number);
    } else {
      (library.*entry.plain)();
    }
  }

  // The number of the procedure named `name`, spelt as the table spells it; 0 when there is none.
  constexpr int32_t NumberOf(std::string_view name) const {
    // By index: the sanitizers' null checks make pointer tests no constant expressions.
    for (std::size_t i = 0; i < N; ++i) {
      if (entries_[i].name == name) return entries_[i].number;
    }
    return 0;
  }

  // The number of distinct handlers behind the N procedure numbers. (Not in constant expressions: comparing
  // two different member pointers is none in some builds.)
  std::size_t HandlerCount() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
      bool seen = false;
      for (std::size_t j = 0; j < i && !seen; ++j) seen = entries_[j].SameHandler(entries_[i]);
      if (!seen) ++count;
    }
    return count;
  }

  constexpr const Entry& operator[](int32_t number) const {
    return entries_[static_cast<std::size_t>(number - 1)];
  }
  constexpr auto begin() const { return entries_.begin(); }
  constexpr auto end() const { return entries_.end(); }
  static constexpr std::size_t size() { return N; }

 private:
  std::array<Entry, N> entries_;
};

// A procedure of `Library` named as its table names it ("GpsOpen%"), for callers that run procedures by
// number, such as tests: the name is looked up when the code is compiled, and one the table lacks does not
// compile. Converts from the name, so a function taking a ProcedureId is called with the name.
template <class Library>
class ProcedureId {
 public:
  template <std::size_t M>
  consteval ProcedureId(const char (&name)[M])  // NOLINT(google-explicit-constructor)
      : number_(Library::kProcedures.NumberOf({name, M - 1})) {
    if (number_ == 0) procedure_table_detail::NoProcedureOfThatName();
    name_ = Library::kProcedures[number_].name;
  }

  constexpr int32_t Number() const noexcept { return number_; }
  constexpr std::string_view Name() const noexcept { return name_; }
  // The library as its declaration names it ("GPS"); the host finds its file by this name.
  static constexpr std::string_view LibraryName() noexcept { return Library::kName; }

 private:
  int32_t number_;
  std::string_view name_;
};

}  // namespace trailmark
