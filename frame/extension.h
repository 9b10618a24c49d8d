// The extension frame compiled into every library: the base part of the extension object, the per-thread
// object slot and the two exports; the procedure table is in frame/procedure_table.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "frame/leave.h"
#include "frame/opl_runtime.h"
#include "frame/procedure_table.h"

namespace trailmark {

inline constexpr uint32_t kUidDynamicLibrary = 0x10000079;
inline constexpr uint32_t kUidOplExtension = 0x1000005D;

// The host's view of a library's extension object.
class ExtensionBase {
 public:
  explicit ExtensionBase(OplRuntime& runtime) noexcept : runtime_(runtime) {}
  ExtensionBase(const ExtensionBase&) = delete;
  ExtensionBase& operator=(const ExtensionBase&) = delete;
  virtual ~ExtensionBase() = default;

  // Runs procedure `number`; the procedure pushes its own result. Leaves with `error::kProcedureNumber` for a
  // number outside the library's table.
  virtual void RunProcedure(int32_t number) = 0;
  // 1 when the version word's bits 8 to 15 are not above the library's version, else 0.
  virtual int32_t AcceptsVersion(int32_t version) = 0;

  OplRuntime& Runtime() noexcept { return runtime_; }

  int16_t PopWord() { return runtime_.PopWord(); }
  int32_t PopLong() { return runtime_.PopLong(); }
  double PopFloat() { return runtime_.PopFloat(); }
  std::string_view PopText() { return runtime_.PopText(); }
  int16_t* PopWordRef() { return runtime_.PopWordRef(); }
  std::byte* PopLongRef() { return runtime_.PopLongRef(); }
  std::byte* PopFloatRef() { return runtime_.PopFloatRef(); }
  void PushWord(int16_t value) { runtime_.PushWord(value); }
  void PushLong(int32_t value) { runtime_.PushLong(value); }
  void PushFloat(double value) { runtime_.PushFloat(value); }
  void PushText(std::string_view value) { runtime_.PushText(value); }
  std::byte* MapAddress(int32_t address, int32_t count) { return runtime_.MapAddress(address, count); }

  // Byte copies, so that no variable is ever read or written through a misaligned pointer. An OPL long is 4
  // bytes, a float an IEEE 754 double of 8.
  static_assert(sizeof(int32_t) == 4 && sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);
  static void StoreLong(std::byte* variable, int32_t value) noexcept { std::memcpy(variable, &value, 4); }
  static void StoreFloat(std::byte* variable, double value) noexcept { std::memcpy(variable, &value, 8); }
  static int32_t LoadLong(const std::byte* variable) noexcept {
    int32_t value;
    std::memcpy(&value, variable, 4);
    return value;
  }
  static double LoadFloat(const std::byte* variable) noexcept {
    double value;
    std::memcpy(&value, variable, 8);
    return value;
  }

 private:
  OplRuntime& runtime_;
};

// Stores an OPL string (a length byte, then at most `capacity` characters, no terminator) into memory that
// was mapped for capacity + 1 bytes. Longer texts are cut to the capacity, which is at most 255.
inline void StoreOplString(std::byte* target, std::string_view text, int capacity) noexcept {
  const std::size_t limit = capacity < 0 ? 0 : capacity > 255 ? 255 : static_cast<std::size_t>(capacity);
  const std::size_t length = text.size() < limit ? text.size() : limit;
  target[0] = static_cast<std::byte>(length);
  if (length != 0) std::memcpy(target + 1, text.data(), length);
}

// Writes an OPL string at OPL address `address`. The whole capacity + 1 bytes are mapped first, so a variable
// declared smaller is refused with -6 instead of being overrun.
inline void WriteOplString(ExtensionBase& base, int32_t address, std::string_view text, int capacity) {
  StoreOplString(base.MapAddress(address, capacity + 1), text, capacity);
}

// The library's per-thread object slot. The host may destroy an object on another thread than the one that
// made it (a session handed to a worker and ended there), so the slot of the thread that made it cannot be
// emptied by the destructor: every object the library made is numbered, the numbers of the live ones are
// kept, and a slot whose number is no longer live is empty. A thread's slot is never written by another
// thread, and a freed object, or a new one at the same address, is never handed out through a stale slot.
template <class Object>
class ThreadSlot {
 public:
  // The calling thread's object, or null.
  static Object* Get() {
    const Held& held = held_;
    if (held.object == nullptr) return nullptr;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(live_.begin(), live_.end(), held.serial) != live_.end()) return held.object;
    held_ = Held{};
    return nullptr;
  }

