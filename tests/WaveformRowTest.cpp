// The waveforms of the sounds table's rows: drawn from the summaries kept in memory, never from the
// sounds at paint time, with the play position over the playing row's. Against the stand-in service.
#include "support/ViewFixture.h"
#include "support/AudioFixtures.h"
#include "stretch/Waveforms.h"

using namespace testing_support;

namespace
{
    // Hears of the summaries of the process's Waveforms.
    struct Arrivals : Waveforms::Listener
    {
        juce::SharedResourcePointer<Waveforms> waveforms;
        juce::Array<juce::File> ready;
        Arrivals()  { waveforms->addListener (this); }
        ~Arrivals() override { waveforms->removeListener (this); }
        void waveformReady (const juce::File& f) override { ready.add (f); }
    };
}

// A summary still being read when its sound is forgotten (a new copy landed meanwhile) is not
// kept: the sound is read again as it is now.
TEST (Waveforms, ASummaryUnderWayWhenItsSoundIsForgottenIsReadAgain)
{
    const TempHome home;
    ASSERT_TRUE (home.home().getChildFile ("Music").createDirectory());
    const auto sound = home.home().getChildFile ("Music/take.wav");
    writeWav (sound, 8000.0, 1, 8000, [] (int, int) { return 0.0f; });

    Arrivals arrivals;
    auto& waveforms = *arrivals.waveforms;
    EXPECT_EQ (waveforms.find (sound), nullptr);
    // Read and kept by the thread; its answer waits for the message loop.
    const auto kept = Waveforms::keptFileFor (sound);
    for (int i = 0; i < 500 && ! kept.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (kept.existsAsFile());

    writeWav (sound, 8000.0, 1, 16000, [] (int, int) { return 0.5f; });
    waveforms.forgetIfChanged (sound);
    ASSERT_TRUE (runUntil ([&] { return waveforms.find (sound) != nullptr; }, 10000));
    EXPECT_NEAR (waveforms.find (sound)->highs[0], 0.5f, 0.02f);
    EXPECT_NEAR (waveforms.find (sound)->seconds, 2.0, 1.0e-9);
}
