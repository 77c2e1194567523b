/*
 * Turns lists of (name, English, French) entries into constants and a table, and gives the
 * functions that turn one constant into a string to show. The same lists are expanded twice, first
 * into Text objects and then into rows that point at them, so both come from one source. A caller
 * hands a constant to tr(), which asks Lang::pick for the current language and then fills any "{}"
 * by position. The list macros are undefined once both passes are done, so code that includes this
 * header sees only the constants, the table and tr().
 */
#pragma once

#include <juce_core/juce_core.h>

#include "service/Language.h"

// One text of the interface in both of its languages, as UTF-8.
struct Text
{
    // What is shown while the interface is in English, which need not be English itself:
    // switchLanguageTip holds "Passer en français" here. In the constants below this points at a
    // string literal, which lives as long as the program, so it is not to be freed or written to.
    // A plain char pointer carries no encoding, so whatever reads it has to know that the bytes
    // are UTF-8.
    const char* english;
    // Has to stay the second field: the constants are filled by position and both fields have the
    // same type, so swapping the two would swap the languages without an error. A translation
    // needs as many "{}" as the English, in the same order of meaning, because the values are put
    // in by position. In soundsShownOf both languages name the shown count first and the total
    // second, as "{} of {} sounds" and "{} sons sur {}".
    const char* french;
};

// Every text of the interface, by page. Each line is X (name, English, French); the lists below
// become the constants Texts::name and the table Texts::all. A "{}" in a text stands for the value
// passed to tr() with it.

// The header: tabs, search, account and language buttons, update notice. The language switch is
// labelled in the language it switches to.
#define DIVOVA_HEADER_TEXTS(X) \
    X (storeTab,             "Store",                   "Boutique") \
    X (libraryTab,           "My library",              "Ma bibliothèque") \
    X (customTab,            "Made to order",           "Sur mesure") \
    X (signOut,              "Sign out",                "Déconnexion") \
    X (myAccount,            "My account",              "Mon compte") \
    X (searchPlaceholder,    "Search packs and sounds", "Rechercher packs et sons") \
    X (help,                 "Help",                    "Aide") \
    X (switchLanguage,       "FR",                      "EN") \
    X (switchLanguageTip,    "Passer en français",      "Switch to English") \
    X (update,               "Update",                  "Mise à jour") \
    X (offline,              "Offline",                 "Hors ligne") \
    X (offlineTip, \
       "The service can't be reached ({}). My library works with the sounds on this computer.", \
       "Le service est injoignable ({}). Ta bibliothèque marche avec les sons présents sur cet ordinateur.") \
    X (interfaceSize,        "Interface size",          "Taille de l'interface") \
    X (updateTip, \
       "Version {} is out: download it from the website, then install it over this one.", \
       "Version {} est sortie : télécharge-la sur le site, puis installe-la par-dessus celle-ci.")

