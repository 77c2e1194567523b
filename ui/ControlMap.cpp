/*
 * Ten times a second, walks a component tree and writes its named, visible controls to a file as
 * lines of text. The constructor starts the timer only when the environment variable holds an
 * absolute path. describe() needs neither timer nor file.
 */
#include "ui/ControlMap.h"

namespace
{
    // True when the component and every parent up to the root are visible.
    bool inView (const juce::Component& root, const juce::Component& component)
    {
        // Reaching null means the component is not below the root, which counts as not in view.
        // The root's own visibility is not tested.
        for (auto* c = &component; c != &root; c = c->getParentComponent())
            if (c == nullptr || ! c->isVisible())
                return false;
        return true;
    }

    bool isSelected (juce::Component& component)
    {
        auto* handler = component.getAccessibilityHandler();
        return handler != nullptr && handler->getCurrentState().isSelected();
    }

    bool isOn (juce::Component& component)
    {
        auto* button = dynamic_cast<juce::Button*> (&component);
        return button != nullptr && button->getClickingTogglesState() && button->getToggleState();
    }

    juce::String nameOf (juce::Component& component)
    {
        juce::String name;
        if (auto* handler = component.getAccessibilityHandler())
            name = handler->getTitle();
        if (name.isEmpty())
            if (auto* button = dynamic_cast<juce::Button*> (&component))
                name = button->getButtonText();
        // A tab or line break inside a name would break the line format, so each becomes a space.
        return name.replaceCharacters ("\t\r\n", "   ").trim();
    }

    void addLines (juce::Component& root, juce::Component& parent, juce::String& lines)
    {
        for (auto* child : parent.getChildren())
        {
            // Skips the whole subtree of a hidden child.
            if (! child->isVisible())
                continue;

            if (child->getWantsKeyboardFocus() || dynamic_cast<juce::Button*> (child) != nullptr
                || child->getAccessibilityHandler() != nullptr)
            {
                const auto name = nameOf (*child);
                // Clipped to the root: a control wholly outside it gets an empty area and no line.
                const auto area = root.getLocalArea (child, child->getLocalBounds()).getIntersection (root.getLocalBounds());
                // A control scrolled out of its viewport is not in view.
                const auto* viewport = child->findParentComponentOfClass<juce::Viewport>();
                const auto shown = viewport == nullptr
                                || root.getLocalArea (viewport, viewport->getLocalBounds()).intersects (area);
                if (name.isNotEmpty() && ! area.isEmpty() && shown && inView (root, *child))
                    lines << name << "\t" << area.getX() << " " << area.getY() << " " << area.getWidth() << " " << area.getHeight()
                          << (child->hasKeyboardFocus (true) ? " focused" : "") << (isSelected (*child) ? " selected" : "")
                          << (isOn (*child) ? " on" : "") << "\n";
            }
            // Descends even when the child gave no line, so controls inside an unnamed container
            // are still found.
            addLines (root, *child, lines);
        }
    }
}

ControlMap::ControlMap (juce::Component& owner) : root (owner)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("DIVOVA_CONTROL_MAP", {});
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        file = juce::File (path);
        startTimer (100);
    }
}

ControlMap::~ControlMap()
{
    // The file and the last text are destroyed before the Timer base, so callbacks must end here.
    stopTimer();
}

juce::String ControlMap::describe (juce::Component& root)
{
    juce::String lines;
    addLines (root, root, lines);
    return lines;
}

void ControlMap::timerCallback()
{
    if (! root.isShowing())
        return;
    const auto lines = describe (root);
    // The text is remembered only after a successful write, so a failed one is tried again at the
    // next tick.
    if (lines != written && file.replaceWithText (lines, false, false, "\n"))
        written = lines;
}
