// Loading and saving the waypoint list and the track as OziExplorer files (formats in ozi_format.h).
#pragma once

#include <string_view>

#include "graph/track_list.h"
#include "graph/waypoint_list.h"
#include "platform/files.h"

namespace trailmark::graph {

// Replaces the list with the file's waypoints: true when every line was accepted. False when the file cannot
// be opened (the list is untouched), or its header is wrong, a line does not parse or a name comes twice
// (the list is then empty). Either way the changed flag is cleared and the cursor has no current waypoint.
bool LoadWaypoints(platform::FileServer& files, std::string_view file, WaypointList& waypoints);
// Writes the whole list: true, and the changed flag cleared. False when the file cannot be created or its
// header or its end cannot be written; a failed write of a waypoint line leaves with the write's code. The
// previous file is replaced only when everything was written.
bool SaveWaypoints(platform::FileServer& files, std::string_view file, WaypointList& waypoints);

// The same for the track.
bool LoadTrack(platform::FileServer& files, std::string_view file, TrackList& track);
bool SaveTrack(platform::FileServer& files, std::string_view file, TrackList& track);

}  // namespace trailmark::graph