// The Store: the pack grid, a pack's page, getting a pack and paying for it.
#define DIVOVA_STORE_TEXTS(X) \
    X (storeUnavailable, \
       "The Store could not be loaded. Check your connection.", \
       "La boutique n'a pas pu être chargée. Vérifie ta connexion.") \
    X (storeOffline,         "The Store can't be reached right now.", "La boutique est injoignable pour l'instant.") \
    X (retry,                "Retry",                   "Réessayer") \
    X (noPackMatches,        "No pack matches these filters.", "Aucun pack ne correspond à ces filtres.") \
    X (newBadge,             "NEW",                     "NOUVEAU") \
    X (inYourLibrary,        "In your library",         "Dans ta bibliothèque") \
    X (freeBadge,            "Free",                    "Gratuit") \
    X (preview,              "Preview",                 "Écouter") \
    X (acceptLicence,        "I accept the licence",    "J'accepte la licence") \
    X (joinUpdates, \
       "Join the divova.tovél updates (what this free pack is exchanged for)", \
       "Je m'inscris aux nouveautés divova.tovél (la contrepartie de ce pack gratuit)") \
    X (openInLibrary,        "Open in My library",      "Ouvrir dans ma bibliothèque") \
    X (getItFree,            "Get it free",             "Obtenir gratuitement") \
    X (buyFor,               "Buy  {}",                 "Acheter  {}") \
    X (pickAPack,            "Pick a pack to see what's inside.", "Choisis un pack pour voir son contenu.") \
    X (loadingPreview,       "Loading preview...",      "Chargement de l'extrait...") \
    X (noPreview,            "No preview",              "Pas d'extrait") \
    X (tickBothBoxes,        "Tick both boxes to get this free pack.", "Coche les deux cases pour obtenir ce pack gratuit.") \
    X (addingToLibrary,      "Adding it to your library...", "Ajout à ta bibliothèque...") \
    X (openingPayment,       "Opening the secure payment page...", "Ouverture de la page de paiement sécurisée...") \
    X (paymentNotOpened, \
       "The payment page could not be opened. Please try again in a moment.", \
       "La page de paiement n'a pas pu s'ouvrir. Réessaie dans un instant.") \
    X (payInWindow, \
       "Pay in the window that just opened (PayPal or card).\nYour pack appears here and in My library as soon as it's paid.", \
       "Paie dans la fenêtre qui vient de s'ouvrir (PayPal ou carte).\nTon pack apparaît ici et dans ta bibliothèque dès le paiement.") \
    X (thankYou,             "Thank you! Your new pack is in My library.", "Merci ! Ton nouveau pack est dans ta bibliothèque.")

