#include "host/core/opl_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "frame/leave.h"

namespace trailmark::host {

namespace {
// Untouched bytes between variables, so that no two variables are adjacent in the address space.
constexpr uint32_t kGuardBytes = 8;

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Bytes of one number of `kind` (1 for the characters of a text).
uint32_t UnitSize(ValueKind kind) {
  switch (kind) {
    case ValueKind::kWord:
      return 2;
    case ValueKind::kLong:
      return 4;
    case ValueKind::kFloat:
      return 8;
    case ValueKind::kText:
      return 1;
  }
  return 8;
}
}  // namespace

const char* ValueKindName(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::kWord:
      return "integer";
    case ValueKind::kLong:
      return "long";
    case ValueKind::kFloat:
      return "float";
    case ValueKind::kText:
      return "string";
  }
  return "?";
}

uint32_t VariableBlock::ElementSize() const noexcept {
  return kind == ValueKind::kText ? 1 + static_cast<uint32_t>(maxLength) : UnitSize(kind);
}

OplMemory::OplMemory(std::size_t capacityBytes) : capacity_(capacityBytes) {
  // Reserved, not committed: pages are backed only when a program touches them.
  void* region =
      mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) LeaveWith(error::kNoMemory);
  base_ = static_cast<std::byte*>(region);
}

OplMemory::~OplMemory() {
  munmap(base_, capacity_);
}

namespace {

std::string Counted(uint64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// The unit a variable's size is counted in: its elements, or a string's characters.
const char* UnitName(ValueKind kind) {
  return kind == ValueKind::kText ? "character" : ValueKindName(kind);
}

}  // namespace

std::string DescribeRange(const VariableBlock* block, uint32_t address, int32_t count) {
  if (block == nullptr || address - block->address >= block->size) {
    return "address " + std::to_string(static_cast<int32_t>(address)) + " is not the address of a variable";
  }
  const uint32_t offset = address - block->address;
  const uint32_t elementSize = block->ElementSize();
  const uint32_t element = offset / elementSize;
  const uint32_t within = offset % elementSize;
  std::string where;
  if (block->name.empty()) {
    where = "address " + std::to_string(address);
  } else {
    where = "ADDR(" + std::string(block->name);
    if (block->array) where += "(" + std::to_string(element + 1) + ")";
    where += ")";
    if (within != 0) where += "+" + std::to_string(within);
  }
  if (count < 0) return where + " cannot hold " + std::to_string(count) + " bytes";
  const uint32_t available = block->size - offset;
  const uint32_t needed = static_cast<uint32_t>(count);
  // In the variable's own units where the range is made of them: characters of a text, elements of an
  // array; bytes otherwise (a long read from an integer variable is 4 bytes from 2, not 2 integers from 1).
  if (within == 0 && block->kind == ValueKind::kText && needed >= 1) {
    return where + " holds " + Counted(static_cast<uint32_t>(block->maxLength), "character") + ", " +
           std::to_string(needed - 1) + " needed";
  }
  if (within == 0 && block->array && needed % elementSize == 0) {
    return where + " holds " + Counted(available / elementSize, UnitName(block->kind)) + ", " +
           std::to_string(needed / elementSize) + " needed";
  }
  return where + " holds " + Counted(available, "byte") + ", " + std::to_string(needed) + " needed";
}

uint32_t OplMemory::Allocate(ValueKind kind, int32_t elements, int32_t maxLength, VariableName name) {
  if (elements < 1 || elements > 32767) LeaveWith(error::kArgument);
  if (kind == ValueKind::kText ? (maxLength < 1 || maxLength > 255) : maxLength != 0)
    LeaveWith(error::kArgument);
  VariableBlock block;
  block.kind = kind;
  block.elements = elements;
  block.maxLength = maxLength;
  block.array = name.array;
  block.name = name.name;
  block.size = block.ElementSize() * static_cast<uint32_t>(elements);
  // Every block starts 8-aligned, so each of its numbers lies on its own size.
  block.address = AlignUp(top_ + kGuardBytes, 8);
  const uint64_t end = static_cast<uint64_t>(block.address) + block.size;
  if (end - kFirstAddress > capacity_) LeaveWith(error::kNoMemory);
  std::memset(Pointer(block.address), 0, block.size);
  blocks_.push_back(block);
  top_ = static_cast<uint32_t>(end);
  return block.address;
}

void OplMemory::ReleaseTo(uint32_t mark) noexcept {
  while (!blocks_.empty() && blocks_.back().address >= mark) blocks_.pop_back();
  top_ = std::max(mark, kFirstAddress);
}

const VariableBlock* OplMemory::Find(uint32_t address) const noexcept {
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                                [](uint32_t a, const VariableBlock& b) { return a < b.address; });
  if (after == blocks_.begin()) return nullptr;
  const VariableBlock& block = *(after - 1);
  return address - block.address < block.size ? &block : nullptr;
}

std::byte* OplMemory::Map(int32_t address, int32_t count) {
  if (count < 0) LeaveWith(error::kArgument);
  const uint32_t first = static_cast<uint32_t>(address);
  const VariableBlock* block = Find(first);
  if (block == nullptr || !block->Contains(first, static_cast<uint32_t>(count))) LeaveWith(error::kArgument);
  return Pointer(first);
}

}  // namespace trailmark::host
