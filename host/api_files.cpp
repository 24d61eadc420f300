// Document file endpoints: open-dialog, file, save, reveal, external.
#include "app.h"

namespace ombrel {

ApiResult App::apiOpenDialog(ApiCall&) { return failure("pas encore disponible"); }
ApiResult App::apiFile(ApiCall&) { return failure("pas encore disponible"); }
ApiResult App::apiSave(ApiCall&) { return failure("pas encore disponible"); }
ApiResult App::apiReveal(ApiCall&) { return failure("pas encore disponible"); }
ApiResult App::apiExternal(ApiCall&) { return failure("pas encore disponible"); }

}  // namespace ombrel
