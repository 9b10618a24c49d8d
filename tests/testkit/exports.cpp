/*
 * Applies the extension-defining macro to the testkit's library class.
 */
#include "tests/testkit/testkit_library.h"

TRAILMARK_DEFINE_EXTENSION(trailmark::testkit::TestkitLibrary)
