#include "ui/CoverLoader.h"
#include "service/ApiClient.h"
#include "service/HttpRequest.h"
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
        const juce::URL url (address);

        if (url.isLocalFile())
        {
            const auto file = url.getLocalFile();
            if (file.getSize() <= CoverLoader::maxBytes)
                file.loadFileAsData (bytes);
            return bytes;
        }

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

class CoverLoader::Job : public juce::ThreadPoolJob
{
public:
    Job (const CoverLoader& o, juce::String i, juce::String a)
        : juce::ThreadPoolJob ("cover"), owner (&o), id (std::move (i)), address (std::move (a)),
          transfers (o.transfers), delivery (o.delivery), active (o.active)
    {
    }

    JobStatus runJob() override
    {
        auto image = transfers->isCancelled() ? juce::Image() : fetch (address, transfers);

        if (image.isValid())
            juce::MessageManager::callAsync ([delivery = delivery, id = id, image]
            {
                if (delivery->alive)
                    delivery->onArrived (id, image);
            });

        return jobHasFinished;
    }

    // Counted by its loader until it is deleted: by the pool once it ran, or dropped unrun.
    ~Job() override
    {
        --*active;
    }

    const CoverLoader* const owner;

private:
    const juce::String id, address;
    const std::shared_ptr<Cancellation> transfers;
    const std::shared_ptr<Delivery> delivery;
    const std::shared_ptr<std::atomic<int>> active;
};

//==============================================================================
CoverLoader::CoverLoader (Arrived onArrived)
    : transfers (std::make_shared<Cancellation>()),
      delivery (std::make_shared<Delivery>()),
      active (std::make_shared<std::atomic<int>> (0))
{
    delivery->onArrived = std::move (onArrived);
}

CoverLoader::~CoverLoader()
{
    delivery->alive = false;

    // Covers on their way stop at once (their connections are woken and cut); the wait is a last
    // resort. Other views' covers go on.
    transfers->cancelAll();

    struct Mine : juce::ThreadPool::JobSelector
    {
        explicit Mine (const CoverLoader* l) : loader (l) {}
        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            auto* cover = dynamic_cast<Job*> (job);
            return cover != nullptr && cover->owner == loader;
        }
        const CoverLoader* loader;
    } mine (this);

    pool->threadPool.removeAllJobs (true, 10000, &mine);
}

void CoverLoader::load (const juce::String& id, const juce::String& address)
{
    ++*active;
    pool->threadPool.addJob (new Job (*this, id, address), true);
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
