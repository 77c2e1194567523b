#include "ui/CoverLoader.h"
#include "service/ApiClient.h"
#include "service/HttpRequest.h"
#include "service/Uri.h"
#include "platform/Folders.h"

namespace
{
    // Fewer than 100 bytes is no picture; more than the cap is not read.
    juce::Image decode (const juce::MemoryBlock& bytes)
    {
        if (bytes.getSize() <= 100 || (juce::int64) bytes.getSize() > CoverLoader::maxBytes)
            return {};

        return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    }

    juce::MemoryBlock download (const juce::String& address, const std::shared_ptr<Cancellation>& cancellation)
    {
        juce::MemoryBlock bytes;

        // The address comes from the catalogue: only web addresses are fetched, never a file of
        // this computer (a device or a pipe would be read without end).
        const auto scheme = Uri::schemeOf (address);
        if (scheme != "http" && scheme != "https")
            return bytes;

        auto request = HttpRequest::get (address, {}, 15000);
        request.cancellation = cancellation;
        const auto status = request.fetchBytes (bytes, CoverLoader::maxBytes);

        if (status < 200 || status > 299)
            bytes.reset();

        return bytes;
    }
}

//==============================================================================
// The threads that read and decode covers, one set per process.
struct CoverLoader::Pool
{
    juce::ThreadPool threadPool { CoverLoader::threads };
};

// Takes this loader's requests one after the other until none is left.
class CoverLoader::Worker : public juce::ThreadPoolJob
{
public:
    explicit Worker (const CoverLoader& o)
        : juce::ThreadPoolJob ("cover"), owner (&o), transfers (o.transfers), delivery (o.delivery), queue (o.queue),
          thumbnailSize (o.thumbnailSize)
    {
    }

    // One request per turn: the job then goes to the back of the pool's queue, so that the
    // workers of every view of the process take turns.
    JobStatus runJob() override
    {
        Request next;
        {
            const std::scoped_lock sl (queue->lock);
            if (queue->requests.empty() || transfers->isCancelled() || shouldExit())
            {
                --queue->workers;
                return jobHasFinished;
            }
            next = std::move (queue->requests.front());
            queue->requests.pop_front();
            ++queue->running;
        }

        run (next);
        const std::scoped_lock sl (queue->lock);
        --queue->running;
        return jobNeedsRunningAgain;
    }

    const CoverLoader* const owner;

private:
    const std::shared_ptr<Cancellation> transfers;
    const std::shared_ptr<Delivery> delivery;
    const std::shared_ptr<Queue> queue;
    const int thumbnailSize;

    void run (const Request& request)
    {
        // A cover only wanted on disk is left alone when it is there already.
        if (! request.deliver && cacheFolder().getChildFile (cacheName (request.address)).existsAsFile())
            return;

        auto image = fetch (request.address, transfers);
        if (! image.isValid() || ! request.deliver)
            return;

        // Its shorter side scaled to the thumbnail's, keeping its proportions (it is drawn cropped).
        const auto shorter = juce::jmin (image.getWidth(), image.getHeight());
        if (thumbnailSize > 0 && shorter > thumbnailSize)
        {
            const auto scale = (double) thumbnailSize / shorter;
            image = image.rescaled (juce::roundToInt (image.getWidth() * scale), juce::roundToInt (image.getHeight() * scale),
                                    juce::Graphics::highResamplingQuality);
        }

        juce::MessageManager::callAsync ([delivery = delivery, id = request.id, image]
        {
            if (delivery->alive)
                delivery->onArrived (id, image);
        });
    }
};

//==============================================================================
CoverLoader::CoverLoader (Arrived onArrived, int thumbnail)
    : transfers (std::make_shared<Cancellation>()),
      delivery (std::make_shared<Delivery>()),
      queue (std::make_shared<Queue>()),
      thumbnailSize (thumbnail)
{
    delivery->onArrived = std::move (onArrived);
}

CoverLoader::~CoverLoader()
{
    delivery->alive = false;

    {
        const std::scoped_lock sl (queue->lock);
        queue->requests.clear();
    }

    // Covers on their way stop at once (their connections are woken and cut); the wait is a last
    // resort. Other views' covers go on.
    transfers->cancelAll();

    struct Mine : juce::ThreadPool::JobSelector
    {
        explicit Mine (const CoverLoader* l) : loader (l) {}
        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            auto* worker = dynamic_cast<Worker*> (job);
            return worker != nullptr && worker->owner == loader;
        }
        const CoverLoader* loader;
    } mine (this);

    pool->threadPool.removeAllJobs (true, 10000, &mine);
}

bool CoverLoader::pending() const noexcept
{
    const std::scoped_lock sl (queue->lock);
    return ! queue->requests.empty() || queue->running > 0 || queue->workers > 0;
}

void CoverLoader::addWorkers()
{
    while (queue->workers < juce::jmin (threads, (int) queue->requests.size()))
    {
        ++queue->workers;
        pool->threadPool.addJob (new Worker (*this), true);
    }
}

void CoverLoader::want (const juce::Array<Request>& ordered)
{
    const std::scoped_lock sl (queue->lock);
    queue->requests.assign (ordered.begin(), ordered.end());
    addWorkers();
}

void CoverLoader::load (const juce::String& id, const juce::String& address)
{
    const std::scoped_lock sl (queue->lock);
    queue->requests.push_back ({ id, address, true });
    addWorkers();
}

juce::String CoverLoader::cacheName (const juce::String& address)
{
    juce::uint64 hash = 0;
    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        hash = hash * 101 + (juce::uint64) *p;

    return juce::String::toHexString ((juce::int64) hash).toLowerCase() + ".img";
}

juce::File CoverLoader::cacheFolder()
{
    return ApiClient::supportFolder ("Caches").getChildFile ("covers");
}

juce::Image CoverLoader::fetch (const juce::String& address, const std::shared_ptr<Cancellation>& cancellation)
{
    const auto cache = cacheFolder().getChildFile (cacheName (address));
    juce::MemoryBlock bytes;

    // A cached file that no longer decodes is fetched again, and replaced.
    if (cache.existsAsFile() && cache.getSize() <= maxBytes && cache.loadFileAsData (bytes))
        if (auto image = decode (bytes); image.isValid())
            return image;

    bytes = download (address, cancellation);
    auto image = decode (bytes);

    if (image.isValid() && ! cancellation->isCancelled())
    {
        Folders::ensureFolder (cache.getParentDirectory());
        cache.replaceWithData (bytes.getData(), bytes.getSize());
    }

    return image;
}
