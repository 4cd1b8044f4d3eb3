/*
 * Moves a thumb picture along the component by value and maps presses, drags, releases,
 * double-clicks and wheel steps to setValue, which clamps, repaints and tells the delegate.
 * mouseDown starts a drag only when the press lands on the thumb. mouseDrag then measures from the
 * thumb's edge at that press, and mouseUp either ends the drag or jumps to the release point.
 */
#include "editor/RFader.h"

#include <cmath>

RFader::RFader() = default;
RFader::~RFader() = default;

void RFader::setThumbImage (juce::Image newThumb)
{
    thumb = std::move (newThumb);
    repaint();
}

void RFader::setValue (float v, bool isFinal, bool notify)
{
    if (! std::isfinite (v) || v == value)
        return;
    value = juce::jlimit (0.0f, 1.0f, v);
    repaint();
    if (notify && delegate != nullptr)
        delegate->faderValueChanged (this, isFinal);
}

void RFader::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    repaint();
}

int RFader::getTravel() const
{
    return vertical ? getHeight() - thumb.getHeight() : getWidth() - thumb.getWidth();
}

int RFader::getThumbOffset() const
{
    const int travel = getTravel();
    if (travel <= 0)
        return 0;
    // The vertical value runs upward, so the offset is measured from the bottom: a height of 100
    // with a thumb of 20 gives a travel of 80, and a value of 0.25 puts the thumb's top at 80 ×
    // 0.75 = 60.
    return vertical ? (int) ((float) travel * (1.0f - value)) : (int) ((float) travel * value);
}

void RFader::mouseDown (const juce::MouseEvent& e)
{
    // A thumb that fills the fader cannot move: no drag, nothing to divide by.
    if (getTravel() <= 0)
        return;

    const int start = getThumbOffset();
    const int length = vertical ? thumb.getHeight() : thumb.getWidth();
    const int pressed = juce::roundToInt (vertical ? e.mouseDownPosition.y : e.mouseDownPosition.x);
    // The press counts as on the thumb from its leading edge through one pixel past its far edge.
    // Anywhere else dragging stays false, and mouseUp treats the press as a click.
    if (start <= pressed && pressed <= start + length)
    {
        dragStartPixel = start;
        dragging = true;
    }
}

void RFader::mouseDrag (const juce::MouseEvent& e)
{
    const int travel = getTravel();
    if (! dragging || travel <= 0)
        return;

    // Vertical with a travel of 80: a drag that starts at offset 60 and moves up 20 pixels gives 1
    // − 40/80 = 0.5. Results past either end are clamped by setValue.
    const float v = vertical ? 1.0f - (float) (dragStartPixel + e.getDistanceFromDragStartY()) / (float) travel
                             : (float) (dragStartPixel + e.getDistanceFromDragStartX()) / (float) travel;
    setValue (v, false, true);
}

void RFader::mouseUp (const juce::MouseEvent& e)
{
    const int travel = getTravel();
    if (! dragging && travel > 0)
    {
        // A click beside the thumb moves it there; a drag has already reported its last step.
        const auto position = e.getPosition();
        const float v = vertical ? 1.0f - (float) position.y / (float) travel : (float) position.x / (float) travel;
        setValue (v, true, true);
    }
    dragging = false;
}

void RFader::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (defaultValue, true, true);
}

void RFader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float delta = wheel.deltaY;
    if (! vertical && std::abs (wheel.deltaX) > 0.001f)
        delta = wheel.deltaX;

    setValue (value + delta, true, true);
}

void RFader::paint (juce::Graphics& g)
{
    if (! thumb.isValid() || ! isEnabled())
        return;

    const int offset = getThumbOffset();
    g.setOpacity (1.0f);
    if (vertical)
        g.drawImageAt (thumb, 0, offset);
    else
        g.drawImageAt (thumb, offset, 0);
}
