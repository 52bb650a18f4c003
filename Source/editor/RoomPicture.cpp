#include "editor/RoomPicture.h"

namespace
{
    constexpr juce::uint32 sparkColour = 0xFFFAFCFF;
    constexpr juce::uint32 warmColour = 0xFFFF8C99;
    constexpr juce::uint32 coolColour = 0xFF9EDCFF;
    constexpr juce::uint32 glowColour = 0xFFC7EBFF;

    constexpr float twoPi = 6.2831855f;
    constexpr float pi = 3.1415927f;

    // The cloud's motions run at 0.1, 0.07, 0.045, 0.9 and 4.5 radians per
    // second, all whole multiples of 0.005: together they repeat every
    // 2 pi / 0.005 seconds.
    constexpr double motionPeriodSeconds = 2.0 * juce::MathConstants<double>::pi / 0.005;

    /** The cloud's radius in pixels: at Size 1 it spans 0.46 of the picture's
        shorter side, at Size 0 two fifths of that. */
    float cloudRadius (float size, int width, int height) noexcept
    {
        return (0.4f + 0.6f * size) * 0.46f * (float) juce::jmin (width, height);
    }

    /** How far the glow reaches, in cloud radii: further with more Amount and
        with the input's level (energy, 0 to 1). */
    float glowReach (float amount, float energy) noexcept
    {
        return 1.2f + 0.55f * amount + 0.15f * energy;
    }

    float colourWeight (juce::uint32 colour, float coolWeight, float warmWeight) noexcept
    {
        const auto red = (int) ((colour >> 16) & 0xff), green = (int) ((colour >> 8) & 0xff), blue = (int) (colour & 0xff);

        if (red < 200 && green > 180 && blue > 200)
            return coolWeight;

        if (green < 180 && red > 240)
            return warmWeight;

        return 1.0f;
    }

    void addLight (juce::uint8* pixel, int offset, juce::uint32 colour, int shift, float intensity) noexcept
    {
        const auto amount = (int) (intensity * (float) ((colour >> shift) & 0xff));
        pixel[offset] = (juce::uint8) juce::jmin (255, pixel[offset] + amount);
    }
}

RoomPicture::RoomPicture (const Kestrane::ParameterState& parametersToShow, const Kestrane::InputLevelMeter& level)
    : parameters (parametersToShow),
      inputLevel (level),
      frameTimeMs (juce::Time::getMillisecondCounterHiRes()),
      displayRefresh (this, [this] (double timestampSeconds)
                      { displayRefreshed (timestampSeconds); })
{
    setInterceptsMouseClicks (false, false);

    // The picture covers itself in opaque black, so what lies behind it (the
    // editor's gradient) need not be painted again for each frame.
    setOpaque (true);
}

RoomPicture::~RoomPicture()
{
    canvas = {};
}

float RoomPicture::pictureTime (double milliseconds) noexcept
{
    auto seconds = std::fmod (milliseconds * 0.001, motionPeriodSeconds);
    return (float) (seconds < 0.0 ? seconds + motionPeriodSeconds : seconds);
}

void RoomPicture::displayRefreshed (double timestampSeconds)
{
    if (frameLimiter.shouldDrawFrame (timestampSeconds))
        nextFrame (timestampSeconds);
}

void RoomPicture::nextFrame (double timestampSeconds)
{
    frameTimeMs = 1000.0 * timestampSeconds;

    if (onFrame != nullptr)
        onFrame();

    // Nothing is drawn while the window is hidden or minimised. Otherwise only
    // what this frame can change is repainted, together with what the
    // previous frame drew, so that points it left behind are cleared.
    if (! isShowing())
        return;

    const auto area = getChangingArea();
    repaint (area.getUnion (lastRepaintedArea));
    lastRepaintedArea = area;
}

