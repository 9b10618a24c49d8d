REM datums: datum shifts, grids and conics, map calibration, distances, odometer and speed.
REM Positions are decimal degrees (north and east positive), plane coordinates metres, pixels longs.
REM Procedures with nothing to return give 0.0.

CONST KUidOpxDatums& = &100094AA
CONST KOpxDatumsVersion% = $100

DECLARE OPX DATUMS, KUidOpxDatums&, KOpxDatumsVersion%
  DatReset: : 1
  DatSetDatum:(definition$) : 2
  DatSetGrid:(definition$) : 3
  DatSetConic:(definition$) : 4
  DatWgsToUser:(latitude, longitude, BYREF userLatitude, BYREF userLongitude) : 5
  DatUserToWgs:(latitude, longitude, BYREF wgsLatitude, BYREF wgsLongitude) : 6
  DatUserToGrid:(latitude, longitude, BYREF northing, BYREF easting) : 7
  DatGridToUser:(northing, easting, BYREF latitude, BYREF longitude) : 8
  DatWgsToGrid:(latitude, longitude, BYREF northing, BYREF easting) : 9
  DatGridToWgs:(northing, easting, BYREF latitude, BYREF longitude) : 10
  DatAddCalPoint:(pixelX&, pixelY&, c1, c2) : 11
  REM -1 when calibrated, 0 when not
  DatCalibrate&:(calibrationKind%, pointKind%) : 12
  DatSetZoom:(zoomNumerator&, zoomDenominator&) : 13
  DatSetMapSize:(width&, height&) : 14
  DatPixelToAll:(pixelX&, pixelY&, BYREF userLatitude, BYREF userLongitude, BYREF northing, BYREF easting, BYREF wgsLatitude, BYREF wgsLongitude) : 15
  DatDisplayToAll:(pixelX&, pixelY&, BYREF userLatitude, BYREF userLongitude, BYREF northing, BYREF easting, BYREF wgsLatitude, BYREF wgsLongitude) : 16
  DatPixelToWgs:(pixelX&, pixelY&, BYREF wgsLatitude, BYREF wgsLongitude) : 17
  DatDisplayToWgs:(pixelX&, pixelY&, BYREF wgsLatitude, BYREF wgsLongitude) : 18
  DatWgsToAll:(latitude, longitude, BYREF userLatitude, BYREF userLongitude, BYREF northing, BYREF easting, BYREF pixelX&, BYREF pixelY&) : 19
  DatWgsToAllDisplay:(latitude, longitude, BYREF userLatitude, BYREF userLongitude, BYREF northing, BYREF easting, BYREF pixelX&, BYREF pixelY&) : 20
  DatWgsToPixel:(latitude, longitude, BYREF pixelX&, BYREF pixelY&) : 21
  DatWgsToDisplay:(latitude, longitude, BYREF pixelX&, BYREF pixelY&) : 22
  DatToDisplay&:(value&) : 23
  DatToMap&:(value&) : 24
  DatDistance:(latitude1, longitude1, latitude2, longitude2) : 25
  DatSetStart:(latitude, longitude) : 26
  DatDistanceTo:(latitude, longitude) : 27
  DatOdometer:(reset%, latitude, longitude, excludeFromTrip%) : 28
  DatTripDistance: : 29
  DatTotalDistance: : 30
  DatLastLeg: : 31
  DatSpeed:(reset%, latitude, longitude, time&) : 32
  REM -1 when the statistics are available (then all 15 variables are written), 0 when not
  DatMapStats&:(BYREF metresPerPixelX, BYREF metresPerPixelY, BYREF centreX, BYREF centreY, BYREF topLeftX, BYREF topLeftY, BYREF topRightX, BYREF topRightY, BYREF bottomLeftX, BYREF bottomLeftY, BYREF bottomRightX, BYREF bottomRightY, BYREF scaleX, BYREF scaleY, BYREF distortion) : 33
  DatMetresPerPixelX: : 34
  DatMetresPerPixelY: : 35
  DatTiming: : 36
END DECLARE