// My library: the empty grid, a pack's sounds, previewing and dragging them, layer names.
#define DIVOVA_SOUNDS_TEXTS(X) \
    X (libraryEmpty, \
       "Your packs appear here once you buy or download them. Have a look at the Store.", \
       "Tes packs apparaissent ici dès que tu les achètes ou les télécharges. Jette un œil à la boutique.") \
    X (soundColumn,          "Sound",                   "Son") \
    X (keyColumn,            "Key",                     "Tona.") \
    X (lengthColumn,         "Len",                     "Durée") \
    X (previewVolume,        "Preview volume",          "Volume d'écoute") \
    X (previewVolumeAtLevel, "Preview volume: every sound at {} LUFS", "Volume d'écoute : chaque son à {} LUFS") \
    X (previewVolumeOwnLevel, "Preview volume: every sound at its own level, {} dB", "Volume d'écoute : chaque son à son propre niveau, {} dB") \
    X (sameLoudness,         "Every sound at the same loudness", "Chaque son au même volume sonore") \
    X (downloadingDragAgain, "Downloading... drag again in a second.", "Téléchargement... reglisse dans une seconde.") \
    X (loadingSounds,        "Loading sounds...",       "Chargement des sons...") \
    X (allSections,          "All sections",            "Toutes les sections") \
    X (clickToPreview,       "Click to preview",        "Clique pour écouter") \
    X (dragASound,           "drag a sound (or a selection) onto a track", "glisse un son (ou une sélection) sur une piste") \
    X (showInFolder,         "Show in folder",          "Afficher dans le dossier") \
    X (copyFilePath,         "Copy file path",          "Copier le chemin") \
    X (pickOneOfYourPacks,   "Pick one of your packs to see its sounds.", "Choisis un de tes packs pour voir ses sons.") \
    X (soundCount,           "{} sounds",               "{} sons") \
    X (soundsShownOf,        "{} of {} sounds",         "{} sons sur {}") \
    X (highHarmony,          "High harmony",            "Harmonie haute") \
    X (lowHarmony,           "Low harmony",             "Harmonie basse") \
    X (fullStack,            "Full stack (all layers)", "Full stack (toutes les couches)") \
    X (packColumn,           "Pack",                    "Pack") \
    X (favourites,           "Favourites",              "Favoris") \
    X (favouriteTip,         "Favourite (F)",           "Favori (F)") \
    X (cancelDownload,       "Cancel download",         "Annuler le téléchargement") \
    X (oneDownloadRunning,   "1 download running (Esc cancels)", "1 téléchargement en cours (Échap pour annuler)") \
    X (downloadsRunning,     "{} downloads running (Esc cancels)", "{} téléchargements en cours (Échap pour annuler)") \
    X (needsNetwork,         "Not on this computer yet: it needs the network.", "Pas encore sur cet ordinateur : il faut le réseau.") \
    X (searchAllPacks,       "Search in all your packs", "Recherche dans tous tes packs") \
    X (favouritesAllPacks,   "Favourites from all your packs", "Favoris de tous tes packs") \
    X (searchingOtherPacks,  "Reading your other packs...", "Lecture de tes autres packs...") \
    X (askDownload, \
       "{} sounds ({}) are not on this computer yet. Download them all?", \
       "{} sons ({}) ne sont pas encore sur cet ordinateur. Tout télécharger ?") \
    X (downloadAll,          "Download",                "Télécharger") \
    X (kilobytes,            "{} KB",                   "{} Ko") \
    X (diskSpace,            "Disk space",              "Espace disque") \
    X (diskSpaceTip, \
       "Disk space: what your sounds take on this computer, and freeing it", \
       "Espace disque : la place que tes sons prennent sur cet ordinateur, et la libérer") \
    X (packOnDisk,           "{} on disk",              "{} sur le disque") \
    X (allOnDisk,            "{} on disk in all",       "{} sur le disque en tout") \
    X (diskAllPacks,         "All packs: {}",           "Tous les packs : {}") \
    X (diskMatchedCopies,    "matched copies: {}",      "copies calées : {}") \
    X (measuringDisk,        "Measuring the space on disk...", "Mesure de la place sur le disque...") \
    X (freeingDisk,          "Freeing the space on disk...", "Libération de la place sur le disque...") \
    X (removeDownloads,      "Remove downloaded sounds…", "Supprimer les sons téléchargés…") \
    X (clearCopies,          "Clear matched copies…",   "Vider les copies calées…") \
    X (askRemoveDownloads, \
       "Remove this pack's downloaded sounds ({})? The pack stays in your library; its sounds download again when needed.", \
       "Supprimer les sons téléchargés de ce pack ({}) ? Le pack reste dans ta bibliothèque ; ses sons se retéléchargent au besoin.") \
    X (askClearCopies, \
       "Clear every matched copy ({})? A copy is made again the next time a drag needs it.", \
       "Vider toutes les copies calées ({}) ? Une copie est refaite la prochaine fois qu'un glisser en a besoin.") \
    X (includingOneUsed,     "Including 1 file used in projects", "Y compris 1 fichier utilisé dans des projets") \
    X (includingUsed,        "Including {} files used in projects", "Y compris {} fichiers utilisés dans des projets") \
    X (includingUsedTip, \
       "Files you dragged into a host: its projects may still use them", \
       "Des fichiers que tu as glissés dans un hôte : ses projets s'en servent peut-être encore") \
    X (confirmRemove,        "Remove",                  "Supprimer") \
    X (confirmClear,         "Clear",                   "Vider") \
    X (cancelFreeing,        "Cancel",                  "Annuler") \
    X (freedNotice,          "{} freed on disk",        "{} libérés sur le disque") \
    X (megabytes,            "{} MB",                   "{} Mo") \
    X (gigabytes,            "{} GB",                   "{} Go")

// My library's sync: previews and drags at the host's tempo and in the project's key.
#define DIVOVA_SYNC_TEXTS(X) \
    X (sync,                 "Sync",                    "Synchro") \
    X (syncTip, \
       "Loops play at the host's tempo, from its next bar, and drag out already at that tempo", \
       "Les boucles jouent au tempo de l'hôte, dès sa prochaine mesure, et se glissent déjà à ce tempo") \
    X (tempoTip,             "Tempo of the previews",   "Tempo des écoutes") \
    X (keyOff,               "Key: off",                "Tona. : aucune") \
    X (projectKey,           "Project key",             "Tonalité du projet") \
    X (projectKeyTip, \
       "Your project's key: sounds are moved to it by the shortest interval", \
       "La tonalité de ton projet : les sons y sont transposés par le plus court chemin") \
    X (matchingDragAgain, \
       "Matching the tempo and key... drag again in a second.", \
       "Calage du tempo et de la tonalité... reglisse dans une seconde.") \
    X (matchingSomeReady, \
       "{} of {} ready, matching the rest... drag again in a second.", \
       "{} sur {} prêts, calage du reste... reglisse dans une seconde.") \
    X (matchingFailed,       "This sound could not be matched.", "Ce son n'a pas pu être calé.") \
    X (hostTempoOutOfRange, \
       "The host's tempo, {} BPM, is outside 20 to 400 BPM: loops play as they are, not synced.", \
       "Le tempo de l'hôte, {} BPM, sort de 20 à 400 BPM : les boucles jouent telles quelles, sans synchro.")

