// The two exports of gps.opx; compiled only into the shared object.
#include "gps/gps_library.h"

TRAILMARK_DEFINE_EXTENSION(trailmark::gps::GpsLibrary)
