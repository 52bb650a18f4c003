#include "core/Parameters.h"
#include "Lv2ParameterSymbols.h"
#include "core/PluginProcessor.h"

#include <cmath>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

using namespace Kestrane::Parameters;

namespace
{
    struct TextCase
    {
        juce::String (*format) (float, int);
        const char* functionName;
        float value;
        const char* expected;
    };

    const TextCase textCases[] = {
        { formatSize, "formatSize", 0.0f, "Tight 0%" },
        { formatSize, "formatSize", 0.2f, "Small 20%" },
        { formatSize, "formatSize", 0.35f, "Small 35%" },
        { formatSize, "formatSize", 0.4f, "Medium 40%" },
        { formatSize, "formatSize", 0.6f, "Large 60%" },
        { formatSize, "formatSize", 0.8f, "Hall 80%" },
        { formatSize, "formatSize", 1.0f, "Hall 100%" },
        { formatPercent, "formatPercent", 0.45f, "45%" },
        { formatPercent, "formatPercent", 1.0f, "100%" },
        { formatPercent, "formatPercent", 0.125f, "12%" },
        { formatPercent, "formatPercent", 0.015f, "2%" },
        { formatTone, "formatTone", 0.0f, "200 Hz" },
        { formatTone, "formatTone", 0.35f, "927 Hz" },
        { formatTone, "formatTone", 0.3672f, "1000 Hz" },
        { formatTone, "formatTone", 0.3673f, "1.00 kHz" },
        { formatTone, "formatTone", 0.5f, "1.79 kHz" },
        { formatTone, "formatTone", 0.82f, "7.27 kHz" },
        { formatTone, "formatTone", 1.0f, "16.00 kHz" },
        { formatOutputGain, "formatOutputGain", 0.0f, "+0.0 dB" },
        { formatOutputGain, "formatOutputGain", -0.04f, "+0.0 dB" },
        { formatOutputGain, "formatOutputGain", 3.25f, "+3.3 dB" },
        { formatOutputGain, "formatOutputGain", -3.25f, "-3.3 dB" },
        { formatOutputGain, "formatOutputGain", -24.0f, "-24.0 dB" },
        { formatOutputGain, "formatOutputGain", 12.0f, "+12.0 dB" },
    };

    juce::RangedAudioParameter& parameter (KestraneAudioProcessor& processor, const char* id)
    {
        auto* p = processor.parameters.tree().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    juce::String textOfPlainValue (juce::RangedAudioParameter& p, float plain)
    {
        return p.getText (p.convertTo0to1 (plain), 0);
    }

    float plainValueOfText (juce::RangedAudioParameter& p, const juce::String& text)
    {
        return p.convertFrom0to1 (p.getValueForText (text));
    }
}

TEST (ParameterText, FormattersMatchTheTable)
{
    for (const auto& c : textCases)
        EXPECT_EQ (c.format (c.value, 0), juce::String (c.expected)) << c.functionName << "(" << c.value << ")";
}

TEST (ParameterText, FormatSizeTreatsNotANumberAsHall)
{
    EXPECT_TRUE (formatSize (std::numeric_limits<float>::quiet_NaN(), 0).startsWith ("Hall "));
}

TEST (ParameterLayout, FiveParametersInOrderWithRangesAndDefaults)
{
    KestraneAudioProcessor processor;
    const auto& params = processor.getParameters();

    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;
        const char* label;
    };
    const Expected expected[] = {
        { "size", "Size", 0.0f, 1.0f, 0.0001f, 0.7f, 0.35f, "" },
        { "amount", "Amount", 0.0f, 1.0f, 0.0001f, 0.7f, 0.45f, "" },
        { "density", "Density", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f, "" },
        { "tone", "Tone", 0.0f, 1.0f, 0.0001f, 1.0f, 0.82f, "" },
        { "outputGain", "Output Gain", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB" },
    };
    ASSERT_EQ ((size_t) params.size(), std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ (p->getParameterID(), juce::String (e.id));
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->range.start, e.start);
        EXPECT_FLOAT_EQ (p->range.end, e.end);
        EXPECT_FLOAT_EQ (p->range.interval, e.interval);
        EXPECT_FLOAT_EQ (p->range.skew, e.skew);
        EXPECT_FALSE (p->range.symmetricSkew);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue()), e.defaultValue) << e.id;
        EXPECT_EQ (p->getLabel(), juce::String (e.label));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    // The skew puts more of the travel on small sizes: position 0.5 is about 0.372.
    EXPECT_NEAR (processor.parameters.tree().getParameter ("size")->convertFrom0to1 (0.5f), 0.372f, 0.001f);
    EXPECT_NEAR (processor.parameters.tree().getParameter ("size")->getDefaultValue(), 0.480f, 0.001f);
}