// My library's sounds that fit the project, their shape, and the preview that follows the selection.
#define DIVOVA_FIT_TEXTS(X) \
    X (fitsKey,              "Fits my key",             "Dans ma tonalité") \
    X (fitsKeyTip, \
       "Only the sounds in the project's key, its relative key or at most two semitones away, which the matching moves", \
       "Seulement les sons dans la tonalité du projet, sa relative ou à deux demi-tons au plus, que le calage y amène") \
    X (fitsKeyNeedsKey, \
       "Pick the project's key first, in the key box beside Sync: the sounds that fit are chosen by it", \
       "Choisis d'abord la tonalité du projet, dans la liste à côté de Sync : les sons qui y vont en dépendent") \
    X (noSoundFits,          "No sound here fits the project: turn a fit filter off to see them all.", \
                             "Aucun son ici ne va avec le projet : enlève un filtre pour tous les voir.") \
    X (fitsTempo,            "Fits my tempo",           "Dans mon tempo") \
    X (fitsTempoTip, \
       "Only the loops within 8 % of the project's tempo, of half or of twice it; one-shots always fit", \
       "Seulement les boucles à 8 % près du tempo du projet, de sa moitié ou de son double ; les one-shots vont toujours") \
    X (reverse,              "Reverse",                 "Inverser") \
    X (reverseTip, \
       "Plays the sound backwards; a reversed loop still starts on the bar", \
       "Joue le son à l'envers ; une boucle inversée part toujours sur la mesure") \
    X (pitch,                "Pitch",                   "Hauteur") \
    X (pitchItem,            "Pitch {}",                "Hauteur {}") \
    X (pitchTip, \
       "Moves the sound by up to an octave, its formants kept, on top of the project's key", \
       "Transpose le son jusqu'à une octave, ses formants gardés, en plus de la tonalité du projet") \
    X (halfTime,             "Half time",               "Demi-vitesse") \
    X (halfTimeTip, \
       "Plays the sound twice as long, its pitch kept", \
       "Joue le son deux fois plus long, sa hauteur gardée") \
    X (doubleTime,           "Double time",             "Double vitesse") \
    X (doubleTimeTip, \
       "Plays the sound half as long, its pitch kept", \
       "Joue le son deux fois plus court, sa hauteur gardée") \
    X (autoplay,             "Autoplay",                "Lecture auto") \
    X (autoplayTip, \
       "Plays the sound you select with the arrow keys", \
       "Joue le son que tu choisis avec les flèches")

