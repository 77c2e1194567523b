/*
 * Picks the network layer at compile time, so that callers hold an HttpStream and never name its
 * class.
 */
#include "service/HttpStream.h"
#include "service/JuceWebStream.h"

#if ! (JUCE_MAC || JUCE_IOS)
 #include "service/CurlStream.h"
#endif

std::unique_ptr<HttpStream> HttpStream::create (Options options)
{
   #if JUCE_MAC || JUCE_IOS
    return std::make_unique<JuceWebStream> (std::move (options));
   #else
    return std::make_unique<CurlStream> (std::move (options));
   #endif
}