juce::Rectangle<int> RoomPicture::getChangingArea() const
{
    const auto width = getWidth(), height = getHeight();

    if (width < 40 || height < 40)
        return getLocalBounds();

    const auto values = parameters.current();
    const auto size = values.size;
    const auto amount = values.amount;
    const auto radius = cloudRadius (size, width, height);

    // A point pulses out to k = 1 + 0.025 + 0.13 at full level; seen in
    // perspective, the farthest it lands from the centre is
    // 3.75 x sqrt (k^2 - k^4 / 6.25) / (2.5 - k^2 / 2.5) radii, 1.953 for that k.
    constexpr float pointReach = 1.96f;
    const auto reach = radius * juce::jmax (pointReach, glowReach (amount, 1.0f)) + 2.0f;  // the glow at full level

    return juce::Rectangle<float> (2.0f * reach, 2.0f * reach)
        .withCentre ({ (float) width / 2.0f, (float) height / 2.0f })
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

void RoomPicture::resized()
{
    canvasWidth = 0;
    canvasHeight = 0;
}

void RoomPicture::generateCloud()
{
    juce::Random random (0xCAFEF00D);

    for (auto& point : points)
    {
        const auto r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat(), r4 = random.nextFloat();
        const auto theta = twoPi * r1;
        const auto phi = pi * (r2 - 0.5f);

        point.x = std::sin (theta) * std::cos (phi);
        point.y = std::sin (phi);
        point.z = std::cos (theta) * std::cos (phi);
        point.phase = twoPi * r3;
        point.colour = r4 < 0.05f ? sparkColour : (r4 < 0.4f ? warmColour : coolColour);
    }
}

void RoomPicture::paint (juce::Graphics& g)
{
    const auto values = parameters.current();
    const auto size = values.size;
    const auto density = values.density;
    const auto tone = values.tone;
    const auto amount = values.amount;
    const auto width = getWidth(), height = getHeight();

    if (width < 40 || height < 40)
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    // One canvas pixel per physical pixel: the canvas follows the scale the
    // component is drawn at (the display's, or a snapshot's), and is made
    // again when that changes. At scale 1 it is the component's own size.
    const auto scale = (float) g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto canvasW = juce::roundToInt ((float) width * scale), canvasH = juce::roundToInt ((float) height * scale);

    if (canvas.isNull() || canvasWidth != canvasW || canvasHeight != canvasH)
    {
        // Opaque, so three bytes a pixel: drawn onto the window it is a plain
        // copy, where an image with an alpha channel is blended pixel by pixel
        // (to the same colours, as every pixel of it is opaque).
        canvas = juce::Image (juce::Image::RGB, canvasW, canvasH, false);
        canvasWidth = canvasW;
        canvasHeight = canvasH;
        litArea = { canvasW, canvasH };  // not cleared on creation
    }

    if (! pointsReady)
    {
        generateCloud();
        pointsReady = true;
    }

    const auto t = pictureTime (frameTimeMs);
    const auto count = juce::jlimit (1, numPoints, (int) ((0.2f + 0.8f * density) * (float) numPoints));

    const auto level = inputLevel.getLevel();
    smoothedLevel += (level - smoothedLevel) * (level > smoothedLevel ? 0.3f : 0.06f);
    const auto energy = juce::jlimit (0.0f, 1.0f, 4.0f * smoothedLevel);

    {
        juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::writeOnly);

        // Everything outside the pixels the last frame lit is black already.
        for (int row = litArea.getY(); row < litArea.getBottom(); ++row)
            std::memset (pixels.getPixelPointer (litArea.getX(), row), 0, (size_t) (litArea.getWidth() * pixels.pixelStride));

        litArea = plotCloud (pixels, t, count, energy, size, tone, amount);
    }

    if (canvasWidth == width && canvasHeight == height)
        g.drawImageAt (canvas, 0, 0);
    else
        g.drawImageTransformed (canvas, juce::AffineTransform::scale ((float) width / (float) canvasWidth,
                                                                      (float) height / (float) canvasHeight));

    if (amount > 0.0f)
    {
        const auto cx = (float) width / 2.0f, cy = (float) height / 2.0f;
        const auto radius = cloudRadius (size, width, height);
        const auto glowRadius = radius * glowReach (amount, energy);
        const auto inner = juce::Colour (glowColour).withAlpha (0.04f + 0.14f * amount + 0.1f * energy);

        g.setGradientFill (juce::ColourGradient (inner, cx, cy, inner.withAlpha (0.0f), cx, cy - glowRadius, true));
        g.fillEllipse (cx - glowRadius, cy - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);
    }
}

juce::Rectangle<int> RoomPicture::plotCloud (juce::Image::BitmapData& pixels, float t, int count, float energy,
                                             float size, float tone, float amount)
{
    const auto width = canvasWidth, height = canvasHeight;
    const auto alpha = 0.1f * t, beta = 0.18f * std::sin (0.07f * t), gamma = 0.1f * std::sin (0.045f * t);
    const auto sinA = std::sin (alpha), cosA = std::cos (alpha);
    const auto sinB = std::sin (beta), cosB = std::cos (beta);
    const auto sinG = std::sin (gamma), cosG = std::cos (gamma);

    const auto coolWeight = juce::jlimit (0.3f, 1.1f, tone + 0.3f);
    const auto warmWeight = juce::jlimit (0.3f, 1.1f, 1.3f - tone);
    const auto cx = (float) width / 2.0f, cy = (float) height / 2.0f;
    const auto radius = cloudRadius (size, width, height);
    const auto brightness = 0.4f + 0.6f * amount;

    // Byte offsets of red, green and blue inside a pixel of this platform's RGB image.
    const auto redOffset = (int) juce::PixelRGB::indexR, greenOffset = (int) juce::PixelRGB::indexG,
               blueOffset = (int) juce::PixelRGB::indexB;
    int left = width, top = height, right = 0, bottom = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& p = points[(size_t) i];
        // Without input the pulse term is a zero, which leaves the sum as it is:
        // its sine need not be taken.
        const auto pulse = energy > 0.0f ? 0.13f * energy * std::sin (4.5f * t + p.phase) : 0.0f;
        const auto k = 1.0f + 0.025f * std::sin (0.9f * t + p.phase) + pulse;
        const auto x = k * p.x, y = k * p.y, z = k * p.z;

        const auto x1 = x * cosA + z * sinA, z1 = z * cosA - x * sinA;
        const auto y2 = y * cosB - z1 * sinB, z2 = y * sinB + z1 * cosB;
        const auto x3 = x1 * cosG - y2 * sinG, y3 = x1 * sinG + y2 * cosG;
        const auto perspective = 3.75f / (2.5f - z2);

        const auto column = (int) (cx + radius * x3 * perspective);
        const auto row = (int) (cy - radius * y3 * perspective);

        if (column < 0 || column >= width || row < 0 || row >= height)
            continue;

        const auto depth = (z2 + 1.0f) / 2.0f;
        const auto shade = 0.45f + 0.55f * juce::jlimit (0.0f, 1.0f, depth);
        const auto intensity = shade * brightness * colourWeight (p.colour, coolWeight, warmWeight);

        auto* pixel = pixels.getPixelPointer (column, row);
        addLight (pixel, redOffset, p.colour, 16, intensity);
        addLight (pixel, greenOffset, p.colour, 8, intensity);
        addLight (pixel, blueOffset, p.colour, 0, intensity);

        left = juce::jmin (left, column);
        right = juce::jmax (right, column + 1);
        top = juce::jmin (top, row);
        bottom = juce::jmax (bottom, row + 1);
    }

    return juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
}