// Made to order: the offers, the brief form, its checks and sending, the orders and their stages.
#define DIVOVA_CUSTOM_TEXTS(X) \
    X (fromPrice,            "from {}",                 "dès {}") \
    X (exclusive,            "Exclusive: this vocal is yours alone", "Exclusif : cette voix n'est qu'à toi") \
    X (express,              "Express: preview in {} days", "Express : pré-écoute sous {} jours") \
    X (onlyIfYouKeepIt,      "only if you keep it",     "seulement si tu gardes") \
    X (artistName,           "Artist name",             "Nom d'artiste") \
    X (artistPlaceholder,    "Your artist name",        "Ton nom d'artiste") \
    X (song,                 "Song",                    "Chanson") \
    X (songPlaceholder,      "Song to cover",           "Chanson à reprendre") \
    X (by,                   "By",                      "De") \
    X (originalArtist,       "Original artist",         "Artiste d'origine") \
    X (vocalLanguage,        "Vocal language",          "Langue de la voix") \
    X (frenchAndEnglish,     "French and English",      "Français et anglais") \
    X (keyLabel,             "Key",                     "Tonalité") \
    X (keyPlaceholder,       "e.g. Am",                 "ex. Am") \
    X (yourInstrumental,     "Your instrumental",       "Ton instru") \
    X (dropInstrumental, \
       "Drop your instrumental here (from Ableton or the Finder)", \
       "Glisse ton instru ici (depuis Ableton ou le Finder)") \
    X (dropInstrumentalFileManager, \
       "Drop your instrumental here (from Ableton or the file manager)", \
       "Glisse ton instru ici (depuis Ableton ou le gestionnaire de fichiers)") \
    X (chooserOpen,          "Open",                    "Ouvrir") \
    X (chooserFile,          "file:",                   "nom :") \
    X (chooserUp,            "Go up to parent directory", "Dossier parent") \
    X (chooserHome,          "Home folder",             "Dossier personnel") \
    X (chooserDocuments,     "Documents",               "Documents") \
    X (chooserMusic,         "Music",                   "Musique") \
    X (chooserPictures,      "Pictures",                "Images") \
    X (chooserDesktop,       "Desktop",                 "Bureau") \
    X (sendingFile,          "Sending {}",              "Envoi {}") \
    X (chooseFile,           "Choose a file...",        "Choisir un fichier...") \
    X (linkPlaceholder, \
       "Optional: a link (Drive, WeTransfer, SoundCloud)", \
       "Facultatif : un lien (Drive, WeTransfer, SoundCloud)") \
    X (yourBrief,            "Your brief",              "Ton brief") \
    X (briefPlaceholder, \
       "Mood, references, story, what the vocal should feel like...", \
       "Ambiance, références, histoire, ce que la voix doit faire ressentir...") \
    X (avoid,                "What you really don't want", "Ce que tu ne veux surtout pas") \
    X (optional,             "Optional",                "Facultatif") \
    X (deadline,             "Ideal deadline",          "Échéance souhaitée") \
    X (deadlinePlaceholder,  "e.g. end of November",    "ex. fin novembre") \
    X (acceptTerms, \
       "I accept the terms, the licence and the terms of sale", \
       "J'accepte les conditions, la licence et les CGV") \
    X (termsOfSale,          "Terms of sale",           "CGV") \
    X (bookACall,            "Rather talk first? Book a 15-min call", "Plutôt en parler ? Réserve un appel de 15 min") \
    X (sendBrief,            "Send my brief",           "Envoyer mon brief") \
    X (fileTooLarge,         "This file is over 500 MB: send a link instead.", "Ce fichier dépasse 500 Mo : envoie plutôt un lien.") \
    X (addArtistName,        "Add your artist name.",   "Ajoute ton nom d'artiste.") \
    X (tickTerms,            "Tick the box to accept the terms.", "Coche la case pour accepter les conditions.") \
    X (whichSong,            "Which song should I cover?", "Quelle chanson dois-je reprendre ?") \
    X (addInstrumental, \
       "Add your instrumental (drop the file, or paste a link).", \
       "Ajoute ton instru (glisse le fichier, ou colle un lien).") \
    X (sendingInstrumental,  "Sending your instrumental...", "Envoi de ton instru...") \
    X (sendingBrief,         "Sending your brief...",   "Envoi de ton brief...") \
    X (briefSent, \
       "Brief sent! Reference {}.\nYou'll get an email as soon as I accept it. Follow it on the left.", \
       "Brief envoyé ! Référence {}.\nTu reçois un email dès que je l'accepte. Suis-le à gauche.") \
    X (myOrders,             "MY ORDERS",               "MES COMMANDES") \
    X (ordersEmpty,          "Your briefs and their progress show up here.", "Tes briefs et leur avancement s'affichent ici.") \
    X (ordersSignedOut,      "Sign in to send a brief and follow it here.", "Connecte-toi pour envoyer un brief et le suivre ici.") \
    X (loading,              "Loading...",              "Chargement...") \
    X (stageReceived,        "Brief received",          "Brief reçu") \
    X (stageExpressFee,      "Waiting for the express fee", "En attente du supplément express") \
    X (stageCall,            "Call booked",             "Appel prévu") \
    X (stageWriting,         "Being written",           "En cours d'écriture") \
    X (stagePreview,         "Preview ready: your turn", "Pré-écoute prête : à toi") \
    X (stageFeedback,        "Your feedback is in",     "Ta réponse est reçue") \
    X (stageDelivered,       "Delivered",               "Livré") \
    X (stageCancelled,       "Cancelled",               "Annulé") \
    X (stageDeclined,        "Not taken",               "Non retenu")

