#include "encoding_check.h"

#include <cstdio>
#include <cstdlib>

#include <unicode/ucnv.h>

bool legacyEncodingsAvailable() {
  for (const char *name : {"windows-1252", "windows-1250", "windows-1251", "windows-1253", "windows-1254",
                           "windows-1255", "windows-1256", "windows-1257", "windows-932", "windows-936",
                           "windows-950"}) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name, &status);
    if (converter) ucnv_close(converter);
    if (U_FAILURE(status)) return false;
  }
  return true;
}

namespace {
// ICU finds no converter at all when its data does not carry the expected package name, and
// libmspub then silently drops every text. Refuse to start rather than convert documents wrong.
const bool encodingsChecked = [] {
  if (!legacyEncodingsAvailable()) {
    std::fputs("converter: ICU converter data missing (windows-1252 cannot be opened)\n", stderr);
    std::abort();
  }
  return true;
}();
} // namespace
