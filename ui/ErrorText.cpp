/*
 * Chooses one text for a ServiceError by going from the most specific source to the general one,
 * and changes nothing.
 */
#include "ui/ErrorText.h"

#include "ui/Strings.h"

juce::String errorText (const ServiceError& error)
{
    using Words = ServiceError::Words;
    const auto words = error.words();
    // Tested before the service's own text, so an error without words stays silent even if `said`
    // holds something.
    if (words == Words::none)
        return {};
    if (error.said.isNotEmpty())
        return error.said;

    // The status goes into three of the texts below; the others leave it out.
    const auto number = juce::String (error.status);
    // There is no default case, so a compiler can warn when a new kind of Words has no text here.
    switch (words)
    {
        case Words::none:               return {};
        case Words::noConnection:       return tr (Texts::errorNoConnection);
        case Words::errorStatus:        return tr (Texts::errorStatus, number);
        case Words::unreadableAnswer:   return tr (Texts::errorUnreadable, number);
        case Words::sessionExpired:     return tr (Texts::errorSessionExpired);
        case Words::downloadFailed:     return tr (Texts::errorDownload);
        case Words::downloadStatus:     return tr (Texts::errorDownloadStatus, number);
        case Words::uploadRefused:      return tr (Texts::errorUploadRefused);
        case Words::uploadNoConnection: return tr (Texts::errorUploadOffline);
        case Words::uploadFailed:       return tr (Texts::errorUpload);
        case Words::unreadableFile:     return tr (Texts::errorUnreadableFile);
        case Words::diskFull:           return tr (Texts::errorDiskFull);
        case Words::cannotWrite:        return tr (Texts::errorCannotWrite, error.folder.getFullPathName());
        case Words::tooSlow:            return tr (Texts::errorTooSlow);
    }
    // Reached only by a value outside those listed.
    return {};
}
