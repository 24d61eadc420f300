/*
 * Builds French count phrases from the wording handed in; the restart line names no number below
 * two and reuses the counting from two on.
 */
#include "counted_words.h"

namespace ombrel {

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n < 2 ? one : many);
}

std::string restartLine(std::size_t left) {
  return std::string("Chromium s’est arrêté ; il est relancé pour ") +
         (left < 2 ? std::string("le fichier restant.") : "les " + counted(left, "fichier restant.", "fichiers restants."));
}

}  // namespace ombrel