// The hosts that load the LV2 bundle without the plug-in's own code name its
// parameters' ports from a list of their own.
TEST (ParameterLayout, Lv2HostsKnowEveryParameterPort)
{
    std::vector<juce::String> ids;
    Kestrane::forEachParameter ([&] (const Description& description)
                                { ids.push_back (description.id); },
                                table);
    EXPECT_EQ (std::vector<juce::String> (std::begin (KestraneTest::lv2ParameterSymbols), std::end (KestraneTest::lv2ParameterSymbols)), ids);
}

TEST (ParameterText, DefaultsReadAsExpected)
{
    KestraneAudioProcessor processor;
    const char* expected[] = { "Small 35%", "45%", "50%", "7.27 kHz", "+0.0 dB" };
    const auto& params = processor.getParameters();
    ASSERT_EQ ((size_t) params.size(), std::size (expected));

    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (params[i]->getText (params[i]->getDefaultValue(), 0), juce::String (expected[i]));
}

TEST (ParameterText, TypedTextReadsBack)
{
    KestraneAudioProcessor processor;

    struct Case
    {
        const char* id;
        const char* typed;
        float expectedPlain;
    };
    const Case cases[] = {
        { "density", "0.5", 0.5f },  // a bare number is the plain value
        { "outputGain", "-6", -6.0f },
        { "outputGain", "-6.0 dB", -6.0f },
        { "outputGain", "+3.3 dB", 3.3f },
        { "outputGain", "3.3dB", 3.3f },
        { "outputGain", "99", 12.0f },  // limited to the range
        { "amount", "45%", 0.45f },
        { "amount", "45 %", 0.45f },
        { "amount", "0.45", 0.45f },
        { "amount", "hello", 0.0f },  // no number reads as 0
        { "size", "Small 35%", 0.35f },
        { "size", "35%", 0.35f },
        { "size", "small 35 %", 0.35f },
        { "size", "Small", 0.0f },
        { "tone", "927 Hz", 0.35f },
        { "tone", "7.27 kHz", 0.82f },
        { "tone", "16.00 kHz", 1.0f },
        { "tone", "200 Hz", 0.0f },
        { "tone", "50 Hz", 0.0f },
        { "tone", "0.5", 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (plainValueOfText (parameter (processor, c.id), c.typed), c.expectedPlain, 0.0006f)
            << c.id << " <- \"" << c.typed << "\"";
}

// Where a value out of range must be refused (the command-line renderer), the
// typed text is read without the limit, and text that is not a value of the
// parameter reads as nothing instead of as 0.
TEST (ParameterText, UnlimitedReadingKeepsOutOfRangeValuesAndRefusesNonValues)
{
    using Kestrane::Parameters::readUnlimited;
    constexpr float nothing = -12345.0f;

    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
    };
    const Case cases[] = {
        { "amount", "45%", 0.45f },
        { "amount", "0.45", 0.45f },
        { "amount", "150%", 1.5f },
        { "amount", "-5%", -0.05f },
        { "amount", "hello", nothing },
        { "amount", "45 dB", nothing },
        { "amount", "Small 45%", nothing },
        { "density", "70 %", 0.7f },
        { "size", "Hall 86%", 0.86f },
        { "size", "hall 86", 0.86f },
        { "size", "35%", 0.35f },
        { "size", "0.35", 0.35f },
        { "size", "Huge 35%", nothing },
        { "size", "Small", nothing },
        { "tone", "16.00 kHz", 1.0f },
        { "tone", "200 Hz", 0.0f },
        { "tone", "1.79 kHz", 0.5f },
        { "tone", "5k", 0.7346f },
        { "tone", "0.82", 0.82f },
        { "tone", "20 kHz", 1.0509f },
        { "tone", "100 Hz", -0.1582f },
        { "tone", "0 Hz", -std::numeric_limits<float>::infinity() },
        { "tone", "5 dB", nothing },
        { "outputGain", "-6 dB", -6.0f },
        { "outputGain", "+3.3dB", 3.3f },
        { "outputGain", "-30", -30.0f },
        { "outputGain", "6 %", nothing },
        { "nonsense", "1", nothing },
    };

    for (const auto& c : cases)
    {
        const auto read = readUnlimited (c.id, c.typed).value_or (nothing);

        if (std::isinf (c.expected))
            EXPECT_EQ (read, c.expected) << c.id << " <- \"" << c.typed << "\"";
        else
            EXPECT_NEAR (read, c.expected, 0.0006f) << c.id << " <- \"" << c.typed << "\"";
    }
}

// A value box and kestrane-render read typed text with one reader. Where the
// box used to read more leniently than the renderer, it now reads what the
// renderer reads: a word or unit the parameter does not show makes the text no
// value of it, which the box takes as 0, like text with no number. A frequency
// beyond Tone's range is the end of the range; a frequency of no Hz at all is
// the bottom.
TEST (ParameterText, ValueBoxReadsAsTheRendererDoes)
{
    KestraneAudioProcessor processor;
    constexpr float refused = -12345.0f;

    struct Case
    {
        const char* id;
        const char* typed;
        const char* boxReadBefore;
        float boxReads;  // plain value, limited to the range
        float rendererReads;
    };
    const Case cases[] = {
        { "amount", "45 dB", "100% (the 45 as a plain value)", 0.0f, refused },
        { "amount", "45%%", "45%", 0.0f, refused },
        { "amount", "1e999", "100% (the 1 as a plain value)", 0.0f, refused },
        { "density", "70 percent", "100% (the 70 as a plain value)", 0.0f, refused },
        { "size", "Huge 35%", "Small 35%", 0.0f, refused },
        { "size", "Small 35 dB", "Small 35%", 0.0f, refused },
        { "size", "35 dB", "Hall 100%", 0.0f, refused },
        { "tone", "5 dB", "16.00 kHz (the 5 as a plain value)", 0.0f, refused },
        { "tone", "5 kHz.", "5.00 kHz", 0.0f, refused },
        { "tone", "20000 Hz", "just below 16 kHz (Hz kept below 1 kHz's side)", 1.0f, 1.0509f },
        { "tone", "-5 Hz", "not a number", 0.0f, -std::numeric_limits<float>::infinity() },
        { "outputGain", "6 %", "+6.0 dB", 0.0f, refused },
        { "outputGain", "3 decibels", "+3.0 dB", 0.0f, refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " <- \"" + c.typed + "\", which the box read as " + c.boxReadBefore);
        EXPECT_NEAR (plainValueOfText (parameter (processor, c.id), c.typed), c.boxReads, 0.0006f);

        const auto read = readUnlimited (c.id, c.typed).value_or (refused);

        if (std::isinf (c.rendererReads))
            EXPECT_EQ (read, c.rendererReads);
        else
            EXPECT_NEAR (read, c.rendererReads, 0.0006f);
    }
}

// Every text a parameter shows must read back as a value that shows the same text.
TEST (ParameterText, EveryShownTextReadsBackToItself)
{
    KestraneAudioProcessor processor;

    for (auto* base : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (p, nullptr);
        const auto& range = p->getNormalisableRange();
        const auto steps = juce::roundToInt ((range.end - range.start) / range.interval);
        int failures = 0;

        for (int step = 0; step <= steps && failures < 5; ++step)
        {
            const auto plain = range.start + (float) step * range.interval;
            const auto shown = textOfPlainValue (*p, plain);
            const auto reread = textOfPlainValue (*p, plainValueOfText (*p, shown));

            if (reread != shown)
            {
                ++failures;
                ADD_FAILURE() << p->getParameterID() << " at " << plain << ": \"" << shown << "\" reads back as \"" << reread << "\"";
            }
        }
    }
}

namespace
{
    /** This thread's CPU time: the work a reading takes, which other work on a
        loaded machine does not stretch as it does the wall clock. */
    double threadCpuMilliseconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec * 1.0e-6;
    }
}