// Sign-in: the card, the email and code steps.
#define DIVOVA_SIGN_IN_TEXTS(X) \
    X (yourVocalLibrary,     "Your vocal library",      "Ta bibliothèque vocale") \
    X (signInPitch, \
       "Sign in with your email to get packs\nand drag them straight into your track.", \
       "Connecte-toi avec ton email pour obtenir des packs\net les glisser directement dans ton morceau.") \
    X (emailPlaceholder,     "Email used on divova.tovél", "Ton email") \
    X (codePlaceholder,      "6-digit code",            "Code à 6 chiffres") \
    X (sendCode,             "Send me a code",          "Recevoir un code") \
    X (signIn,               "Sign in",                 "Se connecter") \
    X (enterEmail,           "Enter your email.",       "Entre ton email.") \
    X (sendingCode,          "Sending...",              "Envoi...") \
    X (codeSent,             "A code is on its way.\nCheck your inbox (and spam).", "Un code arrive par email.\nRegarde aussi dans les spams.") \
    X (checkingCode,         "Checking...",             "Vérification...")

// The filters over the pack grid: genre chips, key, language, order.
#define DIVOVA_FILTER_TEXTS(X) \
    X (allGenres,            "All",                     "Tous") \
    X (anyKey,               "Any key",                 "Toutes tonalités") \
    X (anyLanguage,          "Any language",            "Toutes langues") \
    X (sortByNewest,         "Newest",                  "Nouveautés") \
    X (sortByPrice,          "Price",                   "Prix") \
    X (sortByName,           "Name",                    "Nom") \
    X (moreGenres,           "More",                    "Plus") \
    X (moreGenresTitle,      "More genres",             "Autres genres")

// What assistive technologies read out: names of controls without a caption, a card's and a
// row's states, and the changes announced.
#define DIVOVA_ACCESSIBILITY_TEXTS(X) \
    X (packsTitle,           "Packs",                   "Packs") \
    X (soundsTitle,          "Sounds",                  "Sons") \
    X (packContents,         "What's in the pack",      "Contenu du pack") \
    X (tempoRange,           "Tempo range",             "Plage de tempo") \
    X (sortOrder,            "Sort order",              "Tri") \
    X (sectionFilter,        "Section",                 "Section") \
    X (variantFilter,        "Version",                 "Version") \
    X (newState,             "new",                     "nouveau") \
    X (ownedState,           "in your library",         "dans ta bibliothèque") \
    X (onDisk,               "on disk",                 "sur le disque") \
    X (notDownloaded,        "not downloaded",          "pas téléchargé") \
    X (downloadingState,     "downloading",             "téléchargement") \
    X (playingState,         "playing",                 "en lecture") \
    X (signedInAs,           "Signed in as {}",         "Connecté en tant que {}") \
    X (signedOutNotice,      "Signed out",              "Déconnecté") \
    X (downloadedNotice,     "{} downloaded",           "{} téléchargé") \
    X (purchaseNotice,       "Purchase received: {} is in My library", "Achat reçu : {} est dans ta bibliothèque")

