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

uint32_t OplMemory::Allocate(ValueKind kind, int32_t elements, int32_t maxLength) {
  if (elements < 1 || elements > 32767) LeaveWith(error::kArgument);
  if (kind == ValueKind::kText ? (maxLength < 1 || maxLength > 255) : maxLength != 0)
    LeaveWith(error::kArgument);
  VariableBlock block;
  block.kind = kind;
  block.elements = elements;
  block.maxLength = maxLength;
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
