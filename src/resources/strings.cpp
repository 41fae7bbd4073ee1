/*
 * Holds the program's French texts and prepares them for display. loadString maps an id to a fixed
 * text; both forms of formatString and stringPart start from it and work on a copy. Placeholders
 * are found by searching for "%s", not by printf, so other percent signs stay as they are and
 * arguments are put in as plain text. Texts that hold several labels separate them with "|", and
 * stringPart picks one by its index from 0. No state is kept between calls.
 */
#include "resources/strings.h"

#include <cstring>

namespace kestrova {

// The pointer leads to a string literal, which lasts as long as the program: callers neither free
// it nor write to it. The number and order of the "%s" in a text are a contract with its callers,
// since arguments are matched by position alone.
const char* loadString(int id) {
  switch (id) {
    case IDS_ABOUTBOX:
      // The "&" is returned as part of the text; a control that interprets it takes the next
      // letter, A, as the access key.
      return "&A propos de Kestrova...";
    case IDS_SELECT_COMMENT:
      return "Sélectionnez un commentaire";
    case IDS_COMMENT_TOO_SHORT:
      return "Le commentaire %s a une durée totale inférieure à la durée enregistrée";
    case IDS_FILTER_COMMENTS:
      // A label and a file pattern in one text: stringPart gives "Dossier des commentaires" for
      // index 0 and "*.WAV" for index 1.
      return "Dossier des commentaires|*.WAV";
    case IDS_FILTER_MUSIC:
      return "Dossier des musiques|*.WAV";
    case IDS_NAME_SEQUENCE:
      return "Spécifiez le nom de la séquence";
    case IDS_SEQUENCE_EXISTS:
      return "La séquence existe déjà..L'écraser?";
    case IDS_SELECT_SEQUENCE:
      return "Sélectionner une séquence";
    case IDS_NO_SEQUENCE:
      return "La séquence n'existe pas";
    case IDS_MUSIC_TOO_SHORT:
      return "Durée musicale inférieure à celle des commentaires - Rajoutez des musiques";
    case IDS_MUTE_NEEDS_DURATION:
      return "Rentrez une durée pour le commentaire muet";
    case IDS_MUTE:
      return "MUET";
    case IDS_NO_MEMORY:
      return "Mémoire insuffisante";
    case IDS_PLAY_CLIP_CAPTION:
      return "Jouer le son %s";
    case IDS_NAME_SOUNDTRACK:
      return "Spécifiez le nom de la bande sonore";
    case IDS_CLIP_UNREADABLE:
      // The first argument is the clip, the second the reason. The IDS_REASON_ texts start in
      // lower case and have no full stop, so they fit between these parentheses: "Le son a.wav ne
      // peut pas être lu (fichier introuvable)".
      return "Le son %s ne peut pas être lu (%s)";
    case IDS_SOUNDTRACK_NOT_WRITTEN:
      return "La bande sonore %s n'a pas pu être écrite";
    case IDS_COMMENT_NO_DURATION:
      return "Le commentaire %s n'a pas de durée valable";
    case IDS_SOUNDTRACK_REPLACES_CLIP:
      return "La bande sonore %s remplacerait un son de la liste: choisissez un autre nom";
    case IDS_TIMELINE_TOTAL:
      return "Durée totale : %s";
    case IDS_TIMELINE_MUSIC_RUNS_OUT:
      return "Fin de la musique";
    case IDS_CHAPTERS_NOT_WRITTEN:
      return "Les chapitres %s n'ont pas pu être écrits";
    case IDS_SOUNDTRACK_NOT_RECORDED:
      // The compiler joins the two literals with nothing between them, so the space that ends the
      // first one is needed.
      return "La bande sonore %s est fabriquée, mais le fichier SOUNDTRACKS n'a pas pu être écrit : "
             "elle n'y est pas inscrite, et la prochaine fabrication demandera avant de la remplacer";
    case IDS_LIVE_LISTEN:
      return "Écouter";
    case IDS_LIVE_FAILED:
      return "L'écoute s'est arrêtée : %s";
    case IDS_LIVE_NO_SOUND:
      return "L'écoute n'a pas pu commencer : pas d'appareil de son disponible";
    case IDS_LIVE_PLAYING:
      return "Écoute du plan à partir de %s";
    case IDS_LIVE_PLAYING_BUILT:
      return "Écoute du plan à partir de %s (%s, au niveau de la dernière fabrication)";
    case IDS_LIVE_PLAYING_ESTIMATED:
      return "Écoute du plan à partir de %s (%s, niveau estimé jusqu'à la fabrication)";
    case IDS_PLAN_TOOLTIP:
      // Takes four arguments, one for each line: the heading, then the start, the end and the
      // duration.
      return "%s\nDébut : %s\nFin : %s\nDurée : %s";
    case IDS_PLAN_SAVE:
      return "Enregistrer l'image du plan...";
    case IDS_PLAN_SAVE_FAILED:
      return "L'image du plan n'a pas pu être enregistrée sous %s";
    case IDS_PLAN_FILTER:
      // The two filters are separated by ";;", not "|", so stringPart with index 0 returns the
      // whole text.
      return "Image PNG (*.png);;Image SVG (*.svg)";
    case IDS_PLAN_SAVED:
      return "Image du plan enregistrée sous %s";
    case IDS_CHAPTER_TITLE:
      return "Titre du chapitre";
    case IDS_DELIVERY_TAGS:
      // Seven labels, indexes 0 to 6. The order is what callers rely on: a label inserted in the
      // middle shifts the index of those after it.
      return "Titre|Artiste|Album|Genre|Date|Piste|Commentaire";
    case IDS_DELIVERY_COVER:
      return "Pochette";
    case IDS_DELIVERY_COVER_FILTER:
      return "Image JPEG ou PNG (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)";
    case IDS_DELIVERY_ROOM_TONE:
      // Part 2 is itself a pattern. stringPart returns it with its "%s" still in place, and
      // formatString would work on all three parts at once, so the label has to be put in after
      // the cut. The limits 0 and 60 are plain text here and do not follow a change made
      // elsewhere.
      return "Silence en tête (s)|Silence en fin (s)|%s : de 0 à 60 secondes";
    case IDS_DELIVERY_SPLIT:
      return "Un fichier par chapitre";
    case IDS_COMPLIANCE_PASS:
      return "conforme %s (%s règles)";
    case IDS_COMPLIANCE_FAIL:
      return "non conforme %s : %s";
    case IDS_COMPLIANCE_WORDS:
      // Pairs of an English phrase and its French form, split at "|" and then at "=". Longer
      // phrases stand before the shorter ones they contain ("bit rate mode" before "bit rate",
      // "true peak" before "peak"), which matters to a reader that replaces them in order. The
      // spaces in " or = ou " belong to the phrases.
      return "pass=conforme|FAIL=non conforme|sample rate=fréquence|coding=codage|bit rate mode=mode de "
             "débit|bit rate=débit|integrated loudness=sonie intégrée|true peak=crête vraie|peak=crête|RMS=RMS|"
             "noise floor=bruit de fond|room tone at the head=silence en tête|room tone at the tail=silence "
             "en fin|length=durée|loudness range=plage de sonie|measured (no limit)=mesurée (sans limite)|"
             "at most =au plus |at least =au moins | or = ou | to = à |+/-=±|constant=constant|variable=variable";
    case IDS_CHAPTER_TITLES_UNREADABLE:
      return "Les titres de chapitre %s ne peuvent pas être lus : les chapitres prennent le titre de leurs sons";
    case IDS_COVER_REFUSED:
      // The second argument continues the sentence after "elle", so it has to begin with a verb.
      return "La pochette %s ne peut pas servir : elle %s";
    case IDS_DELIVERY_SUMMARY:
      return "Format : %s";
    case IDS_DELIVERY_CHANGE:
      return "Changer...";
    case IDS_DELIVERY_CAPTION:
      return "Format de la bande sonore";
    case IDS_DELIVERY_INVALID:
      return "Ces réglages ne peuvent pas être pris : %s";
    case IDS_DELIVERY_NOT_A_NUMBER:
      return "Tapez un nombre : %s";
    case IDS_STATUS_DELIVERED:
      return "%s : %s s, %s LUFS, crête %s dBTP";
    case IDS_STATUS_BUILT_MEASURED:
      // Arguments in order: name, seconds, loudness, peak. The units are in the text, so the
      // values come as bare numbers.
      return "Bande sonore %s fabriquée : %s s, %s LUFS, crête %s dBTP";
    case IDS_DELIVERY_PRESET:
      return "Préréglage";
    case IDS_DELIVERY_FORMAT:
      return "Format";
    case IDS_DELIVERY_RATE:
      return "Fréquence";
    case IDS_DELIVERY_CHANNELS:
      return "Canaux";
    case IDS_DELIVERY_BITRATE:
      return "Débit (kbit/s)";
    case IDS_DELIVERY_LOUDNESS:
      return "Sonie visée (LUFS)";
    case IDS_DELIVERY_CEILING:
      return "Plafond de crête (dBTP)";
    case IDS_DELIVERY_LEVEL_CLIPS:
      return "Niveler les sons";
    case IDS_DELIVERY_CHAPTERS:
      return "Chapitres";
    case IDS_DELIVERY_FOLDER:
      return "Dossier des bandes sonores";
    case IDS_CHAPTERS_NONE:
      return "Aucun";
    case IDS_CHAPTERS_MERGED:
      return "Un par commentaire, silences joints au précédent";
    case IDS_CHAPTERS_LEFT_OUT:
      return "Un par commentaire, silences omis";
    case IDS_TOO_MANY_CHAPTERS:
      // The limit of 999 is written out; only the format name is filled in.
      return "Le format %s ne prend pas plus de 999 chapitres : choisissez MP3 ou moins de chapitres";
    case IDS_CLIP_TOO_LARGE:
      return "Le son %s est trop long : décodé, il dépasserait 2 Go. Coupez-le ou choisissez un son plus court";
    case IDS_CLIP_NO_MEMORY:
      return "Mémoire insuffisante pour lire le son %s";
    case IDS_SOUNDTRACK_TOO_LONG:
      // The length that would result comes first, the limit second.
      return "La bande sonore durerait %s : elle ne peut pas dépasser %s. Raccourcissez la liste des commentaires";
    case IDS_REASON_FOLDER:
      return "c'est un dossier, pas un fichier";
    case IDS_REASON_PIPE:
      return "c'est un tube nommé, pas un fichier";
    case IDS_REASON_DEVICE:
      return "c'est un périphérique, pas un fichier";
    case IDS_QUIT_UNSAVED:
      return "Les listes ont changé depuis la dernière sauvegarde. Quitter sans les sauver ?";
    case IDS_REPLACE_FOREIGN_WAV:
      return "Le fichier %s existe déjà et n'est pas une bande sonore fabriquée ici. Le "
             "remplacer ?";
    case IDS_NAME_HAS_SEPARATOR:
      // The doubled backslash is one character in the text shown.
      return "Le nom %s ne peut pas contenir / ni \\";
    case IDS_STATUS_BUILT:
      return "Bande sonore %s fabriquée : %s s";
    case IDS_STATUS_SAVED:
      return "Séquence %s sauvée";
    case IDS_STATUS_RECALLED:
      return "Séquence %s rappelée";
    case IDS_FILTER_SOUNDTRACKS:
      return "Dossier des bandes sonores|*.WAV";
    case IDS_REASON_NOT_FOUND:
      return "fichier introuvable";
    case IDS_REASON_NOT_READABLE:
      return "fichier illisible";
    case IDS_REASON_NOT_A_SOUND:
      return "pas un fichier son";
    case IDS_REASON_UNSUPPORTED:
      return "format non pris en charge";
    case IDS_REASON_TRUNCATED:
      return "fichier tronqué";
    case IDS_REASON_TOO_LARGE:
      return "fichier trop grand";
    case IDS_REASON_NO_MEMORY:
      return "mémoire insuffisante";
    case IDS_REASON_WRITE_FAILED:
      return "écriture impossible";
    case IDS_REASON_UNKNOWN:
      return "lecture impossible";
    case IDS_UNDO:
      // Takes the name of an edit: with the text of IDS_EDIT_MOVE it reads "Défaire Déplacer".
      return "Défaire %s";
    case IDS_REDO:
      return "Refaire %s";
    case IDS_EDIT_ADD:
      return "Ajouter";
    case IDS_EDIT_INSERT:
      return "Insérer";
    case IDS_EDIT_MODIFY:
      return "Modifier";
    case IDS_EDIT_DELETE:
      return "Détruire";
    case IDS_EDIT_MOVE:
      return "Déplacer";
    case IDS_EDIT_DROP:
      return "Déposer";
    case IDS_EDIT_RECALL:
      return "Rappeler la séquence";
    case IDS_EDIT_COMMENT_LEVEL:
      return "Niveau commentaire";
    case IDS_EDIT_MUSIC_LEVEL:
      return "Niveau musique";
    case IDS_EDIT_SLOPE:
      return "Pente";
    case IDS_FOLDER_MISSING:
      return "Le dossier %s n'existe pas";
    case IDS_FOLDER_UNREADABLE:
      return "Le dossier %s ne peut pas être lu";
    case IDS_DROP_OUTSIDE_FOLDER:
      return "Le fichier %s n'est pas dans le dossier %s";
    case IDS_DROP_NOT_A_CLIP:
      return "Le fichier %s n'est pas un son que Kestrova sait lire";
    case IDS_RECALL_UNSAVED:
      return "Les listes ont changé depuis la dernière sauvegarde. Les remplacer par la séquence "
             "%s ?";
    case IDS_QUIT_SAVE:
      return "Sauver la séquence";
    case IDS_QUIT_DISCARD:
      return "Quitter sans sauver";
    case IDS_CANCEL:
      return "Annuler";
    case IDS_BUILD_CANCELLED:
      return "Fabrication de %s annulée : aucun fichier remplacé";
    case IDS_CLOSE_DURING_BUILD:
      return "Une bande sonore est en cours de fabrication. L'annuler et quitter ?";
    case IDS_REPLACE_FOREIGN_FILE:
      return "Le fichier %s existe déjà et n'a pas été écrit par une fabrication ici. Le "
             "remplacer ?";
    case IDS_SETTINGS_NOT_WRITTEN:
      return "Les réglages n'ont pas pu être enregistrés dans %s";
    case IDS_PICKER_SEARCH:
      return "Rechercher :";
    case IDS_PICKER_DURATION:
      return "Durée";
    case IDS_PICKER_FORMAT:
      return "Format";
    case IDS_PICKER_NAME:
      return "Nom";
    case IDS_BUILD_PROGRESS:
      // The lone "%" is followed by a space, so it is not taken for a placeholder: "42" and
      // "a.wav" give "42 % — a.wav".
      return "%s % — %s";
    case IDS_UNDO_MENU:
      return "Édition";
    case IDS_DROP_CAPTION_COMMENTS:
      return "Sélection de commentaire";
    case IDS_DROP_CAPTION_MUSIC:
      return "Sélection de musique";
    case IDS_DROP_TOTAL:
      return "Durée totale du son (dixièmes de seconde):";
    case IDS_DROP_AMPLIFICATION:
      return "Amplification:";
    case IDS_QUIT_UNSAVED_CHOICE:
      return "Les listes ont changé depuis la dernière sauvegarde. Les sauver avant de quitter ?";
    case IDS_PARAMS_NOT_WRITTEN:
      return "Le fichier %s n'a pas pu être écrit";
    case IDS_CLI_FOREIGN_FILE:
      return "Le fichier %s existe déjà et n'a pas été écrit par une fabrication ici : --force le "
             "remplace";
    case IDS_ENTER_INTEGER:
      return "Tapez un nombre entier.";
    default:
      // An unknown id gives an empty text, not null, because the functions below build a
      // std::string from the result and that is undefined for null.
      return "";
  }
}

// Fills the first "%s" only; later ones stay visible, so a text with several needs the list form.
// A text without one is returned unchanged and the argument is dropped.
std::string formatString(int id, const std::string& arg) {
  std::string text = loadString(id);
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

}  // namespace kestrova

namespace kestrova {

std::string formatString(int id, std::initializer_list<std::string> args) {
  std::string text = loadString(id);
  std::size_t from = 0;
  for (const std::string& arg : args) {
    const std::size_t at = text.find("%s", from);
    // More arguments than placeholders: the rest are ignored. With too few, the remaining "%s"
    // stay in the text.
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    // The search resumes after the inserted text, so a "%s" inside an argument is not filled by
    // the next one: a clip named "a%s.wav" keeps its name.
    from = at + arg.size();
  }
  return text;
}

}  // namespace kestrova

namespace kestrova {

std::string stringPart(int id, int index) {
  const std::string text = loadString(id);
  std::size_t from = 0;
  // Each turn skips one part. For "Titre|Artiste|Album|..." and index 2, from goes from 0 to 6 to
  // 14, where "Album" begins. An index of 0 or below skips nothing and gives the first part.
  for (int k = 0; k < index; ++k) {
    from = text.find('|', from);
    // Past the last part the result is empty, which a caller cannot tell from a part that is
    // itself empty.
    if (from == std::string::npos) return {};
    ++from;
  }
  const std::size_t end = text.find('|', from);
  // The last part has no "|" after it and runs to the end of the text. In the example end is 19,
  // so 19 - 14 = 5 characters are taken.
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace kestrova
