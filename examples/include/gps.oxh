REM gps: the GPS receiver library (Garmin binary protocol and NMEA 0183).
REM Every procedure but GpsSetup returns -1 on success and 0 after a failure, which it has shown as an
REM information message "GPS Error". Text results are written through the address of a string variable
REM (pass ADDR(name$)); the variable must hold at least the number of characters given below.

CONST KUidOpxGps& = &100094A9
CONST KOpxGpsVersion% = $100

REM Protocols for GpsSetup.
CONST KGpsProtocolGarmin% = 1
CONST KGpsProtocolNmea% = 2

REM Transfer types for GpsBeginUpload, GpsEndUpload, GpsBeginDownload and GpsEndDownload.
CONST KGpsTransferWaypoints% = 1
CONST KGpsTransferTracks% = 2
CONST KGpsTransferRoutes% = 3

DECLARE OPX GPS, KUidOpxGps&, KOpxGpsVersion%
  GpsSetup:(protocol%, port$) : 1
  GpsOpen%: : 2
  GpsClose%: : 3
  REM productAddr&: a string variable of at least 64 characters
  GpsProductName%:(productAddr&) : 4
  GpsPosition%:(BYREF latitude, BYREF longitude) : 5
  REM fixNameAddr&: a string variable of at least 4 characters
  GpsPvt%:(BYREF latitude, BYREF longitude, BYREF time&, BYREF altitude, BYREF speed, BYREF course, BYREF horizontalError, BYREF verticalError, fixNameAddr&) : 6
  GpsTime%:(BYREF time&) : 7
  GpsBeginUpload%:(type%, count%) : 8
  GpsSendWaypoint%:(identifier$, comment$, latitude, longitude, symbol%, display%) : 9
  GpsSendRouteHeader%:(number%, name$) : 10
  GpsSendTrackPoint%:(latitude, longitude, time&, newTrack%) : 11
  GpsEndUpload%:(type%) : 12
  GpsBeginDownload%:(type%, BYREF count%) : 13
  REM identifierAddr&: at least 14 characters; commentAddr&: at least 40
  GpsReceiveWaypoint%:(identifierAddr&, commentAddr&, BYREF latitude, BYREF longitude, BYREF symbol%, BYREF display%) : 14
  REM nameAddr&: at least 20 characters
  GpsReceiveRouteHeader%:(BYREF number%, nameAddr&) : 15
  GpsReceiveTrackPoint%:(BYREF latitude, BYREF longitude, BYREF time&, BYREF newTrack%) : 16
  GpsEndDownload%:(type%) : 17
  GpsStartPvt%: : 18
  GpsReadPvt%:(BYREF latitude, BYREF longitude, BYREF time&, BYREF altitude, BYREF speed, BYREF course, BYREF horizontalError, BYREF verticalError, fixNameAddr&) : 19
  GpsStopPvt%: : 20
  GpsTurnOff%: : 21
END DECLARE
