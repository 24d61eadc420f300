// Counts said as the window says them: « 1 fichier converti », « 28 fichiers convertis ».
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel {

// "N one" for 0 and 1 (French keeps the singular below two), "N many" from 2 on.
std::string counted(std::size_t n, std::string_view one, std::string_view many);

// The line said when Chromium is started again for the `left` files not yet converted.
std::string restartLine(std::size_t left);

}  // namespace ombrel