// Whatever a host's text field or the value box hands over (a paste accident,
// a script) is read in one pass: a finite value in range comes back at once,
// never after seconds with the host's window frozen. The time bound is only
// there to catch a reading that grows with the square of the text (seconds
// for a megabyte); the benchmark gives the real figures.
TEST (ParameterText, LongAndOddTextsReadQuicklyToAValueInRange)
{
    const auto megabyte = 1024 * 1024;
    const juce::String texts[] = {
        juce::String::repeatedString ("7", megabyte),
        juce::String::repeatedString ("word ", megabyte / 5),
        "50 " + juce::String::repeatedString ("k", megabyte),
        "-" + juce::String::repeatedString ("9", megabyte) + " dB",
        juce::String (juce::CharPointer_UTF8 ("\xd9\xa3\xd9\xa5 %")),            // Arabic-Indic digits
        juce::String (juce::CharPointer_UTF8 ("\xef\xbc\x94\xef\xbc\x92 kHz")),  // full-width digits
        "1e999",
        "-1e999",
        "nan",
        "NaN kHz",
        "inf",
        "Hall 1e999%",
        "..--++",
        "",
    };

    KestraneAudioProcessor processor;

    for (const auto& text : texts)
    {
        for (auto* parameter : processor.getParameters())
        {
            SCOPED_TRACE ((parameter->getName (30) + ": " + text.substring (0, 40) + " (" + juce::String (text.length()) + " characters)").toStdString());

            const auto start = threadCpuMilliseconds();
            const auto value = parameter->getValueForText (text);
            const auto milliseconds = threadCpuMilliseconds() - start;

            EXPECT_TRUE (std::isfinite (value));
            EXPECT_GE (value, 0.0f);
            EXPECT_LE (value, 1.0f);
            EXPECT_LT (milliseconds, 2000.0);
        }
    }
}

