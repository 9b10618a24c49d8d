// OziExplorer waypoint (.wpt), route (.rte) and track (.plt) files, as the simulator loads and saves them,
// and the plain path file of the motion script. Loading throws std::runtime_error naming the file and line at
// fault.
#pragma once

#include <string>
#include <vector>

#include "tools/gpssim/receiver_data.h"

namespace trailmark::gpssim {

std::vector<Waypoint> LoadWaypointFile(const std::string& path);
std::vector<Route> LoadRouteFile(const std::string& path);
TrackLog LoadTrackFile(const std::string& path);
// A path: an OziExplorer track file, or lines "latitude,longitude[,altitude metres]" ('#' starts a comment).
std::vector<TrackPoint> LoadPathFile(const std::string& path);

// Each writes the whole file anew through the platform's safe writer (a temporary file beside it, flushed and
// renamed into place, permissions and symbolic links kept); false, and the reason in `why` when given, when
// that fails (the previous file is then untouched). The fields a record kept from its file are written back;
// a time of 0 is written as a blank date.
bool SaveWaypointFile(const std::string& path, const std::vector<Waypoint>& waypoints,
                      std::string* why = nullptr);
bool SaveRouteFile(const std::string& path, const std::vector<Route>& routes, std::string* why = nullptr);
bool SaveTrackFile(const std::string& path, const TrackLog& track, std::string* why = nullptr);

}  // namespace trailmark::gpssim
