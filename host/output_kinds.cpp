/*
 * Answers both lookups from small constant tables, scanned in order with an exact comparison, so
 * "PDF" does not match "pdf". The views returned point at string literals and outlive every call.
 */
#include "output_kinds.h"

#include <array>
#include <utility>

namespace ombrel {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kOutputKinds{{
    {"pdf", "Document PDF"},
    {"pptx", "Présentation PowerPoint"},
    {"docx", "Document Word"},
    {"png", "Image PNG"},
    {"zip", "Archive ZIP"},
    {"txt", "Texte"},
    {"json", "Données JSON"},  // a document's facts (ombrel --info)
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFolderSuffixes{{
    {"pdf", "PDF"}, {"pptx", "PowerPoint"}, {"docx", "Word"}, {"png", "PNG"}, {"txt", "Texte"}, {"both", "Conversions"},
}};

}  // namespace

std::string_view outputFolderSuffix(std::string_view kind) {
  for (const auto& [k, suffix] : kFolderSuffixes)
    if (k == kind) return suffix;
  // An unknown kind gets the suffix of the first row, "PDF", so that row must stay first.
  return kFolderSuffixes[0].second;
}

std::optional<std::string_view> outputKindDescription(std::string_view ext) {
  for (const auto& [kind, description] : kOutputKinds)
    if (kind == ext) return description;
  return std::nullopt;
}

}  // namespace ombrel
