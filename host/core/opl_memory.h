// The OPL program's memory: one arena with 32-bit OPL addresses (never 0) in which every variable is a block
// with its type and size. Blocks are allocated and released in stack order, as procedure frames are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trailmark::host {

enum class ValueKind : uint8_t { kWord, kLong, kFloat, kText };

const char* ValueKindName(ValueKind kind) noexcept;

// One variable or array of the program.
struct VariableBlock {
  uint32_t address = 0;  // OPL address of the first byte
  uint32_t size = 0;     // bytes
  ValueKind kind = ValueKind::kLong;
  int32_t elements = 1;   // 1 for a plain variable
  int32_t maxLength = 0;  // texts: the declared maximum of characters; each element is 1 + maxLength bytes
  bool live = true;
  bool array = false;
  std::string_view name;  // as the program declared it, for messages; empty when unnamed

  uint32_t ElementSize() const noexcept;
  bool Contains(uint32_t first, uint32_t count) const noexcept {
    return first >= address && count <= size && first - address <= size - count;
  }
};

// What the program calls a variable, for messages about it. The name must outlive the memory.
struct VariableName {
  std::string_view name;
  bool array = false;
};

// Why `count` bytes at `address` do not fit in `block` (null: the address is in no variable), in the
// program's terms: "ADDR(name$) holds 10 characters, 14 needed", "ADDR(xs&(3)) holds 2 longs, 4 needed",
// "address 12 is not the address of a variable".
std::string DescribeRange(const VariableBlock* block, uint32_t address, int32_t count);

class OplMemory {
 public:
  static constexpr uint32_t kFirstAddress = 0x00010000;
  static constexpr std::size_t kDefaultCapacity = std::size_t{64} << 20;

  explicit OplMemory(std::size_t capacityBytes = kDefaultCapacity);
  ~OplMemory();
  OplMemory(const OplMemory&) = delete;
  OplMemory& operator=(const OplMemory&) = delete;

  // A zeroed variable of `elements` values of `kind` (texts of at most `maxLength` characters, 1 to 255).
  // Leaves with -6 for a bad shape and -4 when the arena is full.
  uint32_t Allocate(ValueKind kind, int32_t elements = 1, int32_t maxLength = 0, VariableName name = {});

  // The address the next allocation gets; `ReleaseTo(mark)` frees every block allocated since.
  uint32_t Mark() const noexcept { return top_; }
  void ReleaseTo(uint32_t mark) noexcept;

  // Unchecked pointer for the host's own use of an address it allocated.
  std::byte* Pointer(uint32_t address) noexcept { return base_ + (address - kFirstAddress); }
  const std::byte* Pointer(uint32_t address) const noexcept { return base_ + (address - kFirstAddress); }

  // `count` bytes at OPL address `address`, only when the whole range lies inside one live variable;
  // otherwise leaves with -6.
  std::byte* Map(int32_t address, int32_t count);

  // The live variable that holds `address`, or nothing.
  const VariableBlock* Find(uint32_t address) const noexcept;

  std::size_t BytesInUse() const noexcept { return top_ - kFirstAddress; }

 private:
  std::byte* base_ = nullptr;
  std::size_t capacity_ = 0;
  uint32_t top_ = kFirstAddress;
  std::vector<VariableBlock> blocks_;  // ascending addresses
};

}  // namespace trailmark::host
