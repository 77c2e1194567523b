#include "service/SharedSettings.h"

#include "service/DiskFault.h"
#include "service/ServiceLog.h"
#include "service/UserLock.h"

SharedSettings::Options SharedSettings::withoutSaving (Options chosen)
{
    // The framework's own lock between processes is not used: on Linux it lives in /var/tmp, made
    // by whoever ran first, and for every other user it reports success without locking. The
    // file is read unlocked, which is safe as it is only ever replaced whole.
    chosen.processLock = nullptr;
    chosen.millisecondsBeforeSaving = -1;   // written by merge, at each change
    return chosen;
}

SharedSettings::SharedSettings (const juce::File& where, const Options& chosen)
    : juce::PropertiesFile (where, withoutSaving (chosen))
{
    baseline = getAllProperties();
}

SharedSettings::SharedSettings (const Options& chosen)
    : juce::PropertiesFile (withoutSaving (chosen))
{
    baseline = getAllProperties();
}

SharedSettings::~SharedSettings()
{
    if (hasUnsaved())
        merge();
}

void SharedSettings::propertyChanged()
{
    sendChangeMessage();
    if (! merging)
        merge();
}

bool SharedSettings::merge()
{
    const juce::ScopedValueSetter<bool> busy (merging, true);

    // What this process changed since the file was last read or written, on top of what it
    // could not write before.
    const auto mine = getAllProperties();
    for (const auto& key : mine.getAllKeys())
        if (! baseline.containsKey (key) || baseline[key] != mine[key])
            unsaved[key] = mine[key];
    for (const auto& key : baseline.getAllKeys())
        if (! mine.containsKey (key))
            unsaved[key] = std::nullopt;

    const UserLock::Held locked (UserLock::besides (getFile()));
    bool written = false;

    if (locked.isLocked())
    {
        // The file as the other processes left it, with those changes on top.
        getAllProperties().clear();
        if (! reload())
            getAllProperties() = baseline;
        for (const auto& [key, value] : unsaved)
        {
            if (value.has_value())
                setValue (key, *value);
            else
                removeValue (key);
        }
        written = save();
    }

    baseline = getAllProperties();

    if (! written)
    {
        failed (locked.isLocked() ? DiskFault::probe (getFile().getParentDirectory(), ServiceError::During::request)
                                  : DiskFault::fromErrno (locked.error(), DiskFault::nearestExisting (getFile().getParentDirectory()),
                                                          ServiceError::During::request));
        return false;
    }

    unsaved.clear();
    if (std::exchange (failure, {}).failed())
    {
        ServiceLog::append ("settings saved again");
        sendChangeMessage();
    }
    return true;
}

void SharedSettings::failed (const ServiceError& why)
{
    // Told once while it goes on, and again when the reason changes.
    if (! failure.failed() || failure.logText() != why.logText())
        ServiceLog::append ("settings not saved: " + why.logText() + " (kept until they can be written)");
    failure = why;
    sendChangeMessage();
}

const ServiceError& SharedSettings::saveFailureOf (const juce::PropertiesFile& settings)
{
    static const ServiceError none;
    const auto* shared = dynamic_cast<const SharedSettings*> (&settings);
    return shared != nullptr ? shared->saveFailure() : none;
}
