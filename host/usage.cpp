/*
 * Builds the texts the program prints about itself: the help, the wording of a command-line error
 * and the version. The functions only return text and leave the choice of stream and exit status
 * to the caller. The options are described here but parsed elsewhere, so a change to an option, a
 * limit or an exit status has to be made in both places to keep the help true.
 */
#include "usage.h"

#include "build_settings.h"

namespace ombrel {

// The view refers to a string literal, which lives as long as the program, so callers may keep it
// without copying. The compiler joins the adjacent literals with nothing between them, so each
// printed line needs its own \n. Descriptions start after 19 characters, and a longer option such
// as --files-from=LISTE pushes only its first line to the right. Count characters when aligning,
// not bytes: in UTF-8 an « é » takes two bytes but one column. The exit statuses at the end agree
// with runThumbnail(), which returns 2 for a wrong command and 1 for a document it cannot read or
// draw.
std::string_view usageText() {
  return "Usage : ombrel [FICHIER.pub…]\n"
         "        ombrel --convert=pdf|pptx|docx|both|png|txt [--out=DOSSIER] [--jobs=N]\n"
         "               [--skip-existing] [--pdfa] [--files-from=LISTE [--null]] [--shard=K/N]\n"
         "               [--progress=json] CHEMIN…\n"
         "        ombrel --convert=txt --stdout FICHIER.pub   (ou -o -)\n"
         "        ombrel --merge-reports DOSSIER\n"
         "        ombrel --thumbnail ENTREE SORTIE TAILLE\n"
         "        ombrel --info FICHIER.pub…\n"
         "        ombrel --dossier [DOSSIER]\n"
         "        ombrel --uninstall [--quiet]\n"
         "\n"
         "Sans option, ouvre les fichiers .pub nommés dans une fenêtre (sans fichier : une fenêtre vide) ;\n"
         "un dossier nommé s’ouvre dans la conversion de dossier de la fenêtre, prêt à convertir.\n"
         "  --convert=TYPE   convertit chaque fichier .pub nommé, et tous les fichiers .pub des\n"
         "                   dossiers nommés et de leurs sous-dossiers, sans modifier les originaux :\n"
         "                     pdf, pptx, docx, png, txt  un fichier de ce type par document\n"
         "                                           (png : une image par page)\n"
         "                     both                  un PDF et un PowerPoint par document\n"
         "  --out=DOSSIER    avec --convert : tout écrire sous DOSSIER, en gardant les sous-dossiers ;\n"
         "                   sinon à côté de chaque fichier, ou dans « <dossier> - PDF » (- PowerPoint,\n"
         "                   - Word, - PNG, - Texte, - Conversions) à côté de chaque dossier ;\n"
         "                   un rapport, rapport.csv, dans chaque dossier de sortie\n"
         "  --jobs=N         avec --convert : N fichiers à la fois (1 à 8 ; par défaut selon les\n"
         "                   processeurs, la mémoire libre et le nombre de fichiers)\n"
         "  --skip-existing  avec --convert : garde les fichiers déjà convertis, plus récents que\n"
         "                   leur original (pour reprendre une conversion interrompue)\n"
         "  --pdfa           avec --convert=pdf ou both : des PDF/A-2b, pour l’archivage (polices\n"
         "                   incorporées, profil de couleurs sRGB, métadonnées XMP)\n"
         "  --files-from=LISTE  avec --convert : convertit aussi les chemins de LISTE, un par ligne\n"
         "                   (« - » : l’entrée standard ; --null : séparés par des octets nuls) ;\n"
         "                   avec --out, ils y gardent leur chemin relatif\n"
         "  --shard=K/N      avec --convert : seulement la partie K sur N des fichiers (K de 1 à N,\n"
         "                   ou de 0 à N-1) ; N lancements couvrent chaque fichier une fois, chacun\n"
         "                   avec son rapport rapport-K-sur-N.csv\n"
         "  --progress=json  avec --convert : une ligne JSON par fichier sur la sortie standard\n"
         "  --stdout, -o -   avec --convert=txt : le texte seul sur la sortie standard\n"
         "  -o DOSSIER       comme --out=DOSSIER ; de même --convert pdf, --jobs 4… : la valeur\n"
         "                   peut suivre l’option après une espace\n"
         "  --merge-reports DOSSIER  réunit les rapports rapport-K-sur-N.csv des parties en un\n"
         "                   rapport.csv, dans DOSSIER et ses sous-dossiers\n"
         "  --thumbnail ENTREE SORTIE TAILLE  écrit dans SORTIE une image PNG de la première page\n"
         "                   d’ENTREE, de TAILLE pixels au plus (vignettes des gestionnaires de fichiers)\n"
         "  --info           affiche en JSON ce que sait le document : version de Publisher, pages et\n"
         "                   tailles, polices et celles qui les dessinent, images, liens, propriétés\n"
         "  --dossier        ouvre la fenêtre sur la conversion d’un dossier (le choix du dossier)\n"
         "  --uninstall      supprime les données d’Ombrel (les fichiers .pub et les PDF créés ne sont\n"
         "                   pas touchés) ; avec --quiet, sans question\n"
         "  --help, -h       affiche cette aide\n"
         "  --version        affiche la version\n"
         "  --               tout ce qui suit est un chemin, même s’il commence par « - »\n"
         "\n"
         "Code de sortie : 0 tout s’est bien passé, 1 un fichier n’a pas pu être ouvert ou converti\n"
         "(ou un dossier nommé ne contient aucun fichier .pub), 2 commande incorrecte ou Chromium absent.\n";
}

// The message goes in bare, without the program's name or a final line break, since both are added
// here. For example, « option inconnue » becomes « ombrel : option inconnue », followed by a
// second line that points to --help. The result ends with a line break and can be printed as it
// is.
std::string usageError(const std::string& message) {
  return "ombrel : " + message + "\nPour la liste des options : ombrel --help\n";
}

// Unlike the two texts above, this one has no final line break, so a caller that prints it alone
// must add one. The number comes from the build settings, so it is not to be written here.
std::string versionText() { return "Ombrel " + std::string(settings::kVersion); }

}  // namespace ombrel
