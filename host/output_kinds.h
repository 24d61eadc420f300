// The only kinds of file the host writes for the user, keyed by extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "path_names.h"

namespace ombrel {

// What a command-line conversion can make: one output kind per document, or "both" (PDF and
// PowerPoint).
inline constexpr std::string_view kConversionKinds[] = {"pdf", "pptx", "docx", "both", "png", "txt"};

// The name that ends the output folder of a folder conversion of `kind`, "<folder> - PDF":
// PDF, PowerPoint, Word, PNG, Texte, Conversions (both).
std::string_view outputFolderSuffix(std::string_view kind);

// The description of an output kind ("pdf" -> "Document PDF"), or nothing when the extension
// (lower case, without the dot) is not one of them.
std::optional<std::string_view> outputKindDescription(std::string_view ext);

}  // namespace ombrel
