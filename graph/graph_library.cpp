/*
 * Carries out the numbered procedures an OPL program calls to keep waypoints and a track, draw
 * them on a map bitmap, and read or write their files. A procedure pops its arguments from base_
 * last to first, so the pops must mirror the signature above it, and ends with Done, PushFlag or
 * PushLong. SetView and the style procedures only store settings that later calls use; the view's
 * map key also decides which cached pixels count. Walks go rewind, next, then work on the current
 * point, with one cursor for each list. File procedures run through FileOperation, which reports
 * failures.
 */
#include "graph/graph_library.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "graph/map_definition.h"
#include "graph/ozi_files.h"
#include "graph/ozi_format.h"
#include "graph/text_file.h"
#include "platform/graphics/display.h"
#include "platform/storage/files.h"
#include "platform/system/thread_memory.h"

namespace trailmark::graph {

// Maps one byte more than the capacity, for the length byte that Write puts before the characters.
GraphLibrary::TextTarget::TextTarget(ExtensionBase& base, int32_t address, int capacity)
    : target_(base.MapAddress(address, capacity + 1)), capacity_(capacity) {}

// Writes an OPL string: a length byte, then the characters, cut to the capacity and without a
// terminator. "Home" becomes the byte 4 and four characters; what lay behind them stays. The
// capacity must not exceed 255, or the length would not fit its byte.
void GraphLibrary::TextTarget::Write(std::string_view text) const {
  const std::size_t length = text.size() < static_cast<std::size_t>(capacity_) ? text.size() : capacity_;
  target_[0] = static_cast<std::byte>(length);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (length != 0) std::memcpy(target_ + 1, text.data(), length);
}

// Starts with no target, no symbols and two empty lists. The changed flags are reset after the
// clearing, so the lists end up unchanged whatever Clear does to the flag.
void GraphLibrary::ConstructSecondPhase() {
  drawing_.ReleaseTarget();
  drawing_.FreeSymbols();
  waypoints_.Clear();
  waypoints_.SetChanged(false);
  track_.Clear();
  track_.SetChanged(false);
}

FileSession& GraphLibrary::Files() {
  return base_.Runtime().RuntimeFileServer();
}

// Builds one line such as: graph: MapLoadTrack "day.plt" (resolved path): reason. The path in
// brackets appears only when the name resolves to something other than what the program wrote.
void GraphLibrary::Diagnose(std::string_view procedure, std::string_view file, std::string_view why) {
  std::string text = "graph: ";
  text += procedure;
  text += " \"";
  text += file;
  text += '"';
  // A name that does not resolve shows none: the reason says why.
  if (std::filesystem::path path; Files().Resolve(file, path) == error::kNone && path.string() != file)
    text += " (" + path.string() + ")";
  text += ": ";
  text += why;
  base_.Runtime().Diagnostic(text);
}

// Runs a file operation and gives each of three failures one diagnostic: a false result, a leave
// and a lack of memory. The operation puts its reason into the string it is handed; on a leave
// without a reason, the text of the leave code stands in. Leaves and bad_alloc are thrown on, so
// the caller's PushFlag is not reached and the program gets an error instead of false.
template <class Operation>
bool GraphLibrary::FileOperation(std::string_view procedure, std::string_view file, Operation operation) {
  std::string why;
  bool done = false;
  try {
    done = operation(&why);
  } catch (const Leave& leave) {
    Diagnose(procedure, file, why.empty() ? FileFailureText(leave.Code()) : why);
    throw;
  } catch (const std::bad_alloc&) {
    // The message tells the user that nothing was changed, so an operation passed to FileOperation
    // has to build its result aside and replace the old data last.
    Diagnose(procedure, file, "out of memory (-4); nothing was changed");
    throw;
  }
  if (!done) Diagnose(procedure, file, why);
  return done;
}

// 1 MapSetTarget:(bitmapId%)
void GraphLibrary::SetTarget() {
  drawing_.SetTarget(platform::Bitmap::From(base_.Runtime().BitmapHandle(base_.PopWord())));
  Done();
}

// 2 MapReleaseTarget:
void GraphLibrary::ReleaseTarget() {
  drawing_.ReleaseTarget();
  Done();
}

// 3 MapCopyBitmap:(x&, y&, num&, den&, bitmapId%, left&, top&, right&, bottom&)
void GraphLibrary::CopyBitmap() {
  platform::Rect source;
  source.bottom = base_.PopLong();
  source.right = base_.PopLong();
  source.top = base_.PopLong();
  source.left = base_.PopLong();
  const int16_t id = base_.PopWord();
  const int32_t den = base_.PopLong();
  const int32_t num = base_.PopLong();
  const int32_t y = base_.PopLong();
  const int32_t x = base_.PopLong();
  // The bitmap is found first, so an id the program does not have is an error also without a target.
  const std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::From(base_.Runtime().BitmapHandle(id));
  drawing_.CopyBitmap({x, y}, num, den, *bitmap, source);
  Done();
}

// 4 MapLoadSymbol:(slot%, bitmapId%)
void GraphLibrary::LoadSymbol() {
  const int16_t id = base_.PopWord();
  const int32_t slot = base_.PopWord();
  OplRuntime& runtime = base_.Runtime();
  // The bitmap is found first: an id the program does not have is an error whatever the slot.
  const std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::From(runtime.BitmapHandle(id));
  // The program counts slots from 1 and the drawing from 0, so slot 1 becomes index 0. The
  // function passed along lets the drawing obtain bitmaps from the runtime, in the size and mode
  // it asks for.
  drawing_.LoadSymbol(slot - 1, bitmap, [&runtime](int32_t width, int32_t height, DisplayMode mode) {
    return platform::Bitmap::From(runtime.NewBitmap(width, height, mode));
  });
  Done();
}

// 5 MapFreeSymbols:
void GraphLibrary::FreeSymbols() {
  drawing_.FreeSymbols();
  Done();
}

// 6 MapSetView:(mapKey&, num&, den&, originX&, originY&)
void GraphLibrary::SetView() {
  // Nothing is redrawn or recalculated here. The next drawing, count, cursor step or pixel call
  // uses the new values, and with another map key it asks for the pixels stored under that key.
  view_.originY = base_.PopLong();
  view_.originX = base_.PopLong();
  view_.zoomDenominator = base_.PopLong();
  view_.zoomNumerator = base_.PopLong();
  view_.mapKey = base_.PopLong();
  Done();
}

// 7 MapWaypointStyle:(fontSize%, bold%, symbolMode%, labelOverride%, labelMode%, textRed%, textGreen%,
// textBlue%, boxRed%, boxGreen%, boxBlue%)
void GraphLibrary::SetWaypointStyle() {
  // The style is gathered in a local and assigned after the last pop, so the style in use changes
  // as a whole.
  WaypointStyle style;
  style.box.blue = base_.PopWord();
  style.box.green = base_.PopWord();
  style.box.red = base_.PopWord();
  style.text.blue = base_.PopWord();
  style.text.green = base_.PopWord();
  style.text.red = base_.PopWord();
  style.overrideLabelMode = base_.PopWord();
  // Any value but 0 counts as true and is stored as 1, since OPL's own true is -1.
  style.labelOverride = base_.PopWord() != 0 ? 1 : 0;
  style.symbolMode = base_.PopWord();
  style.bold = base_.PopWord() != 0 ? 1 : 0;
  style.fontSize = base_.PopWord();
  waypointStyle_ = style;
  Done();
}

// 8 MapAddWaypoint%:(name$, comment$, lat, lon, symbol%, labelMode%)
void GraphLibrary::AddWaypoint() {
  Waypoint waypoint;
  waypoint.labelMode = base_.PopWord();
  waypoint.symbol = base_.PopWord();
  waypoint.longitude = base_.PopFloat();
  waypoint.latitude = base_.PopFloat();
  // Cut as the file reader cuts them, and without the spaces a file cannot keep around them.
  waypoint.comment.Assign(ozi::StoredText(base_.PopText(), Waypoint::kCommentLength));
  waypoint.name.Assign(ozi::StoredText(base_.PopText(), Waypoint::kNameLength));
  // Add can refuse the waypoint. The list then does not count as changed, and the program gets
  // false.
  const bool added = waypoints_.Add(waypoint);
  if (added) waypoints_.SetChanged(true);
  PushFlag(added);
}

// 9 MapDeleteWaypoint%:(name$)
void GraphLibrary::DeleteWaypoint() {
  const bool found = waypoints_.Delete(base_.PopText());
  // An unknown name leaves the changed flag as it was, so MapWaypointsChanged% reports real
  // deletions only.
  if (found) waypoints_.SetChanged(true);
  PushFlag(found);
}

// 10 MapClearWaypoints:
void GraphLibrary::ClearWaypoints() {
  waypoints_.Clear();
  // The emptied list counts as unchanged, so edits not yet saved vanish without a trace in
  // MapWaypointsChanged%. A program that wants to ask its user has to do so before this call.
  waypoints_.SetChanged(false);
  Done();
}

// 11 MapFindWaypoint%:(name$, commentAddr&, BYREF lat, BYREF lon, BYREF symbol%, BYREF labelMode%)
void GraphLibrary::FindWaypoint() {
  int16_t* labelMode = base_.PopWordRef();
  int16_t* symbol = base_.PopWordRef();
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  const TextTarget comment(base_, base_.PopLong(), kCommentCapacity);
  const Waypoint* found = waypoints_.Find(base_.PopText());
  // For an unknown name the program's variables and the comment buffer keep their old contents;
  // the flag is the only sign that they are not a result.
  if (found != nullptr) {
    comment.Write(found->comment.View());
    ExtensionBase::StoreFloat(latitude, found->latitude);
    ExtensionBase::StoreFloat(longitude, found->longitude);
    *symbol = static_cast<int16_t>(found->symbol);
    *labelMode = static_cast<int16_t>(found->labelMode);
  }
  PushFlag(found != nullptr);
}

// 12 MapFindWaypointPos%:(name$, BYREF lat, BYREF lon)
void GraphLibrary::FindWaypointPos() {
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  const Waypoint* found = waypoints_.Find(base_.PopText());
  if (found != nullptr) {
    ExtensionBase::StoreFloat(latitude, found->latitude);
    ExtensionBase::StoreFloat(longitude, found->longitude);
  }
  PushFlag(found != nullptr);
}

// Counts by walking the list with its own cursor, from a rewind to the end. A walk the program had
// under way is lost, and it must rewind before it steps again. The filters for points on or off
// the map are judged by the map key of the current view.
template <class List>
void GraphLibrary::CountPoints(List& list) {
  list.Rewind(base_.PopWord());
  int32_t count = 0;
  while (list.Next(view_.mapKey)) ++count;
  base_.PushLong(count);
}

// Puts the cursor before the first point: a Next call has to follow before there is a point to
// work on. The filter is handed on unchecked, as a number outside cursor_filter lets every point
// pass.
template <class List>
void GraphLibrary::RewindPoints(List& list) {
  list.Rewind(base_.PopWord());
  Done();
}

// Stores where the current point lies on the map of the current view, and marks the list as
// changed. Both coordinates are popped before the test for a current point, so the arguments are
// used up also when there is none; the call then does nothing.
template <class List>
void GraphLibrary::StorePixel(List& list) {
  const int32_t y = base_.PopLong();
  const int32_t x = base_.PopLong();
  if (auto* current = list.Current()) {
    current->cache.Store(view_.mapKey, x, y);
    list.SetChanged(true);
  }
  Done();
}

// 13 MapCountWaypoints&:(filter%)
void GraphLibrary::CountWaypoints() {
  CountPoints(waypoints_);
}

// 14 MapNearestWaypoint%:(x&, y&, nameAddr&, BYREF distance&)
void GraphLibrary::NearestWaypoint() {
  // Searches the whole list, without the cursor, so a walk in progress keeps its place. Distance
  // is the sum of the horizontal and vertical pixel differences, not the straight line: from (10,
  // 10) to (13, 6) it is 3 + 4 = 7.
  std::byte* distance = base_.PopLongRef();
  const TextTarget name(base_, base_.PopLong(), kNameCapacity);
  const int64_t y = base_.PopLong();
  const int64_t x = base_.PopLong();
  // 64-bit sums, so that pixels far apart cannot wrap round to a small distance.
  int64_t best = INT32_MAX;
  // The search starts from INT32_MAX and accepts only smaller distances, so the result fits the
  // program's long variable. A waypoint at that distance or beyond is not found.
  const Waypoint* nearest = nullptr;
  for (Waypoint& waypoint : waypoints_) {
    int32_t px = 0;
    int32_t py = 0;
    // A waypoint without a pixel for the current map key cannot be compared and is passed over. If
    // that holds for all of them, the answer is false and the variables stay as they were.
    if (!waypoint.cache.Lookup(view_.mapKey, px, py)) continue;
    const int64_t d = std::llabs(px - x) + std::llabs(py - y);
    // Of several waypoints at the same distance, the first in the list wins.
    if (d < best) {
      best = d;
      nearest = &waypoint;
    }
  }
  if (nearest != nullptr) {
    name.Write(nearest->name.View());
    ExtensionBase::StoreLong(distance, static_cast<int32_t>(best));
  }
  PushFlag(nearest != nullptr);
}

// 15 MapDrawWaypoint:(name$)
void GraphLibrary::DrawWaypoint() {
  // An unknown name draws nothing and is no error; the program is not told.
  if (Waypoint* waypoint = waypoints_.Find(base_.PopText())) {
    drawing_.DrawWaypoint(*waypoint, view_, waypointStyle_);
  }
  Done();
}

// 16 MapDrawWaypoints:
void GraphLibrary::DrawWaypoints() {
  drawing_.DrawWaypoints(waypoints_, view_, waypointStyle_);
  Done();
}

// 17 MapLoadWaypoints%:(file$)
void GraphLibrary::LoadWaypoints() {
  // The name is copied into a string of its own because the diagnostic needs it again after the
  // operation has run.
  const std::string file(base_.PopText());
  PushFlag(FileOperation("MapLoadWaypoints", file, [&](std::string* why) {
    // The graph:: prefix is needed: without it the name would mean this member function, which
    // hides the function of the namespace. The same goes for the other file procedures.
    return graph::LoadWaypoints(Files(), file, waypoints_, why);
  }));
}

// 18 MapSaveWaypoints%:(file$)
void GraphLibrary::SaveWaypoints() {
  const std::string file(base_.PopText());
  PushFlag(FileOperation("MapSaveWaypoints", file, [&](std::string* why) {
    return graph::SaveWaypoints(Files(), file, waypoints_, why);
  }));
}

// 19 MapWaypointsChanged%:
void GraphLibrary::WaypointsChanged() {
  PushFlag(waypoints_.Changed());
}

// 20 MapRewindWaypoints:(filter%)
void GraphLibrary::RewindWaypoints() {
  RewindPoints(waypoints_);
}

// 21 MapNextWaypoint%:(BYREF lat, BYREF lon)
void GraphLibrary::NextWaypoint() {
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  // The MapNextWaypoint procedures share one cursor, and each call moves it on. Calling two of
  // them in turn therefore gives data of different waypoints. At the end the flag is false and the
  // variables keep the last point's values.
  const bool moved = waypoints_.Next(view_.mapKey);
  if (moved) {
    ExtensionBase::StoreFloat(latitude, waypoints_.Current()->latitude);
    ExtensionBase::StoreFloat(longitude, waypoints_.Current()->longitude);
  }
  PushFlag(moved);
}

// 22 MapNextWaypointPixel%:(BYREF x&, BYREF y&)
void GraphLibrary::NextWaypointPixel() {
  std::byte* yOut = base_.PopLongRef();
  std::byte* xOut = base_.PopLongRef();
  const bool moved = waypoints_.Next(view_.mapKey);
  if (moved) {
    int32_t x = 0;
    int32_t y = 0;
    // After a rewind with filter 1 the points reached have a pixel on the current map. With
    // another filter one may have none, so programs that want pixels should rewind with 1.
    waypoints_.Current()->cache.Lookup(view_.mapKey, x, y);
    ExtensionBase::StoreLong(xOut, x);
    ExtensionBase::StoreLong(yOut, y);
  }
  PushFlag(moved);
}

// 23 MapNextWaypointName%:(nameAddr&)
void GraphLibrary::NextWaypointName() {
  const TextTarget name(base_, base_.PopLong(), kNameCapacity);
  const bool moved = waypoints_.Next(view_.mapKey);
  if (moved) name.Write(waypoints_.Current()->name.View());
  PushFlag(moved);
}

// 24 MapNextWaypointFull%:(nameAddr&, commentAddr&, BYREF lat, BYREF lon, BYREF symbol%, BYREF labelMode%)
void GraphLibrary::NextWaypointFull() {
  int16_t* labelMode = base_.PopWordRef();
  int16_t* symbol = base_.PopWordRef();
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  const TextTarget comment(base_, base_.PopLong(), kCommentCapacity);
  const TextTarget name(base_, base_.PopLong(), kNameCapacity);
  const bool moved = waypoints_.Next(view_.mapKey);
  if (moved) {
    const Waypoint& current = *waypoints_.Current();
    name.Write(current.name.View());
    comment.Write(current.comment.View());
    ExtensionBase::StoreFloat(latitude, current.latitude);
    ExtensionBase::StoreFloat(longitude, current.longitude);
    *symbol = static_cast<int16_t>(current.symbol);
    *labelMode = static_cast<int16_t>(current.labelMode);
  }
  PushFlag(moved);
}

// 25 MapSetWaypointPixel:(x&, y&)
void GraphLibrary::SetWaypointPixel() {
  StorePixel(waypoints_);
}

// 26 MapSelectWaypoint:(mode%)
void GraphLibrary::SelectWaypoint() {
  const int16_t mode = base_.PopWord();
  if (Waypoint* current = waypoints_.Current()) {
    // Mode 2 turns the selection over, 0 clears it and any other value, OPL's true of -1 included,
    // sets it. The selection feeds filters 3 and 4 and does not mark the list as changed.
    current->selected = mode == 2 ? !current->selected : mode != 0;
  }
  Done();
}

// 27 MapTrackStyle:(fontSize%, bold%, labelMode%, labelFormat%, textRed%, textGreen%, textBlue%, boxRed%,
// boxGreen%, boxBlue%)
void GraphLibrary::SetTrackStyle() {
  // Gathered aside and assigned whole, as in SetWaypointStyle. The label format is popped before
  // the label mode because it comes after it in the signature.
  TrackStyle style;
  style.box.blue = base_.PopWord();
  style.box.green = base_.PopWord();
  style.box.red = base_.PopWord();
  style.text.blue = base_.PopWord();
  style.text.green = base_.PopWord();
  style.text.red = base_.PopWord();
  style.labelFormat = base_.PopWord();
  style.labelMode = base_.PopWord();
  style.bold = base_.PopWord() != 0 ? 1 : 0;
  style.fontSize = base_.PopWord();
  trackStyle_ = style;
  Done();
}

// 28 MapAddTrackPoint%:(lat, lon, time&, newSegment%)
void GraphLibrary::AddTrackPoint() {
  TrackPoint point;
  // Kept as 1 or 0 whatever true value the program uses; MapNextTrackPointFull% turns it back into
  // OPL's -1 or 0.
  point.newSegment = base_.PopWord() != 0 ? 1 : 0;
  point.time = base_.PopLong();
  point.longitude = base_.PopFloat();
  point.latitude = base_.PopFloat();
  track_.Append(point);
  track_.SetChanged(true);
  // No point is refused here, so the answer is true whenever the procedure returns.
  PushFlag(true);
}

// 29 MapClearTrack:
void GraphLibrary::ClearTrack() {
  track_.Clear();
  track_.SetChanged(false);
  Done();
}

// 30 MapDrawTrack:
void GraphLibrary::DrawTrack() {
  // The last label is a member, so what it holds lasts from one drawing of the track to the next.
  drawing_.DrawTrack(track_, view_, trackStyle_, lastTrackLabel_);
  Done();
}

// 31 MapCountTrackPoints&:(filter%)
void GraphLibrary::CountTrackPoints() {
  CountPoints(track_);
}

// 32 MapRewindTrack:(filter%)
void GraphLibrary::RewindTrack() {
  RewindPoints(track_);
}

// 33 MapNextTrackPoint%:(BYREF lat, BYREF lon)
void GraphLibrary::NextTrackPoint() {
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  const bool moved = track_.Next(view_.mapKey);
  if (moved) {
    ExtensionBase::StoreFloat(latitude, track_.Current()->latitude);
    ExtensionBase::StoreFloat(longitude, track_.Current()->longitude);
  }
  PushFlag(moved);
}

// 34 MapNextTrackPointFull%:(BYREF lat, BYREF lon, BYREF time&, BYREF newSegment%)
void GraphLibrary::NextTrackPointFull() {
  int16_t* newSegment = base_.PopWordRef();
  std::byte* time = base_.PopLongRef();
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  // Moves the same cursor as MapNextTrackPoint%, so a walk should use one of the two for each
  // point.
  const bool moved = track_.Next(view_.mapKey);
  if (moved) {
    const TrackPoint& current = *track_.Current();
    ExtensionBase::StoreFloat(latitude, current.latitude);
    ExtensionBase::StoreFloat(longitude, current.longitude);
    ExtensionBase::StoreLong(time, current.time);
    *newSegment = current.newSegment != 0 ? -1 : 0;
  }
  PushFlag(moved);
}

// 35 MapSetTrackPointPixel:(x&, y&)
void GraphLibrary::SetTrackPointPixel() {
  StorePixel(track_);
}

// 36 MapSetTrackPointValue:(value)
void GraphLibrary::SetTrackPointValue() {
  const double value = base_.PopFloat();
  // Without a current point the value is dropped and the track does not count as changed.
  if (TrackPoint* current = track_.Current()) {
    current->labelValue = value;
    track_.SetChanged(true);
  }
  Done();
}

// 37 MapLoadTrack%:(file$)
void GraphLibrary::LoadTrack() {
  const std::string file(base_.PopText());
  PushFlag(FileOperation("MapLoadTrack", file,
                         [&](std::string* why) { return graph::LoadTrack(Files(), file, track_, why); }));
}

// 38 MapSaveTrack%:(file$)
void GraphLibrary::SaveTrack() {
  const std::string file(base_.PopText());
  PushFlag(FileOperation("MapSaveTrack", file,
                         [&](std::string* why) { return graph::SaveTrack(Files(), file, track_, why); }));
}

// 39 MapTrackChanged%:
void GraphLibrary::TrackChanged() {
  PushFlag(track_.Changed());
}

// 40 MapReadDefinition%:(file$, nameAddr&, pathAddr&, BYREF width&, BYREF height&, BYREF tileWidth&,
// BYREF tileHeight&, BYREF calib1%, BYREF calib2%, BYREF count%, datumAddr&, gridAddr&, conicAddr&, xsAddr&,
// ysAddr&, firstsAddr&, secondsAddr&)
void GraphLibrary::ReadDefinition() {
  // The array addresses are kept as plain numbers for now: how many bytes to map depends on the
  // point count, known only once the file is read. The text buffers have fixed capacities and are
  // mapped at once.
  const int32_t secondsAddress = base_.PopLong();
  const int32_t firstsAddress = base_.PopLong();
  const int32_t ysAddress = base_.PopLong();
  const int32_t xsAddress = base_.PopLong();
  const TextTarget conic(base_, base_.PopLong(), kDefinitionTextCapacity);
  const TextTarget grid(base_, base_.PopLong(), kDefinitionTextCapacity);
  const TextTarget datum(base_, base_.PopLong(), kDefinitionTextCapacity);
  int16_t* count = base_.PopWordRef();
  int16_t* calib2 = base_.PopWordRef();
  int16_t* calib1 = base_.PopWordRef();
  std::byte* tileHeight = base_.PopLongRef();
  std::byte* tileWidth = base_.PopLongRef();
  std::byte* height = base_.PopLongRef();
  std::byte* width = base_.PopLongRef();
  const TextTarget path(base_, base_.PopLong(), kDefinitionNameCapacity);
  const TextTarget name(base_, base_.PopLong(), kDefinitionNameCapacity);
  const std::string file(base_.PopText());

  MapDefinition definition;
  // The file is read into a local definition, so a file that fails leaves all of the program's
  // variables untouched and gives false.
  if (!FileOperation("MapReadDefinition", file, [&](std::string* why) {
        return graph::ReadDefinition(Files(), file, definition, why);
      })) {
    PushFlag(false);
    return;
  }
  // The arrays are mapped for the points the file gave, before anything is written.
  const int32_t points = definition.pointCount;
  // A long takes 4 bytes and a float 8, so three points need 12 bytes in each of the first two
  // arrays and 24 in each of the others. The program learns the count only from this call, so its
  // arrays need room for MapDefinition::kMaxPoints.
  std::byte* xs = base_.MapAddress(xsAddress, points * 4);
  std::byte* ys = base_.MapAddress(ysAddress, points * 4);
  std::byte* firsts = base_.MapAddress(firstsAddress, points * 8);
  std::byte* seconds = base_.MapAddress(secondsAddress, points * 8);

  name.Write(definition.name);
  path.Write(definition.path);
  ExtensionBase::StoreLong(width, definition.width);
  ExtensionBase::StoreLong(height, definition.height);
  ExtensionBase::StoreLong(tileWidth, definition.tileWidth);
  ExtensionBase::StoreLong(tileHeight, definition.tileHeight);
  *calib1 = static_cast<int16_t>(definition.calib1);
  *calib2 = static_cast<int16_t>(definition.calib2);
  *count = static_cast<int16_t>(points);
  datum.Write(definition.datum);
  grid.Write(definition.grid);
  conic.Write(definition.conic);
  for (int32_t i = 0; i < points; ++i) {
    ExtensionBase::StoreLong(xs + 4 * i, definition.points[i].x);
    ExtensionBase::StoreLong(ys + 4 * i, definition.points[i].y);
    ExtensionBase::StoreFloat(firsts + 8 * i, definition.points[i].first);
    ExtensionBase::StoreFloat(seconds + 8 * i, definition.points[i].second);
  }
  PushFlag(true);
}

// 41 MapReadDefinitionName%:(file$, nameAddr&)
void GraphLibrary::ReadDefinitionName() {
  const TextTarget name(base_, base_.PopLong(), kDefinitionNameCapacity);
  const std::string file(base_.PopText());
  MapDefinition definition;
  // The whole definition is read for the sake of its name, so a file that MapReadDefinition% would
  // reject gives no name either.
  const bool read = FileOperation("MapReadDefinitionName", file, [&](std::string* why) {
    return graph::ReadDefinition(Files(), file, definition, why);
  });
  if (read) name.Write(definition.name);
  PushFlag(read);
}

// 42 MapWriteDefinition%:(file$, name$, path$, width&, height&, tileWidth&, tileHeight&, calib1%, calib2%,
// count%, datum$, grid$, conic$, xsAddr&, ysAddr&, firstsAddr&, secondsAddr&)
void GraphLibrary::WriteDefinition() {
  const int32_t secondsAddress = base_.PopLong();
  const int32_t firstsAddress = base_.PopLong();
  const int32_t ysAddress = base_.PopLong();
  const int32_t xsAddress = base_.PopLong();
  MapDefinition definition;
  definition.conic = base_.PopText();
  definition.grid = base_.PopText();
  definition.datum = base_.PopText();
  definition.pointCount = base_.PopWord();
  definition.calib2 = base_.PopWord();
  definition.calib1 = base_.PopWord();
  definition.tileHeight = base_.PopLong();
  definition.tileWidth = base_.PopLong();
  definition.height = base_.PopLong();
  definition.width = base_.PopLong();
  definition.path = base_.PopText();
  definition.name = base_.PopText();
  const std::string file(base_.PopText());

  // Limits the copy to what definition.points can hold; a count of -1 copies none.
  // definition.pointCount itself keeps the program's number, and that is what
  // graph::WriteDefinition is given.
  const int32_t points = definition.pointCount < 0                           ? 0
                         : definition.pointCount > MapDefinition::kMaxPoints ? MapDefinition::kMaxPoints
                                                                             : definition.pointCount;
  // With no points the four addresses are never mapped, so the program may pass 0 for them.
  if (points > 0) {
    const std::byte* xs = base_.MapAddress(xsAddress, points * 4);
    const std::byte* ys = base_.MapAddress(ysAddress, points * 4);
    const std::byte* firsts = base_.MapAddress(firstsAddress, points * 8);
    const std::byte* seconds = base_.MapAddress(secondsAddress, points * 8);
    for (int32_t i = 0; i < points; ++i) {
      // Reads the layout ReadDefinition writes: point 2 has its longs at byte 8 and its floats at
      // byte 16 of their arrays.
      definition.points[i] = {ExtensionBase::LoadLong(xs + 4 * i), ExtensionBase::LoadLong(ys + 4 * i),
                              ExtensionBase::LoadFloat(firsts + 8 * i),
                              ExtensionBase::LoadFloat(seconds + 8 * i)};
    }
  }
  PushFlag(FileOperation("MapWriteDefinition", file, [&](std::string* why) {
    return graph::WriteDefinition(Files(), definition, file, why);
  }));
}

// 43 MapMemorySizes:(BYREF heap&, BYREF stack&)
void GraphLibrary::MemorySizes() {
  std::byte* stack = base_.PopLongRef();
  std::byte* heap = base_.PopLongRef();
  ExtensionBase::StoreLong(heap, platform::ThreadHeapSize());
  ExtensionBase::StoreLong(stack, platform::ThreadStackSize());
  Done();
}

// 44 MapContrastUp:
void GraphLibrary::ContrastUp() {
  platform::EmulatedDisplay& display = platform::Display();
  const int32_t contrast = display.Contrast();
  // At the maximum the call does nothing and is no error, so a program may repeat it freely.
  if (contrast < display.MaxContrast()) display.SetContrast(contrast + 1);
  Done();
}

// 45 MapContrastDown:
void GraphLibrary::ContrastDown() {
  platform::EmulatedDisplay& display = platform::Display();
  const int32_t contrast = display.Contrast();
  if (contrast > 0) display.SetContrast(contrast - 1);
  Done();
}

// 46 MapWindowServerValue&:
void GraphLibrary::WindowServerValue() {
  base_.PushLong(platform::Display().WindowGroup());
}

// 47 MapReserved:
void GraphLibrary::Reserved() {
  // Takes no arguments and does nothing; it fills number 47 between its neighbours.
  Done();
}

// Pops metres and returns the feet the records keep: 304.8 becomes 1000. A value without a finite
// number of feet leaves with kBadArgument. LeaveWith does not return, so the result is there when
// it is read.
double GraphLibrary::PopAltitudeFeet() {
  const auto feet = AltitudeFeet(base_.PopFloat());
  if (!feet) LeaveWith(error::kBadArgument);
  return *feet;
}

// Writes the altitude in metres and returns true, so 1000 feet gives 304.8. For -777, the mark of
// none, it returns false and does not touch the variable.
bool GraphLibrary::StoreAltitude(std::byte* variable, double feet) {
  const auto metres = AltitudeMetres(feet);
  if (metres) ExtensionBase::StoreFloat(variable, *metres);
  return metres.has_value();
}

// 48 MapSetTrackPointAltitude:(altitude)
void GraphLibrary::SetTrackPointAltitude() {
  // Converted before the current point is looked up, so a bad altitude is an error even when there
  // is no point to give it to.
  const double feet = PopAltitudeFeet();
  if (TrackPoint* current = track_.Current()) {
    current->altitude = feet;
    track_.SetChanged(true);
  }
  Done();
}

// 49 MapTrackPointAltitude%:(BYREF altitude)
void GraphLibrary::TrackPointAltitude() {
  std::byte* altitude = base_.PopFloatRef();
  const TrackPoint* current = track_.Current();
  // The null test comes first and keeps the record from being read without a current point. False
  // thus means either no current point or a point without an altitude.
  PushFlag(current != nullptr && StoreAltitude(altitude, current->altitude));
}

// 50 MapSetWaypointAltitude%:(name$, altitude)
void GraphLibrary::SetWaypointAltitude() {
  // The altitude is the last argument and so is popped and checked first: a bad one is an error
  // even for a name that does not exist.
  const double feet = PopAltitudeFeet();
  Waypoint* found = waypoints_.Find(base_.PopText());
  if (found != nullptr) {
    found->altitude = feet;
    waypoints_.SetChanged(true);
  }
  PushFlag(found != nullptr);
}

// 51 MapWaypointAltitude%:(name$, BYREF altitude)
void GraphLibrary::WaypointAltitude() {
  std::byte* altitude = base_.PopFloatRef();
  const Waypoint* found = waypoints_.Find(base_.PopText());
  // False covers both an unknown name and a waypoint without an altitude; MapFindWaypointPos% can
  // tell the two apart.
  PushFlag(found != nullptr && StoreAltitude(altitude, found->altitude));
}

}  // namespace trailmark::graph
