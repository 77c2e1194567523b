#pragma once

#include "service/ServiceError.h"

// Writes that fail on the disk rather than on the network: a full disk, a folder that cannot be
// written into. Told as what they are, with the folder concerned, and never retried as a passing
// fault of the network. Any thread.
namespace DiskFault
{
    // The error for a write into the folder that failed with this errno: diskFull for a full disk
    // or quota, notWritable otherwise.
    ServiceError fromErrno (int error, const juce::File& folder, ServiceError::During during);

    // Makes the folder and its missing parents; 0 when it exists afterwards, else the errno of the
    // level that could not be made. A folder another thread has just made counts as made.
    int makeFolder (const juce::File& folder);

    // The folder itself when it exists, else its nearest parent that does: the one a missing
    // folder could not be made in.
    juce::File nearestExisting (const juce::File& folder);

    // Why a file cannot be written into the folder now, found by writing a small one there: the
    // fault of the folder (or of its nearest existing parent); notWritable for the folder when
    // the trial write goes through (the fault was passing, or lies in the file itself).
    ServiceError probe (const juce::File& folder, ServiceError::During during);

    // The longest file name, in bytes, that the file system holding the folder takes (255 on
    // most; less on some, such as encrypted home folders).
    int nameLimit (const juce::File& folder);
}
