/*
 * Looks an extension up in a fixed table, which outputTarget uses as its list of permitted kinds.
 */
#include "output_kinds.h"

#include <array>
#include <utility>

namespace ombrel {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kOutputKinds{{
    {"pdf", "Document PDF"},
    {"pptx", "Présentation PowerPoint"},
    {"docx", "Document Word"},
    {"png", "Image PNG"},
    {"zip", "Archive ZIP"},
    {"txt", "Texte"},
}};

}  // namespace

std::optional<std::string_view> outputKindDescription(std::string_view ext) {
  // The comparison is exact, so "PDF" finds nothing; extensionOf already lowers its result.
  for (const auto& [kind, description] : kOutputKinds)
    if (kind == ext) return description;
  return std::nullopt;
}

}  // namespace ombrel
