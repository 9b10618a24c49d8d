// Loading and saving the waypoint list and the track as OziExplorer files (formats in ozi_format.h).
//
// A load replaces the list whole or not at all. When the file's content is refused (a wrong header, a line
// that does not parse, a name that comes twice) the list is emptied; when the file cannot be read to its end
// (it cannot be opened, a line cannot be read, memory runs out) the list, its cursor and its changed flag
// stay exactly as they were. The new list is read beside the old one and takes its place only at the end.
//
// Every operation takes an optional `why`: when it gives false or leaves, `why` receives the reason in words
// (the line that stopped the read, the failure of the file system), for the host's diagnostics.
#pragma once

#include <string>
#include <string_view>

#include "graph/text_file.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"
#include "platform/storage/files.h"

namespace trailmark::graph {

// Replaces the list with the file's waypoints: true when every line was accepted, and the changed flag is
// cleared and the cursor has no current waypoint. False when the file cannot be opened or read (the list
// untouched) or its content is refused (the list emptied, the changed flag cleared). Leaves with -4 when
// memory runs out (the list untouched).
bool LoadWaypoints(FileSession& files, std::string_view file, WaypointList& waypoints,
                   std::string* why = nullptr);
// Writes the whole list: true, and the changed flag cleared. False when the file cannot be created or its
// header or its end cannot be written; a failed write of a waypoint line leaves with the write's code. The
// previous file is replaced only when everything was written.
bool SaveWaypoints(FileSession& files, std::string_view file, WaypointList& waypoints,
                   std::string* why = nullptr);

// The same for the track.
bool LoadTrack(FileSession& files, std::string_view file, TrackList& track, std::string* why = nullptr);
bool SaveTrack(FileSession& files, std::string_view file, TrackList& track, std::string* why = nullptr);

// The loads from the lines of a file that is open (the header first), with the same rules.
bool LoadWaypointLines(LineSource& lines, WaypointList& waypoints, std::string* why = nullptr);
bool LoadTrackLines(LineSource& lines, TrackList& track, std::string* why = nullptr);

}  // namespace trailmark::graph
