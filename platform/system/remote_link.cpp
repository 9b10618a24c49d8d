/*
 * Keeps one link state and one session count for the whole process in a LinkServer, and guards
 * both with its mutex. Each RemoteLinkSession holds only its own connected flag, which Connect
 * sets and Close clears; reading or switching requires it. A state switched through one session is
 * therefore seen by the others and outlives the session that set it.
 */
#include "platform/system/remote_link.h"

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

struct LinkServer {
  std::mutex mutex;
  RemoteLinkSession::State state;
  int32_t sessions = 0;
};

LinkServer& Server() {
  static LinkServer server;
  return server;
}

}  // namespace

int32_t RemoteLinkSession::Connect(int32_t /*mode*/) {
  if (connected_) return error::kInUse;
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  ++server.sessions;
  connected_ = true;
  return error::kNone;
}

int32_t RemoteLinkSession::ReadState(State& state) const {
  if (!connected_) return error::kBadHandle;
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  state = server.state;
  return error::kNone;
}

int32_t RemoteLinkSession::SwitchOff() {
  if (!connected_) return error::kBadHandle;
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  server.state = State{};
  return error::kNone;
}

int32_t RemoteLinkSession::SwitchOn(int32_t rateCode, std::string_view first, std::string_view second,
                                    int32_t /*option*/) {
  if (!connected_) return error::kBadHandle;
  // The arguments are checked before the lock is taken, so a refused call leaves the shared state
  // unchanged.
  if (rateCode < 0 || rateCode >= kRateCodes || first.size() > 255 || second.size() > 255)
    return error::kArgument;
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  server.state = State{1, rateCode};
  return error::kNone;
}

void RemoteLinkSession::Close() {
  // Makes a second Close harmless: the destructor calls it again after an explicit one, and the
  // count must drop once per Connect.
  if (!connected_) return;
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  --server.sessions;
  connected_ = false;
}

int32_t RemoteLinkSession::OpenSessions() {
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  return server.sessions;
}

void RemoteLinkSession::Reset() {
  LinkServer& server = Server();
  std::lock_guard lock(server.mutex);
  // Resets the link state only; the session count stays, as connected sessions still have to take
  // themselves off it.
  server.state = State{};
}

}  // namespace trailmark::platform
