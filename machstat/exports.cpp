// The two exports of machstat.opx; compiled only into the shared object.
#include "machstat/machstat_library.h"

TRAILMARK_DEFINE_EXTENSION(trailmark::machstat::MachstatLibrary)
