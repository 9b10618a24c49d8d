REM graph: map drawing into OPL bitmaps, the waypoint list and the track, OziExplorer files and map
REM definition files. Flag results are -1 (true) or 0 (false); procedures with nothing to return give 0.0.
REM An argument named ...Addr& takes ADDR(variable): of a string variable for a text result, or of the
REM first element of an array, as ADDR(xs&()).

CONST KUidOpxGraph& = &10000300
CONST KOpxGraphVersion% = $100

DECLARE OPX GRAPH, KUidOpxGraph&, KOpxGraphVersion%
  MapSetTarget:(bitmapId%) : 1
  MapReleaseTarget: : 2
  MapCopyBitmap:(x&, y&, num&, den&, bitmapId%, left&, top&, right&, bottom&) : 3
  MapLoadSymbol:(slot%, bitmapId%) : 4
  MapFreeSymbols: : 5
  MapSetView:(mapKey&, num&, den&, originX&, originY&) : 6
  MapWaypointStyle:(fontSize%, bold%, symbolMode%, labelOverride%, labelMode%, textRed%, textGreen%, textBlue%, boxRed%, boxGreen%, boxBlue%) : 7
  MapAddWaypoint%:(name$, comment$, latitude, longitude, symbol%, labelMode%) : 8
  MapDeleteWaypoint%:(name$) : 9
  MapClearWaypoints: : 10
  MapFindWaypoint%:(name$, commentAddr&, BYREF latitude, BYREF longitude, BYREF symbol%, BYREF labelMode%) : 11
  MapFindWaypointPos%:(name$, BYREF latitude, BYREF longitude) : 12
  MapCountWaypoints&:(filter%) : 13
  MapNearestWaypoint%:(x&, y&, nameAddr&, BYREF distance&) : 14
  MapDrawWaypoint:(name$) : 15
  MapDrawWaypoints: : 16
  MapLoadWaypoints%:(file$) : 17
  MapSaveWaypoints%:(file$) : 18
  MapWaypointsChanged%: : 19
  MapRewindWaypoints:(filter%) : 20
  MapNextWaypoint%:(BYREF latitude, BYREF longitude) : 21
  MapNextWaypointPixel%:(BYREF x&, BYREF y&) : 22
  MapNextWaypointName%:(nameAddr&) : 23
  MapNextWaypointFull%:(nameAddr&, commentAddr&, BYREF latitude, BYREF longitude, BYREF symbol%, BYREF labelMode%) : 24
  MapSetWaypointPixel:(x&, y&) : 25
  MapSelectWaypoint:(mode%) : 26
  MapTrackStyle:(fontSize%, bold%, labelMode%, labelFormat%, textRed%, textGreen%, textBlue%, boxRed%, boxGreen%, boxBlue%) : 27
  MapAddTrackPoint%:(latitude, longitude, time&, newSegment%) : 28
  MapClearTrack: : 29
  MapDrawTrack: : 30
  MapCountTrackPoints&:(filter%) : 31
  MapRewindTrack:(filter%) : 32
  MapNextTrackPoint%:(BYREF latitude, BYREF longitude) : 33
  MapNextTrackPointFull%:(BYREF latitude, BYREF longitude, BYREF time&, BYREF newSegment%) : 34
  MapSetTrackPointPixel:(x&, y&) : 35
  MapSetTrackPointValue:(value) : 36
  MapLoadTrack%:(file$) : 37
  MapSaveTrack%:(file$) : 38
  MapTrackChanged%: : 39
  MapReadDefinition%:(file$, nameAddr&, pathAddr&, BYREF width&, BYREF height&, BYREF tileWidth&, BYREF tileHeight&, BYREF calib1%, BYREF calib2%, BYREF count%, datumAddr&, gridAddr&, conicAddr&, xsAddr&, ysAddr&, firstsAddr&, secondsAddr&) : 40
  MapReadDefinitionName%:(file$, nameAddr&) : 41
  MapWriteDefinition%:(file$, name$, path$, width&, height&, tileWidth&, tileHeight&, calib1%, calib2%, count%, datum$, grid$, conic$, xsAddr&, ysAddr&, firstsAddr&, secondsAddr&) : 42
  MapMemorySizes:(BYREF heap&, BYREF stack&) : 43
  MapContrastUp: : 44
  MapContrastDown: : 45
  MapWindowServerValue&: : 46
  MapReserved: : 47
  REM Altitudes in metres above mean sea level; points without one give 0 (false).
  MapSetTrackPointAltitude:(altitude) : 48
  MapTrackPointAltitude%:(BYREF altitude) : 49
  MapSetWaypointAltitude%:(name$, altitude) : 50
  MapWaypointAltitude%:(name$, BYREF altitude) : 51
END DECLARE
