#include "service/HttpStream.h"
#include "service/CurlStream.h"
#include "service/JuceWebStream.h"

std::unique_ptr<HttpStream> HttpStream::create (Options options)
{
   #if JUCE_MAC || JUCE_IOS
    return std::make_unique<JuceWebStream> (std::move (options));
   #else
    return std::make_unique<CurlStream> (std::move (options));
   #endif
}
