// The two exports of graph.opx; compiled only into the shared object.
#include "graph/graph_library.h"

TRAILMARK_DEFINE_EXTENSION(trailmark::graph::GraphLibrary)
