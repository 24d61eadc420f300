/*
 * Turns errno values into French phrases for messages. systemReason() gives the bare cause and
 * writeReason() builds on it, appending a remedy for some codes, while anotherFolderHelps()
 * answers yes or no for part of the same failures. Nothing here reads errno, so the caller passes
 * in the value it saved.
 */
#include "system_errors.h"

#include <cerrno>

namespace ombrel {

// Codes that mean the same to the user share a phrase, as EACCES and EPERM do. An unlisted code
// keeps its number: on Linux EBADF, which is 9, gives « erreur du système (code 9) ».
std::string systemReason(int err) {
  switch (err) {
    case ENOENT: return "introuvable";
    case ENOTDIR: return "un élément du chemin n’est pas un dossier";
    case EACCES:
    case EPERM: return "accès refusé";
    case EROFS: return "le disque est en lecture seule";
    case ENOSPC: return "le disque est plein";
    case EDQUOT: return "votre quota d’espace disque est atteint";
    case ENAMETOOLONG: return "le nom ou le chemin est trop long";
    case EISDIR: return "c’est un dossier";
    case EEXIST: return "existe déjà";
    case ENOTEMPTY: return "le dossier n’est pas vide";
    case ELOOP: return "trop de liens symboliques à suivre";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts à la fois";
    case ENOMEM: return "mémoire insuffisante";
    case EIO: return "erreur de lecture ou d’écriture sur le disque";
    case EFBIG: return "le fichier est trop gros pour ce disque";
    case EBUSY:
    case ETXTBSY: return "le fichier est occupé par un autre programme";
    case ENXIO:
    case ENODEV: return "le périphérique n’est pas branché";
    case EXDEV: return "impossible entre deux disques";
    case EINVAL: return "nom ou opération refusé par le système";
    case EAGAIN: return "le système est momentanément surchargé";
    case EPIPE:
    case ECONNRESET: return "la liaison avec l’autre programme est rompue";
    case ETIMEDOUT: return "le délai est dépassé";
    case ESTALE: return "le disque réseau ne répond plus";
    default: return "erreur du système (code " + std::to_string(err) + ")";
  }
}

// These are the six codes whose advice in writeReason() names another folder or disk. ENAMETOOLONG
// stays out, since a shorter name may be enough.
bool anotherFolderHelps(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOSPC || err == EDQUOT || err == EFBIG;
}

std::string writeReason(int err) {
  std::string reason = systemReason(err);
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return reason + " ; choisissez un autre dossier";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return reason + " ; libérez de la place ou choisissez un autre disque";
    case ENAMETOOLONG: return reason + " ; choisissez un nom plus court ou un dossier moins profond";
    case ENOENT: return reason + " ; le dossier a peut-être été déplacé ou supprimé";
    default: return reason;
  }
}

}  // namespace ombrel
