#include "output_kinds.h"

#include <array>
#include <cctype>
#include <utility>

namespace ombrel {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kOutputKinds{{
    {"pdf", "Document PDF"},
    {"pptx", "Présentation PowerPoint"},
    {"png", "Image PNG"},
    {"zip", "Archive ZIP"},
    {"txt", "Texte"},
}};

}  // namespace

std::optional<std::string_view> outputKindDescription(std::string_view ext) {
  for (const auto& [kind, description] : kOutputKinds)
    if (kind == ext) return description;
  return std::nullopt;
}

std::string extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace ombrel