//==============================================================================
// An LV2 host's own control carries each parameter in the unit its text shows:
// a value set there reads in the editor as the host shows it, and as the same
// value typed for kestrane-render.
TEST (ParameterPort, PortsCarryTheValuesInTheEditorsUnits)
{
    KestraneAudioProcessor processor;

    struct Case
    {
        const char* id;
        float portValue;
        const char* editorShows;
        const char* rendererTyped;
    };
    const Case cases[] = {
        { "size", 90.0f, "Hall 90%", "90%" },
        { "size", 0.0f, "Tight 0%", "0%" },
        { "amount", 45.0f, "45%", "45%" },
        { "density", 25.0f, "25%", "25%" },
        { "density", 100.0f, "100%", "100%" },
        { "tone", 5000.0f, "5.00 kHz", "5 kHz" },
        { "tone", 927.0f, "927 Hz", "927 Hz" },
        { "tone", 200.0f, "200 Hz", "200 Hz" },
        { "tone", 16000.0f, "16.00 kHz", "16 kHz" },
        { "tone", 1790.0f, "1.79 kHz", "1.79 kHz" },
        { "outputGain", -6.0f, "-6.0 dB", "-6" },
        { "outputGain", 12.0f, "+12.0 dB", "12" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " port " + juce::String (c.portValue));
        auto& p = parameter (processor, c.id);
        const auto* port = dynamic_cast<const juce::LV2ControlPortUnit*> (&p);
        ASSERT_NE (port, nullptr);

        const auto normalised = port->convertFromLV2PortValue (c.portValue);
        EXPECT_EQ (p.getText (normalised, 0), juce::String (c.editorShows));
        EXPECT_EQ (normalised, p.convertTo0to1 (readUnlimited (c.id, c.rendererTyped).value_or (-1.0f))) << c.rendererTyped;
    }
}

TEST (ParameterPort, UnitsRangesAndScales)
{
    KestraneAudioProcessor processor;

    struct Expected
    {
        const char* id;
        const char* unit;
        float minimum, maximum;
        bool logarithmic;
    };
    const Expected expected[] = {
        { "size", "pc", 0.0f, 100.0f, false },
        { "amount", "pc", 0.0f, 100.0f, false },
        { "density", "pc", 0.0f, 100.0f, false },
        { "tone", "hz", 200.0f, 16000.0f, true },
        { "outputGain", "db", -24.0f, 12.0f, false },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        auto& p = parameter (processor, e.id);
        const auto* port = dynamic_cast<const juce::LV2ControlPortUnit*> (&p);
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (port->getLV2PortUnit(), juce::String (e.unit));
        EXPECT_EQ (port->getLV2PortRange(), juce::Range<float> (e.minimum, e.maximum));
        EXPECT_EQ (port->isLV2PortLogarithmic(), e.logarithmic);

        // The ends of the parameter's range are the ends of the port's.
        EXPECT_FLOAT_EQ (port->convertToLV2PortValue (0.0f), e.minimum);
        EXPECT_FLOAT_EQ (port->convertToLV2PortValue (1.0f), e.maximum);

        // Values outside the port's range are limited to the parameter's.
        EXPECT_EQ (port->convertFromLV2PortValue (e.minimum - 1000.0f), 0.0f);
        EXPECT_EQ (port->convertFromLV2PortValue (e.maximum + 1000.0f), 1.0f);
    }
}

// Every program's values, passed to a host as port values and back, show the
// same texts: a host that sends the editor's values back moves nothing a user
// can see.
TEST (ParameterPort, EveryProgramsValuesComeBackFromThePortsWithTheirTexts)
{
    KestraneAudioProcessor processor;

    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        processor.setCurrentProgram (program);

        for (auto* p : processor.getParameters())
        {
            SCOPED_TRACE (processor.getProgramName (program) + " " + p->getName (100));
            const auto* port = dynamic_cast<const juce::LV2ControlPortUnit*> (p);
            ASSERT_NE (port, nullptr);
            const auto back = port->convertFromLV2PortValue (port->convertToLV2PortValue (p->getValue()));
            EXPECT_EQ (p->getText (back, 0), p->getText (p->getValue(), 0));
            EXPECT_NEAR (back, p->getValue(), 1.0e-4f);
        }
    }
}
