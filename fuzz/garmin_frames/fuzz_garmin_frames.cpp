// Garmin frame reception from arbitrary bytes: the receiver's side of the line is the fuzz input, served by a
// port that times out once it is used up. Every call must end with a record or a leave, never read past a
// buffer or loop for ever.
#include <cstddef>
#include <cstdint>

#include "gps/garmin_protocol.h"
#include "gps/garmin_records.h"
#include "tests/gps/scripted_port.h"

using trailmark::Leave;
using trailmark::gps::GarminPacket;
using trailmark::gps::GarminProtocol;
using trailmark::gps::GpsFix;
using trailmark::gps::GpsRouteHeader;
using trailmark::gps::GpsTrackPoint;
using trailmark::gps::GpsWaypoint;
using trailmark::gps::testing::ScriptedPort;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses what is asked of the link; the rest is what the receiver sends.
  const uint8_t mode = data[0];
  ScriptedPort port;
  port.Queue(ScriptedPort::Bytes(data + 1, data + size));
  port.ForceOpen();
  GarminProtocol garmin(port);
  try {
    switch (mode % 4) {
      case 0:
        for (;;) {
          GarminPacket packet;
          garmin.Link().ReceivePacket(packet);
        }
      case 1: {
        // The handshake, then a download of the type the mode byte chooses, read as an OPL program reads it,
        // then a PVT record.
        garmin.Open("COMM::0", 0);
        const int32_t type = 1 + mode / 4 % 3;
        int32_t count = 0;
        garmin.BeginDownload(type, count);
        for (int32_t i = 0; i < count && i < 64; ++i) {
          GpsWaypoint waypoint;
          GpsTrackPoint point;
          GpsRouteHeader header;
          if (type == 2) {
            if (!garmin.ReceiveTrackPoint(point)) break;
          } else if (type == 3 && i == 0) {
            garmin.ReceiveRouteHeader(header);
          } else {
            garmin.ReceiveWaypoint(waypoint);
          }
        }
        garmin.EndDownload(type);
        GpsFix fix;
        garmin.ReadPvt(fix);
        break;
      }
      case 2: {
        trailmark::gps::PvtD800 pvt;
        for (;;) {
          GarminPacket packet;
          garmin.Link().ReceiveExpected(packet, pvt.Id());
          pvt.ReadFrom(packet);
          GpsFix fix;
          pvt.PvtToFix(fix);
        }
      }
      default:
        garmin.Link().SendAcked(trailmark::gps::CommandPacket(49));
        break;
    }
  } catch (const Leave&) {
  }
  return 0;
}
