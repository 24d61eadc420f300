// Whether ICU can open the legacy encodings libmspub decodes text with.
#pragma once

bool legacyEncodingsAvailable();
