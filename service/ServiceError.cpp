/*
 * Turns an error's kind, what was being done and the answer's status into a message. words() picks
 * which message applies, and logText() puts that choice into English unless the error was
 * cancelled or carries the service's own text. Both only read the error's fields.
 */
#include "service/ServiceError.h"

ServiceError::Words ServiceError::words() const noexcept
{
    switch (kind)
    {
        case Kind::none:
        case Kind::cancelled:
            return Words::none;

        case Kind::network:
            if (during == During::upload)
                return Words::uploadNoConnection;
            // A 200 means the answer began well and was then cut short, so its number would
            // explain nothing. Any other status is shown, even 0: "Download failed (0)."
            if (during == During::download)
                return status == 200 ? Words::downloadFailed : Words::downloadStatus;
            return Words::noConnection;

        case Kind::http:
            if (during == During::upload)
                return Words::uploadRefused;
            return during == During::download ? Words::downloadStatus : Words::errorStatus;

        // Only a download names the session; a plain request answered 401 reads "Error 401".
        case Kind::sessionExpired:
            if (during == During::upload)
                return Words::uploadRefused;
            return during == During::download ? Words::sessionExpired : Words::errorStatus;

        case Kind::unreadable:
            if (during == During::upload)
                return Words::uploadFailed;
            return during == During::download ? Words::downloadFailed : Words::unreadableAnswer;

        case Kind::local:
            return during == During::upload ? Words::unreadableFile : Words::downloadFailed;

        case Kind::diskFull:    return Words::diskFull;
        case Kind::notWritable: return Words::cannotWrite;
        case Kind::tooSlow:     return Words::tooSlow;
    }
    // With no default above, the compiler can warn when a new Kind has no case.
    return Words::none;
}

juce::String ServiceError::logText() const
{
    // Tested first because words() gives none for a cancellation, which would leave the log text
    // empty.
    if (kind == Kind::cancelled)
        return "cancelled";
    if (said.isNotEmpty())
        return said;

    const auto number = juce::String (status);
    switch (words())
    {
        case Words::none:               return {};
        // The bytes c3 a9 are one accented letter in UTF-8, so the literal is wrapped instead of
        // being read as ASCII.
        case Words::noConnection:       return juce::String (juce::CharPointer_UTF8 ("No connection to divova.tov\xc3\xa9l."));
        case Words::errorStatus:        return "Error " + number;
        case Words::unreadableAnswer:   return "Unreadable answer (" + number + ").";
        case Words::sessionExpired:     return "Session expired.";
        case Words::downloadFailed:     return "Download failed.";
        case Words::downloadStatus:     return "Download failed (" + number + ").";
        case Words::uploadRefused:      return "Upload refused.";
        case Words::uploadNoConnection: return "Upload failed: check your connection.";
        case Words::uploadFailed:       return "Upload failed.";
        case Words::unreadableFile:     return "Can't read this file.";
        case Words::diskFull:           return "Not enough space on the disk.";
        // onDisk() fills the folder; an error made with of() has an empty path here.
        case Words::cannotWrite:        return "Cannot write into " + folder.getFullPathName() + ".";
        case Words::tooSlow:            return "The download all but stopped: check your connection.";
    }
    return {};
}