// What went wrong with the service, when it gave no words of its own.
#define DIVOVA_ERROR_TEXTS(X) \
    X (errorNoConnection,    "No connection to divova.tovél.", "Pas de connexion à divova.tovél.") \
    X (errorStatus,          "Error {}",                "Erreur {}") \
    X (errorUnreadable,      "Unreadable answer ({}).", "Réponse illisible ({}).") \
    X (errorSessionExpired,  "Session expired.",        "Session expirée.") \
    X (errorDownload,        "Download failed.",        "Échec du téléchargement.") \
    X (errorDownloadStatus,  "Download failed ({}).",   "Échec du téléchargement ({}).") \
    X (errorUploadRefused,   "Upload refused.",         "Envoi refusé.") \
    X (errorUploadOffline,   "Upload failed: check your connection.", "Échec de l'envoi : vérifie ta connexion.") \
    X (errorUpload,          "Upload failed.",          "Échec de l'envoi.") \
    X (errorUnreadableFile,  "Can't read this file.",   "Impossible de lire ce fichier.") \
    X (errorDiskFull,        "Not enough space on the disk.", "Pas assez d'espace sur le disque.") \
    X (errorCannotWrite,     "Cannot write into {}.",   "Impossible d'écrire dans {}.") \
    X (errorTooSlow,         "The download all but stopped: check your connection.", "Le téléchargement s'est presque arrêté : vérifie ta connexion.") \
    X (starsNotSaved,        "Your stars are not saved yet: {}", "Tes favoris ne sont pas encore enregistrés : {}") \
    X (settingsNotSaved,     "Your settings are not saved yet: {}", "Tes réglages ne sont pas encore enregistrés : {}")

// Shared by several pages.
#define DIVOVA_COMMON_TEXTS(X) \
    X (english,              "English",                 "Anglais") \
    X (french,               "French",                  "Français") \
    X (other,                "Other",                   "Autre") \
    X (bars,                 "bar {}",                  "mesure {}")

// Joins the lists by handing the same X to each, so one call visits the texts in the order written
// here. A new list has to be named here to produce constants and table rows, and wants its own
// #undef further down. The names of the lists all land in one namespace, so a name used in two
// lists is a redefinition and does not compile; "Entry" and "all" are taken there as well. Commas
// inside the quoted texts do no harm, since a string literal is a single macro argument.
#define DIVOVA_TEXTS(X) \
    DIVOVA_HEADER_TEXTS (X) DIVOVA_STORE_TEXTS (X) DIVOVA_SOUNDS_TEXTS (X) DIVOVA_SYNC_TEXTS (X) DIVOVA_FIT_TEXTS (X) DIVOVA_CUSTOM_TEXTS (X) \
    DIVOVA_SIGN_IN_TEXTS (X) DIVOVA_FILTER_TEXTS (X) DIVOVA_ACCESSIBILITY_TEXTS (X) DIVOVA_ERROR_TEXTS (X) DIVOVA_COMMON_TEXTS (X)

namespace Texts
{
   // Makes one constant per entry: X (retry, "Retry", "Réessayer") becomes inline constexpr Text
   // retry { "Retry", "Réessayer" }. The semicolon is part of the macro because the lists put
   // nothing between their entries. "inline" gives the program a single object for each text,
   // whichever source file includes this header; a plain constexpr would be a separate copy in
   // each of them, and the shared table below would then point at different objects depending on
   // the file.
   #define DIVOVA_DECLARE_TEXT(id, en, fr) inline constexpr Text id { en, fr };
    // The first pass over the lists. It has to come before the table, whose rows take the address
    // of these constants and so need them declared already. The constants are set at compile time,
    // so code that runs while other globals are being constructed can use them.
    DIVOVA_TEXTS (DIVOVA_DECLARE_TEXT)
   #undef DIVOVA_DECLARE_TEXT

    // Every text above with its name, in the order of the lists.
    struct Entry
    {
        // The constant's identifier as written in the list, for example "retry", and not a text to
        // show. It is the same in both languages, and it changes when the constant is renamed, so
        // anything that looks a text up by this name has to follow the rename.
        const char* name;
        // Points at the constant itself and not at a copy: the row for retry holds &Texts::retry.
        // A row found by walking the table can therefore go straight to tr() as *entry.text, and
        // comparing addresses tells which text it is. The rows of the table below each take the
        // address of a real object, so none of their pointers is null.
        const Text* text;
    };

   // Makes one table row per entry: X (retry, "Retry", "Réessayer") becomes Entry { "retry",
   // &retry }, followed by a comma. The # turns the identifier into a string literal. The two
   // texts are ignored in this pass because the row reaches them through the constant, so they are
   // written out only once. The comma left after the last row is allowed in a braced list.
   #define DIVOVA_LIST_TEXT(id, en, fr) Entry { #id, &id },
    // The second pass over the same lists, so each constant has its row and a new entry needs no
    // change here. The array's size comes from the number of rows; loop over it with a range-based
    // for rather than a written count. The order is that of the lists: storeTab is the first row
    // and bars the last. Adding a text in the middle shifts the rows after it, so keep a name or a
    // pointer to remember a text, not an index.
    inline constexpr Entry all[] { DIVOVA_TEXTS (DIVOVA_LIST_TEXT) };
   #undef DIVOVA_LIST_TEXT
}

