// The editor of the built Kestrane.vst3 on screen, in a host that shows no
// program list of its own: the editor's program selector, clicked with the
// mouse (its arrows, and its menu), reaches every program, and the host sees the parameters and the
// program number change; a program change by the host shows in the editor.
// A right-click on a knob opens no empty menu where the host offers none.

#include "HostHarness.h"
#include "NamedWindow.h"
#include "TestDisplay.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace KestraneHost;

namespace
{
    // Where the editor, at its default size of 760 x 380, shows the program
    // selector: 132 x 22 at the right of the title band (y 27), ending at the
    // content margin (x 732). The name fills it between the two 20-pixel arrows.
    const juce::Point<int> nextArrow { 722, 38 };
    const juce::Rectangle<int> nameFace { 622, 29, 88, 18 };

    // The knobs share the 704 pixels from x 28 in equal columns (140 pixels
    // for five), their row from y 264: the title's centre 8 pixels down, the
    // 50-pixel dial's 45, the value box's 79.
    constexpr int knobColumnWidth = 704 / KestraneTest::numOwnParameters;
    juce::Point<int> knobPart (int knob, int yInRow) { return { 28 + knobColumnWidth * knob + knobColumnWidth / 2, 264 + yInRow }; }
    constexpr int knobTitleY = 8, knobDialY = 45, knobValueBoxY = 79;

    /** Runs the host's message loop until the condition holds, for at most ten seconds. */
    template <typename Condition>
    bool pumpUntil (Condition condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return condition();
    }

    constexpr unsigned int leftButton = 1, rightButton = 3;

    void clickOnScreen (Display* display, juce::Point<int> where, unsigned int button = leftButton)
    {
        XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        XFlush (display);
    }

    class OpenEditor
    {
    public:
        OpenEditor (juce::AudioPluginInstance& instance, Display* displayToUse)
            : display (displayToUse),
              editor (instance.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        }

        bool isOpen() const { return editor != nullptr && editor->isShowing(); }

        juce::Point<int> onScreen (juce::Point<int> inEditor) const { return editor->getScreenPosition() + inEditor; }

        void click (juce::Point<int> inEditor, unsigned int button = leftButton)
        {
            clickOnScreen (display, onScreen (inEditor), button);

            // Away again, over the picture, where no tooltip opens.
            const auto away = onScreen (inEditor) + juce::Point<int> { -600, 120 };
            XTestFakeMotionEvent (display, -1, away.x, away.y, CurrentTime);
            XFlush (display);
        }

