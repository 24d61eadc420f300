// Folder conversion endpoints: folder-dialog, write-out.
#include "app.h"

namespace ombrel {

ApiResult App::apiFolderDialog(ApiCall&) { return failure("pas encore disponible"); }
ApiResult App::apiWriteOut(ApiCall&) { return failure("pas encore disponible"); }

}  // namespace ombrel
