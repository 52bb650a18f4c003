/*
 * Draws labels, rotary dials and buttons when JUCE calls back for them, and hands the cases it
 * does not restyle to the base look and feel. The constructor fills the colour table that stock
 * drawing and findColour read, while labels and dials are painted straight from the palette
 * constants. Component IDs carry the choice of style: createSliderTextBox tags a slider's label,
 * which the label methods then recognise, and two button IDs select arrows over text. For a dial,
 * getSliderLayout first settles the square that drawRotarySlider later fills.
 */
#include "editor/KestraneLookAndFeel.h"

namespace
{
    const juce::Colour transparent (0x00000000);

    // The accent colour at alpha 0x59, 89 of 255 or about 35 %, so that selected text stays
    // readable through it. The cast picks withAlpha's 0 to 255 overload; the other takes a float
    // from 0 to 1.
    juce::Colour highlight()
    {
        return juce::Colour (KestraneLookAndFeel::tickAccent).withAlpha ((juce::uint8) 0x59);
    }

    bool isValueBox (const juce::Label& label)
    {
        return label.getComponentID() == KestraneLookAndFeel::valueBoxId;
    }

    // Takes angles as JUCE's arcs do, clockwise from the top, so dots and thumb line up with the
    // ring. The quarter turn taken off converts to cos and sin with y pointing down: angle 0 gives
    // (centre.x, centre.y - radius).
    juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        const auto a = angle - juce::MathConstants<float>::halfPi;
        return { centre.x + radius * std::cos (a), centre.y + radius * std::sin (a) };
    }

    void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
    }
}

KestraneLookAndFeel::KestraneLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (valueText));
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxHighlightColourId, highlight());
    setColour (juce::Label::textColourId, juce::Colour (labelText));
    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::outlineColourId, transparent);

    setColour (juce::TextButton::buttonColourId, juce::Colour (selectorFace));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (selectorFace));
    setColour (juce::TextButton::textColourOffId, juce::Colour (selectorText));
    setColour (juce::TextButton::textColourOnId, juce::Colour (selectorText));
    // The ComboBox outline colours also serve the buttons: drawButtonBackground looks them up for
    // its border and its focus mark.
    setColour (juce::ComboBox::outlineColourId, juce::Colour (selectorOutline));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (selectorFocus));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (selectorFace));
    setColour (juce::PopupMenu::textColourId, juce::Colour (selectorText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (menuHighlight));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (knobThumb));
}

KestraneLookAndFeel::~KestraneLookAndFeel() = default;

juce::Font KestraneLookAndFeel::valueBoxFont()
{
    return juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::plain));
}

juce::Font KestraneLookAndFeel::titleFont()
{
    return juce::Font (juce::FontOptions (10.0f, juce::Font::plain)).withExtraKerningFactor (0.18f);
}

juce::Font KestraneLookAndFeel::getLabelFont (juce::Label& label)
{
    return isValueBox (label) ? valueBoxFont() : titleFont();
}

void KestraneLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // During editing the label's text editor shows the text; painting it here as well would put a
    // second copy behind the transparent editor.
    if (label.isBeingEdited())
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    const auto opacity = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = getLabelFont (label);
    // The colour comes from the palette, not from the label, so a textColourId set on a label has
    // no effect on this drawing. Disabling halves the alpha: 255 becomes 128.
    auto colour = juce::Colour (isValueBox (label) ? valueText : labelText);
    colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * opacity)));

    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // As many whole lines as fit, but at least one: with the 10-pixel title font, a height of 16
    // gives one line and 24 gives two.
    const auto maxLines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (label.getText(), area, label.getJustificationType(), maxLines, label.getMinimumHorizontalScale());
}

void KestraneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);
    // The 4 pixels leave room for the stroke's outer half and part of the dots: a 52-pixel dial
    // gets radius 22 and a stroke of 3.96. Below 8 pixels the radius stays at 0 instead of going
    // negative.
    const auto radius = juce::jmax (0.0f, (float) juce::jmin (width, height) * 0.5f - 4.0f);
    const juce::PathStrokeType stroke (radius * 0.18f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (knobTrack));
    g.strokePath (track, stroke);

    const auto valueAngle = startAngle + sliderPos * (endAngle - startAngle);
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, valueAngle, true);
    g.setColour (juce::Colour (knobFill));
    g.strokePath (arc, stroke);

    // The output trim marks its 0 dB point (seven tenths of the sweep); the others their middle.
    const auto accent = slider.getName() == "Output Gain" ? 7 : 5;

    // Eleven dots mark ten equal steps, both ends of the sweep included, so index 5 is exactly the
    // middle.
    for (int i = 0; i <= 10; ++i)
    {
        g.setColour (juce::Colour (i == accent ? tickAccent : tickRegular));
        const auto angle = startAngle + ((float) i / 10.0f) * (endAngle - startAngle);
        fillDot (g, onCircle (centre, radius * 1.18f, angle), 3.2f);
    }

    // Drawn last, to lie over the ring. At radius 22 the thumb's centre is 18.04 from the middle,
    // so its outer edge just reaches the ring's centre line.
    g.setColour (juce::Colour (knobThumb));
    fillDot (g, onCircle (centre, radius * 0.82f, valueAngle), 8.0f);
}

juce::Label* KestraneLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The ID has to be set here: isValueBox depends on it, and without it the box would be drawn
    // in the title's font and colour.
    box->setComponentID (valueBoxId);
    box->setFont (valueBoxFont());
    box->setJustificationType (juce::Justification::centred);
    box->setColour (juce::Label::textColourId, juce::Colour (valueText));
    box->setColour (juce::Label::backgroundColourId, transparent);
    box->setColour (juce::Label::outlineColourId, transparent);
    box->setColour (juce::TextEditor::textColourId, juce::Colour (valueText));
    box->setColour (juce::TextEditor::backgroundColourId, transparent);
    box->setColour (juce::TextEditor::outlineColourId, transparent);
    return box;
}

juce::Slider::SliderLayout KestraneLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    if (slider.isRotary())
    {
        // Undoes the widening in Knob::sliderBoundsAround, so the two must change together. A
        // 52-pixel dial has a slider 64 wide and 72 high; less the 18-pixel value box and the top
        // margin, 64 x 52 remains, and the square becomes 52 wide at x 6, y 2. The jmax keeps tiny
        // sliders from a negative size.
        const auto area = layout.sliderBounds.withTrimmedTop (dialMargin);
        const auto side = juce::jmin (area.getWidth() - 2 * dialMargin, area.getHeight());
        layout.sliderBounds = area.withSizeKeepingCentre (juce::jmax (0, side), juce::jmax (0, side)).withY (area.getY());
    }

    return layout;
}

juce::Font KestraneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (juce::FontOptions (12.0f, juce::Font::plain)).withExtraKerningFactor (0.04f);
}

void KestraneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool isMouseOverButton, bool isButtonDown)
{
    // Half a pixel in, the 1-pixel outline covers whole pixels and stays inside the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    // Pressed wins over hovered, since the mouse is usually over a button while it is held down.
    const auto face = isButtonDown ? backgroundColour.brighter (0.25f)
                                   : (isMouseOverButton ? backgroundColour.brighter (0.12f) : backgroundColour);
    g.setColour (face);
    g.fillRoundedRectangle (bounds, 3.0f);

    // A keyboard user sees where the focus is.
    g.setColour (button.findColour (button.hasKeyboardFocus (false) ? juce::ComboBox::focusedOutlineColourId
                                                                    : juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds, 3.0f, 1.0f);
}

void KestraneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const auto id = button.getComponentID();

    if (id != previousArrowId && id != nextArrowId)
    {
        juce::LookAndFeel_V4::drawButtonText (g, button, isMouseOverButton, isButtonDown);
        return;
    }

    // The arrows are small triangles pointing the way they step.
    const auto centre = button.getLocalBounds().toFloat().getCentre();
    // The sign mirrors one triangle for both arrows: for next, the upright edge is 2.45 left of
    // the centre and the tip 2.8 right of it; for previous, the reverse.
    const auto half = 3.5f, direction = id == nextArrowId ? 1.0f : -1.0f;
    juce::Path arrow;
    arrow.addTriangle (centre.x - direction * half * 0.7f, centre.y - half,
                       centre.x - direction * half * 0.7f, centre.y + half,
                       centre.x + direction * half * 0.8f, centre.y);
    g.setColour (button.findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.fillPath (arrow);
}
