#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestSupport.h"
#include "support/XErrors.h"

namespace testing_support
{
    // A component on the X display for the length of a test: keyboard focus and key presses
    // need a window.
    struct OnDesktop
    {
        explicit OnDesktop (juce::Component& c) : component (c)
        {
            ignoreXErrors();
            component.setVisible (true);
            component.addToDesktop (0);

            // The window takes the focus only once it is mapped, which a window manager does a
            // while later (longer on a busy machine); asked before, X refuses and nothing asks
            // again. Until then a component asking for the keyboard does not get it, and keys go
            // nowhere: ask until the window has it.
            auto* peer = component.getPeer();
            EXPECT_TRUE (runUntil ([peer]
            {
                if (! peer->isFocused())
                    peer->grabFocus();
                return peer->isFocused();
            }, 10000)) << "the window never got the focus";
        }
        ~OnDesktop() { component.removeFromDesktop(); }
        juce::Component& component;
    };
}
