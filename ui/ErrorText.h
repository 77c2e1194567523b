#pragma once

#include "service/ServiceError.h"

// What a failed request says to the user, in the interface's language: the service's own words
// when it gave any, otherwise the words for what went wrong and during what. Empty for a success
// and for a stop the user asked for.
juce::String errorText (const ServiceError& error);