        /** The screen's pixels in an area of the editor, as the display shows them. */
        std::vector<unsigned long> pixels (juce::Rectangle<int> inEditor)
        {
            const auto area = inEditor + editor->getScreenPosition();
            std::vector<unsigned long> result;
            if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                         (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
            {
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                        result.push_back (XGetPixel (image, x, y));
                XDestroyImage (image);
            }
            return result;
        }

    private:
        Display* display;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    const std::vector<std::vector<juce::String>> programTexts {
        { "Tight 18%", "22%", "50%", "6.66 kHz", "+0.0 dB" },
        { "Tight 10%", "18%", "70%", "2.77 kHz", "+0.0 dB" },
        { "Tight 14%", "37%", "30%", "10.32 kHz", "+0.0 dB" },
        { "Hall 86%", "22%", "80%", "1.79 kHz", "+0.0 dB" },
        { "Medium 48%", "37%", "100%", "480 Hz", "+0.0 dB" },
    };
}

// One test for everything the mouse does here: the tests share the display's
// pointer, and ctest runs tests side by side.
TEST (HostEditor, TheMouseReachesEveryProgramAndARightClickOnAKnobMovesNothing)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "needs a display; the test command starts Xvfb";
    auto* display = testDisplay.getDisplay();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor));

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    OpenEditor editor (*instance, display);
    ASSERT_TRUE (editor.isOpen());
    ASSERT_EQ (instance->getCurrentProgram(), 0);

    // Clicking the next arrow steps through all five programs and wraps to the first.
    std::vector<std::vector<unsigned long>> faces { editor.pixels (nameFace) };
    for (int click = 1; click <= 5; ++click)
    {
        const auto expected = click % 5;
        SCOPED_TRACE ("click " + std::to_string (click));
        editor.click (nextArrow);

        EXPECT_TRUE (pumpUntil ([&]
                                { return instance->getCurrentProgram() == expected; }))
            << "the host reads program " << instance->getCurrentProgram();
        EXPECT_EQ (ownParameterTexts (*instance), programTexts[(size_t) expected]);

        const auto before = faces.back();
        pumpUntil ([&]
                   { return editor.pixels (nameFace) != before; });
        faces.push_back (editor.pixels (nameFace));
    }

    EXPECT_EQ (faces.back(), faces.front()) << "back at the first program, the name shows as at the start";

    // A program change by the host shows in the editor's selector exactly as
    // choosing that program there does.
    for (const auto program : { 3, 1 })
    {
        SCOPED_TRACE ("host selects program " + std::to_string (program));
        instance->setCurrentProgram (program);
        EXPECT_TRUE (pumpUntil ([&]
                                { return editor.pixels (nameFace) == faces[(size_t) program]; }));
        EXPECT_EQ (ownParameterTexts (*instance), programTexts[(size_t) program]);
    }

    // Clicking the name opens a menu below it, one item per program; each
    // item chooses its program. (One test with the arrows: the two share the
    // display's pointer.)
    const auto nameBottomLeft = editor.onScreen (nameFace.getBottomLeft());
    XRectangle menu {};
    const auto menuIsOpen = [&]
    {
        for (const auto& area : KestraneTest::unmanagedWindows (display))
            if (std::abs (area.y - nameBottomLeft.y) < 12 && std::abs (area.x - nameBottomLeft.x) < 40 && area.height > 50)
                menu = area;
        return menu.height > 0;
    };

    for (const auto program : { 4, 0, 2, 3, 1 })
    {
        SCOPED_TRACE ("program " + std::to_string (program));
        menu = {};
        editor.click (nameFace.getCentre());
        ASSERT_TRUE (pumpUntil (menuIsOpen)) << "no menu opened below the program's name";

        // The menu follows the pointer on a timer of its own and a release
        // chooses the item it has highlighted: rest on the item first, then click.
        const auto itemHeight = (float) menu.height / 5.0f;
        const juce::Point<int> item { menu.x + menu.width / 2, menu.y + juce::roundToInt (itemHeight * ((float) program + 0.5f)) };
        XTestFakeMotionEvent (display, -1, item.x, item.y, CurrentTime);
        XFlush (display);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        clickOnScreen (display, item);

        EXPECT_TRUE (pumpUntil ([&]
                                { return instance->getCurrentProgram() == program; }))
            << "the host reads program " << instance->getCurrentProgram();
        EXPECT_EQ (ownParameterTexts (*instance), programTexts[(size_t) program]);
        EXPECT_TRUE (pumpUntil ([&]
                                { menu = {}; return ! menuIsOpen(); }))
            << "the menu closes once a program is chosen";
    }

    // This host answers a plug-in's request for a parameter menu with an empty
    // one: a right-click anywhere on a knob then opens nothing and moves
    // nothing, and the editor goes on working.
    const auto texts = ownParameterTexts (*instance);
    const auto windowsBefore = KestraneTest::unmanagedWindows (display).size();

    for (int knob = 0; knob < KestraneTest::numOwnParameters; ++knob)
        for (const auto y : { knobTitleY, knobDialY, knobValueBoxY })
        {
            SCOPED_TRACE ("knob " + std::to_string (knob) + ", " + std::to_string (y) + " pixels into the row");
            editor.click (knobPart (knob, y), rightButton);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
            EXPECT_EQ (KestraneTest::unmanagedWindows (display).size(), windowsBefore) << "a menu opened";
            EXPECT_EQ (ownParameterTexts (*instance), texts);
        }

    // Still working: the next arrow steps the program.
    const auto program = instance->getCurrentProgram();
    editor.click (nextArrow);
    EXPECT_TRUE (pumpUntil ([&]
                            { return instance->getCurrentProgram() == (program + 1) % 5; }));
}
