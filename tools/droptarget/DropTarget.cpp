// A window that accepts files dropped from other applications and prints each dropped path on
// standard output, one per line. The drag tests drop sounds onto it as onto a host's track.
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    class Target : public juce::Component,
                   public juce::FileDragAndDropTarget
    {
    public:
        Target() { setSize (360, 240); }

        bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }

        // Told on standard error, so that a script releases the button only once the drag is
        // known to be over this window (under load the drag's messages arrive late).
        void fileDragEnter (const juce::StringArray&, int, int) override { std::cerr << "drag over the target" << std::endl; }
        // For a failing test's account of what arrived.
        void fileDragExit (const juce::StringArray&) override { std::cerr << "drag left the target" << std::endl; }

        void filesDropped (const juce::StringArray& files, int, int) override
        {
            for (const auto& f : files)
                std::cout << f << "\n";
            std::cout << "--" << std::endl;
            dropped = true;
            repaint();
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (dropped ? juce::Colours::darkgreen : juce::Colours::darkslategrey);
        }

    private:
        bool dropped = false;
    };

    // At the place given on the command line. Under a window manager on a busy machine the window
    // came up now and then at the screen's top left instead (its own size hints said 0, 0 once it
    // was managed), where no drag of the tests arrives: it goes back to its place whenever it is
    // elsewhere.
    class Window : public juce::DocumentWindow,
                   private juce::Timer
    {
    public:
        Window() : DocumentWindow ("divova drop target", juce::Colours::black, 0)
        {
            setUsingNativeTitleBar (false);
            setContentOwned (new Target(), true);
            const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
            wanted = { args[0].getIntValue(), args[1].getIntValue() };
            setTopLeftPosition (wanted);
            setVisible (true);
            startTimer (100);
        }

    private:
        juce::Point<int> wanted;

        void timerCallback() override
        {
            if (getScreenPosition() != wanted)
                setTopLeftPosition (wanted);
        }
    };

    class App : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return "divova drop target"; }
        const juce::String getApplicationVersion() override { return "1"; }
        void initialise (const juce::String&) override { window = std::make_unique<Window>(); }
        void shutdown() override { window.reset(); }

    private:
        std::unique_ptr<Window> window;
    };
}

START_JUCE_APPLICATION (App)
