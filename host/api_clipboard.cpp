// The window's « Coller » in text fields: the host reads the clipboard through the platform
// layer, since the page reading it itself would make the browser ask the user for a permission.
#include "app.h"
#include "platform.h"

namespace ombrel {

ApiResult App::apiClipboard(ApiCall&) {
  auto text = platform::clipboardText();
  if (!text) return failure("le presse-papiers ne peut pas être lu");
  return value(Json{{"text", *text}});
}

}  // namespace ombrel
