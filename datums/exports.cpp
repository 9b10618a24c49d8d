// The two exports of datums.opx; compiled only into the shared object.
#include "datums/datums_library.h"

TRAILMARK_DEFINE_EXTENSION(trailmark::datums::DatumsLibrary)