  // Makes `object` the calling thread's; the number to give back to `Forget`. Leaves with -4 when the list
  // of live objects cannot grow.
  static uint64_t Put(Object* object) {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      live_.push_back(++lastSerial_);
    } catch (const std::bad_alloc&) {
      LeaveWith(error::kNoMemory);
    }
    held_ = Held{object, lastSerial_};
    return lastSerial_;
  }

  // The object numbered `serial` is gone, on whichever thread it is destroyed.
  static void Forget(uint64_t serial) noexcept {
    if (serial == 0) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::erase(live_, serial);
    }
    if (held_.serial == serial) held_ = Held{};
  }

 private:
  struct Held {
    Object* object = nullptr;
    uint64_t serial = 0;
  };
  // Trivially destructible, so a thread's end runs no code of the library.
  static inline thread_local Held held_;
  static inline std::mutex mutex_;
  static inline std::vector<uint64_t> live_;  // one entry for each thread that uses the library
  static inline uint64_t lastSerial_ = 0;
};

// The extension object of one library on one thread. `Library` holds the library's state and handlers; it is
// constructed from the base part (to reach the runtime) and provides:
//   static constexpr uint16_t kVersion;                  the version word
//   static constexpr std::string_view kName;             the name its declaration file gives it
//   static const ProcedureTable<Library, N> kProcedures; the procedure table
//   void ConstructSecondPhase();                         optional second construction phase
template <class Library>
class ExtensionObject final : public ExtensionBase {
 public:
  explicit ExtensionObject(OplRuntime& runtime)
      : ExtensionBase(runtime), library_(static_cast<ExtensionBase&>(*this)) {}

  ~ExtensionObject() override {
    // The slot is emptied first, so a later NewExtension on the thread that made the object builds a new one.
    ThreadSlot<ExtensionObject>::Forget(serial_);
  }

  // Only leaves cross into the host: a failed allocation becomes the out-of-memory leave, any other standard
  // exception (a std::length_error, a std::system_error, ...) the general-error leave.
  void RunProcedure(int32_t number) override {
    try {
      Library::kProcedures.Run(library_, number);
    } catch (const Leave&) {
      throw;
    } catch (const std::bad_alloc&) {
      LeaveWith(error::kNoMemory);
    } catch (const std::exception&) {
      LeaveWith(error::kGeneral);
    }
  }

  int32_t AcceptsVersion(int32_t version) override {
    return (version & 0xFF00) <= static_cast<int32_t>(Library::kVersion) ? 1 : 0;
  }

  Library& State() noexcept { return library_; }

  // NewExtension: the thread's object, created on first use.
  static ExtensionBase* ForThisThread(OplRuntime& runtime) {
    if (ExtensionObject* existing = ThreadSlot<ExtensionObject>::Get()) return existing;
    std::unique_ptr<ExtensionObject> object;
    try {
      object = std::make_unique<ExtensionObject>(runtime);
      if constexpr (requires(Library & l) { l.ConstructSecondPhase(); })
        object->library_.ConstructSecondPhase();
    } catch (const Leave&) {
      throw;
    } catch (const std::bad_alloc&) {
      LeaveWith(error::kNoMemory);
    } catch (const std::exception&) {
      LeaveWith(error::kGeneral);
    }
    object->serial_ = ThreadSlot<ExtensionObject>::Put(object.get());
    return object.release();  // ownership passes to the host, which deletes it through the virtual destructor
  }

 private:
  Library library_;
  uint64_t serial_ = 0;  // in the slot's list of live objects; 0 until the object is stored
};

}  // namespace trailmark

// Defines the library's two exports. Use once, in the source file that only the .opx contains.
// Also records the three UIDs (dynamic library, OPL extension library, the library's own) in the ".opx_uids"
// section, where the host's loader checks them without running any code of the library.
#define TRAILMARK_DEFINE_EXTENSION(Library)                                                   \
  __attribute__((section(".opx_uids"), used)) static const uint32_t trailmark_opx_uids[3] = { \
      trailmark::kUidDynamicLibrary, trailmark::kUidOplExtension, Library::kUid};             \
  extern "C" __attribute__((visibility("default"))) trailmark::ExtensionBase* NewExtension(   \
      trailmark::OplRuntime& runtime) {                                                       \
    return trailmark::ExtensionObject<Library>::ForThisThread(runtime);                       \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) uint16_t ExtensionVersion() {             \
    return Library::kVersion;                                                                 \
  }
