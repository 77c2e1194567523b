/*
 * Decodes MP3 into 32-bit floats with libmpg123, which pulls its bytes from a JUCE stream through
 * two callbacks. createReaderFor makes the decoder handle and hands it to a Reader, whose open
 * must succeed before samples are read: it fixes the output format and the length. After that
 * readSamples follows the decoder's place in position, and seeks only when a request does not
 * carry on from there.
 */
#include "stretch/Mpg123Format.h"

#include <mpg123.h>

#include <vector>

namespace
{
    // libmpg123 reads through the stream the reader was given.
    mpg123_ssize_t readStream (void* handle, void* buffer, size_t bytes)
    {
        // JUCE's read takes an int, so larger requests are capped at 2^30 bytes before the cast.
        return static_cast<juce::InputStream*> (handle)->read (buffer, (int) juce::jmin (bytes, (size_t) 1 << 30));
    }

    off_t seekStream (void* handle, off_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += stream->getPosition();
        else if (whence == SEEK_END)
            target += stream->getTotalLength();

        // Minus one is how a failed seek is reported to the library, as with lseek.
        if (target < 0 || ! stream->setPosition (target))
            return -1;
        return (off_t) stream->getPosition();
    }
}

// Owns the decoder handle, while the base class owns the stream and deletes it in its destructor.
// That one runs after this class's, so the handle is closed while the stream still exists.
class Mpg123Format::Reader : public juce::AudioFormatReader
{
public:
    Reader (juce::InputStream* stream, mpg123_handle* decoder) : juce::AudioFormatReader (stream, "MP3 file"), handle (decoder) {}

    ~Reader() override
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }

    // Opens the stream; false when it holds no MPEG audio this reader can decode.
    bool open()
    {
        // The order matters: the flags and the callbacks have to be in place before the handle is
        // opened, as opening already reads. The stream passed as input comes back as the
        // callbacks' first argument.
        if (mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0) != MPG123_OK
            || mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
            return false;

        // One output format for the whole file, whatever a later frame says: 32-bit floats (a
        // library built for doubles would give 64-bit ones, which this reader does not take).
        mpg123_format_none (handle);
        if (mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK
            || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels <= 0)
            return false;

        // The exact length: every frame is looked at once, here.
        mpg123_scan (handle);
        const auto length = mpg123_length (handle);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = (juce::int64) length;
        bitsPerSample = 32;
        // Tells JUCE that the int buffers given to readSamples hold floats, hence the casts there.
        usesFloatingPointData = true;
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Reads in sequence skip the seek. After a failed seek position is -1, which the loop
        // below turns into silence, and the next call tries to seek again.
        if (startSampleInFile != position)
        {
            const auto at = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
            position = at < 0 ? -1 : (juce::int64) at;
        }

        const auto channels = (int) numChannels;
        // Counted over the whole call, so that a decoder giving nothing cannot hold the loop: the
        // eighth empty read ends in silence.
        int emptyReads = 0;
        while (numSamples > 0)
        {
            int got = 0;
            if (position == startSampleInFile && position >= 0)
            {
                // At most 4096 samples per channel a pass: a request for 10000 takes passes of
                // 4096, 4096 and 1808 when the decoder fills each one.
                interleaved.resize ((size_t) (juce::jmin (numSamples, 4096) * channels));
                size_t bytes = 0;
                const auto result = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);
                // Samples per channel: 32768 bytes of stereo floats make 4096. Whatever arrived is
                // used even when the result reports the end or an error, as the result counts only
                // when nothing came.
                got = (int) (bytes / (sizeof (float) * (size_t) channels));

                // A frame that only announced itself, or the format it keeps: read on.
                if (got == 0 && (result == MPG123_OK || result == MPG123_NEW_FORMAT) && ++emptyReads < 8)
                    continue;
                if (got == 0)
                    position = -1;   // the end, or a stream that broke: silence from here
            }

            // Clears all that is still due: a request for 1000 with 300 left gets 300 samples and
            // 700 zeros.
            if (got == 0)
            {
                // Past the end (or unreadable): silence.
                for (int c = 0; c < numDestChannels; ++c)
                    if (destChannels[c] != nullptr)
                        juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer, numSamples);
                return true;
            }

            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                // Destinations beyond the file's channels repeat its last one, so a mono file
                // fills both sides of a stereo buffer.
                const auto source = juce::jmin (c, channels - 1);
                for (int i = 0; i < got; ++i)
                    out[i] = interleaved[(size_t) (i * channels + source)];
            }

            // position and startSampleInFile advance together, which keeps them equal and lets the
            // next pass read on.
            position += got;
            startSampleInFile += got;
            startOffsetInDestBuffer += got;
            numSamples -= got;
        }

        return true;
    }

private:
    mpg123_handle* handle;
    juce::int64 position = 0;
    // A member so that its memory is reused from one read to the next.
    std::vector<float> interleaved;
};

//==============================================================================
Mpg123Format::Mpg123Format() : juce::AudioFormat ("MP3 file", ".mp3")
{
   #if MPG123_API_VERSION < 46
    // Libraries before API 46 need this call before the first mpg123_new.
    mpg123_init();
   #endif
}

Mpg123Format::~Mpg123Format() = default;

juce::Array<int> Mpg123Format::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123Format::getPossibleBitDepths()
{
    return {};
}

juce::AudioFormatReader* Mpg123Format::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    int error = 0;
    auto* handle = mpg123_new (nullptr, &error);
    if (handle == nullptr)
    {
        // No Reader exists yet to take the stream, so it is deleted by hand.
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    }

    // From here the Reader holds both handle and stream, and its destruction on a failed open
    // releases them.
    auto reader = std::make_unique<Reader> (source, handle);
    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;   // the caller keeps its stream
    return nullptr;
}
