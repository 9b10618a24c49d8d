// The procedures that reach beyond the information records: the shell's settings file and the system store,
// the file server, the application architecture's file-name operation, and the world and remote link
// services. Every store, stream and session lives for one call and is closed on every path.
#include <optional>
#include <string>
#include <string_view>

#include "frame/leave.h"
#include "machstat/machstat_library.h"
#include "platform/storage/file_attributes.h"
#include "platform/storage/files.h"
#include "platform/storage/rich_text.h"
#include "platform/storage/settings_files.h"
#include "platform/storage/store.h"
#include "platform/system/remote_link.h"
#include "platform/system/volume_names.h"
#include "platform/system/world.h"

namespace trailmark::machstat {
namespace {

constexpr std::size_t kTextBuffer = 255;
// The remote link's rate code for 115200 bits per second, its connection mode and switch-on option.
constexpr int32_t kLinkRate115200 = 18;
constexpr int32_t kLinkConnectMode = 1;
constexpr int32_t kLinkSwitchOnOption = 0;

struct ShellSettings {
  int32_t flags = 0;
  std::string first;
  std::string second;
};

// Reads the flags word, and the two texts when asked, from the shell's settings file on the GUI environment's
// drive C: 0, or the code the procedure leaves with. The settings are under the newer stream's UID or, when
// that holds nothing, the older one's; neither: -5.
int32_t ReadShellSettings(const FileSession& files, bool withTexts, ShellSettings& settings) {
  namespace shell = platform::shell_settings;
  std::filesystem::path path;
  if (const int32_t code = files.Resolve(shell::kFileName, path); code != error::kNone) return code;
  platform::DictionaryStore store;
  if (const int32_t code = platform::DictionaryStore::OpenFile(path, shell::kStoreUid, store);
      code != error::kNone) {
    return code;
  }
  platform::StoreStream stream = store.OpenRead(shell::kStreamUid);
  int32_t result = stream.ReadInt32(settings.flags);
  if (result == error::kEof) {
    stream = store.OpenRead(shell::kOlderStreamUid);
    result = stream.ReadInt32(settings.flags);
    if (result == error::kEof) return error::kNotSupported;
  }
  if (result != error::kNone) settings.flags = 0;  // any other failure of the flags counts as no flags
  if (!withTexts) return error::kNone;
  if (const int32_t code = stream.ReadText(kTextBuffer, settings.first); code != error::kNone) return code;
  return stream.ReadText(kTextBuffer, settings.second);
}

}  // namespace

void MachstatLibrary::SysShellBits(int32_t number) {
  ShellSettings settings;
  LeaveIfError(ReadShellSettings(base_.Runtime().Gui().FileSession(), false, settings));
  const int32_t bit = number == 1 ? 0x20 : 0x10;
  base_.PushLong((settings.flags & bit) != 0 ? 1 : 0);
}

void MachstatLibrary::SysShellTexts(int32_t number) {
  ShellSettings settings;
  LeaveIfError(ReadShellSettings(base_.Runtime().Gui().FileSession(), true, settings));
  base_.PushText(number == 14 ? settings.second : settings.first);
}

void MachstatLibrary::SysStoredText() {
  namespace system = platform::system_store;
  platform::RichText text;
  std::optional<platform::DictionaryStore> store;
  LeaveIfError(platform::OpenSystemStore(base_.Runtime().Gui().FileSession(), store));
  if (store && store->Contains(system::kTextStreamUid)) {
    platform::DictionaryStore embedded;
    LeaveIfError(store->OpenEmbedded(system::kTextStreamUid, embedded));
    LeaveIfError(platform::RichText::Restore(embedded.OpenRead(embedded.RootUid()), text));
  }
  std::string characters = text.Extract(0, kTextBuffer);
  // A text shorter than the buffer ends with its paragraph delimiter, as the rich text's last paragraph does.
  if (characters.size() < kTextBuffer) characters.push_back(platform::RichText::kParagraphDelimiter);
  base_.PushText(characters);
}

void MachstatLibrary::SysHomeLocation() {
  platform::WorldSession world;
  LeaveIfError(world.Connect());
  int32_t id = 0;
  LeaveIfError(world.HomeLocationId(id));
  platform::LocationRecord location;
  LeaveIfError(world.Location(id, location));
  world.Close();
  base_.PushText(location.texts[0]);
}

void MachstatLibrary::SysIsDirectory() {
  const std::string_view name = base_.PopText();
  uint32_t attributes = 0;
  LeaveIfError(platform::ReadAttributes(base_.Runtime().Gui().FileSession(), name, attributes));
  base_.PushLong((attributes & platform::file_attribute::kDirectory) != 0 ? 1 : 0);
}

void MachstatLibrary::SysVolumeName() {
  const int32_t drive = base_.PopLong();
  if (drive < 0 || drive > 25) LeaveWith(error::kBadArgument);
  // A drive without a volume gives an empty name.
  base_.PushText(platform::VolumeName(base_.Runtime().RuntimeFileServer(), drive));
}

void MachstatLibrary::SysApparcFileName() {
  std::string name(base_.PopText());
  // The buffer holds 256 characters on the handheld; an OPL text holds 255.
  LeaveIfError(platform::MakeUniqueFileName(base_.Runtime().Gui().FileSession(), name, kTextBuffer));
  base_.PushText(name);
}

void MachstatLibrary::SysPathVisible() {
  platform::ParsedName parsed(base_.PopText());
  const FileSession& files = base_.Runtime().Gui().FileSession();
  // The directories of the path from the innermost up to the root; the last name itself is not looked at.
  while (!parsed.IsRoot()) {
    uint32_t attributes = 0;
    LeaveIfError(platform::ReadAttributes(files, parsed.DriveAndPath(), attributes));
    if ((attributes & (platform::file_attribute::kHidden | platform::file_attribute::kSystem)) != 0) {
      base_.PushLong(0);
      return;
    }
    parsed.PopDirectory();
  }
  base_.PushLong(1);
}

void MachstatLibrary::SysRemoteLinkState() {
  platform::RemoteLinkSession link;
  LeaveIfError(link.Connect(kLinkConnectMode));
  platform::RemoteLinkSession::State state;
  LeaveIfError(link.ReadState(state));
  link.Close();
  base_.PushLong(state.first);
}

void MachstatLibrary::SysRemoteLinkOff() {
  platform::RemoteLinkSession link;
  LeaveIfError(link.Connect(kLinkConnectMode));
  LeaveIfError(link.SwitchOff());
  link.Close();
  base_.PushFloat(0.0);
}

void MachstatLibrary::SysRemoteLinkOn() {
  platform::RemoteLinkSession link;
  LeaveIfError(link.Connect(kLinkConnectMode));
  LeaveIfError(link.SwitchOn(kLinkRate115200, "", "", kLinkSwitchOnOption));
  link.Close();
  base_.PushFloat(0.0);
}

}  // namespace trailmark::machstat
