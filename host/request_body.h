// A request's body as the byte source of a safe write.
#pragma once

#include "app.h"
#include "safe_write.h"

namespace ombrel {

inline ByteSource requestBody(ApiCall& call) {
  return [&call](const ByteSink& sink) -> std::expected<void, std::string> {
    if (call.readBody(sink)) return {};
    return std::unexpected("la requête a été coupée avant la fin");
  };
}

}  // namespace ombrel
