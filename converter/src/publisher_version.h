// Recognises Publisher documents of versions the reader cannot read, so that the user is told
// which version the file is instead of being told it is no Publisher file.
#pragma once

#include <librevenge-stream/librevenge-stream.h>

// "1.0" for a Publisher 1.0 document, else nullptr. Leaves the stream at its start.
const char *unreadablePublisherVersion(librevenge::RVNGInputStream &input);