#undef DIVOVA_TEXTS
#undef DIVOVA_HEADER_TEXTS
#undef DIVOVA_STORE_TEXTS
#undef DIVOVA_SOUNDS_TEXTS
#undef DIVOVA_SYNC_TEXTS
#undef DIVOVA_FIT_TEXTS
#undef DIVOVA_CUSTOM_TEXTS
#undef DIVOVA_SIGN_IN_TEXTS
#undef DIVOVA_FILTER_TEXTS
#undef DIVOVA_ACCESSIBILITY_TEXTS
#undef DIVOVA_ERROR_TEXTS
#undef DIVOVA_COMMON_TEXTS

// The text in the interface's current language.
inline juce::String tr (const Text& text)
{
    // Both versions go to pick, which chooses between them at the time of the call. The string
    // returned does not change when the language is switched later, so a control that stores it,
    // such as a label or a button, has to be given its text again after a switch. No "{}" is
    // filled here: a text such as buyFor, passed without a value, keeps its braces and would show
    // them to the user.
    return Lang::pick (text.english, text.french);
}

// The text in the current language with its "{}" replaced by value (which is not searched again).
inline juce::String tr (const Text& text, const juce::String& value)
{
    // replace() changes each "{}" it finds and carries on after the text it has put in, so a value
    // that itself contains "{}" is left as it is. With soundCount and "12" the result is "12
    // sounds" in English and "12 sons" in French. A text without "{}" comes back unchanged and the
    // value is dropped; an empty value just removes the braces. A text with two "{}" gets the same
    // value in both places, "12 of 12 sounds" for soundsShownOf, so such a text needs the version
    // below. Numbers and units have to be formatted by the caller.
    return tr (text).replace ("{}", value);
}

// The text in the current language with its first "{}" replaced by first and its second by second
// (neither value is searched again).
inline juce::String tr (const Text& text, const juce::String& first, const juce::String& second)
{
    // Fetched once and kept, because the positions found next are only valid for this very string.
    // The second "{}" of soundsShownOf starts at 6 in "{} of {} sounds" but at 12 in "{} sons sur
    // {}", so positions taken from one language must not be used to cut the other.
    const auto t = tr (text);
    // The position of the first "{}", or -1 when the text has none. It counts characters and not
    // UTF-8 bytes, so accented letters before the braces do not shift it, and substring() below
    // counts in the same way. It is 0 for a text that opens with its first value, such as
    // askDownload.
    const auto a = t.indexOf ("{}");
    // The search starts two characters further on, past the "{}" already found; starting at a
    // would find the same one again. The result still counts from the start of t and not from a +
    // 2, which the cuts below rely on. For askDownload in English, "{} sounds ({}) are not...", a
    // is 0, the search starts at 2 and b is 11. When there is no first "{}" there can be no
    // second, so b is set to -1 without a search.
    const auto b = a < 0 ? -1 : t.indexOf (a + 2, "{}");
    // Testing b alone covers both cases, since b is also -1 when the first "{}" is absent. A text
    // with one placeholder then takes first and drops second: soundCount with "12" and "40" gives
    // "12 sounds". A text with none comes back as it stands. The cuts below need two real
    // positions, so this return has to stay ahead of them.
    if (b < 0)
        return tr (text, first);
    // Builds the result from three pieces of t with the values between them; the end position of
    // substring() is not included, and each + 2 skips a pair of braces. For soundsShownOf with
    // "12" and "40" in English, a is 0 and b is 6: nothing, "12", " of ", "40", " sounds". In
    // French b is 12, the last piece is empty and the result is "12 sons sur 40". Two calls to
    // replace() would not do, as the first would fill both places with the same value. A third
    // "{}" would stay in the text as it is.
    return t.substring (0, a) + first + t.substring (a + 2, b) + second + t.substring (b + 2);
}
