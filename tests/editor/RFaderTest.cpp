/*
 * Drives RFader by calling its mouse handlers directly with events from widgettest::mouseEvent,
 * and records each value report with its final flag through a delegate. The fixture's fader has
 * 100 pixels of travel (134 high minus a 34 high thumb). In the vertical case, thumbOffset = (1 -
 * value) * 100: a click at y 50 gives offset 50 and value 0.5. The tests cover clicks, drags,
 * double clicks, the wheel, a horizontal fader, thumbs that fill the fader, clamping and
 * non-finite input to setValue, and thumb painting.
 */
#include "editor/RFader.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// One delegate callback: the fader's value when it reported, and whether it marked the change
// final.
struct Report
{
    float value;
    bool isFinal;
    // Exact float comparison, so EXPECT_EQ can compare whole vectors of reports.
    bool operator== (const Report& other) const { return value == other.value && isFinal == other.isFinal; }
};

// Lets gtest print reports readably when a vector comparison fails.
std::ostream& operator<< (std::ostream& out, const Report& r)
{
    return out << "{" << r.value << (r.isFinal ? ", final}" : ", not final}");
}

struct RecordingDelegate : public RFaderDelegate
{
    // Reads the value inside the callback, so each report shows the value the fader held at that
    // moment.
    void faderValueChanged (RFader* fader, bool isFinal) override { reports.push_back ({ fader->getValue(), isFinal }); }
    std::vector<Report> reports;
};

// A vertical fader 31 x 134 with a 31 x 34 thumb (travel 100), at 1.0, reporting to delegate.
struct FaderFixture
{
    // The defaults give the 100-pixel travel that the tests' numbers rely on; other sizes test
    // degenerate travel.
    explicit FaderFixture (int height = 134, int thumbHeight = 34)
    {
        fader.setSize (31, height);
        fader.setThumbImage (juce::Image (juce::Image::ARGB, 31, thumbHeight, true));
        fader.setDelegate (&delegate);
    }

    // A press and release at one spot with no drag between, as a plain click.
    void click (float y) { press (y); release (y, y); }
    void press (float y) { fader.mouseDown (widgettest::mouseEvent (fader, { 10.0f, y }, { 10.0f, y })); }
    // toY goes in as the event position and fromY as its second point, so a drag is described
    // relative to where the press began.
    void drag (float fromY, float toY) { fader.mouseDrag (widgettest::mouseEvent (fader, { 10.0f, toY }, { 10.0f, fromY })); }
    void release (float fromY, float toY) { fader.mouseUp (widgettest::mouseEvent (fader, { 10.0f, toY }, { 10.0f, fromY })); }

    RecordingDelegate delegate;
    RFader fader;
};
} // namespace

TEST (RFader, ClicksBesideTheThumbJumpThereAndReportOnce)
{
    FaderFixture f;
    EXPECT_EQ (f.fader.getValue(), 1.0f);
    EXPECT_EQ (f.fader.getThumbOffset(), 0);

    // With 100 pixels of travel, y 100 maps to offset 100 and therefore to value 0, reported once
    // as final.
    f.click (100.0f);
    EXPECT_EQ (f.fader.getValue(), 0.0f);
    f.click (50.0f);
    EXPECT_EQ (f.fader.getValue(), 0.5f);
    EXPECT_EQ (f.fader.getThumbOffset(), 50);
    f.click (60.0f); // on the thumb (rows 50 to 84): a press that starts a drag, released unmoved
    EXPECT_EQ (f.fader.getValue(), 0.5f);
    EXPECT_FALSE (f.fader.isDragging());

    // Only the two jumps report; the press on the thumb and its unmoved release add nothing.
    EXPECT_EQ (f.delegate.reports, (std::vector<Report> { { 0.0f, true }, { 0.5f, true } }));
}

TEST (RFader, DragReportsEveryStepAndNothingAtTheRelease)
{
    FaderFixture f;
    // At value 1.0 the thumb covers rows 0 to 33, so a press at y 10 lands on it and starts a
    // drag.
    f.press (10.0f);
    EXPECT_TRUE (f.fader.isDragging());
    f.drag (10.0f, 20.0f);
    f.drag (10.0f, 30.0f);
    f.drag (10.0f, 30.0f); // unmoved: no report
    f.release (10.0f, 30.0f);
    EXPECT_FALSE (f.fader.isDragging());
    // Each 10-pixel move of 100 pixels of travel lowers the value by 0.1: 1.0, then 0.9, then 0.8.
    EXPECT_NEAR (f.fader.getValue(), 0.8f, 1.0e-6f);
    ASSERT_EQ (f.delegate.reports.size(), 2u);
    EXPECT_FALSE (f.delegate.reports[0].isFinal);
    EXPECT_FALSE (f.delegate.reports[1].isFinal);
    EXPECT_NEAR (f.delegate.reports[0].value, 0.9f, 1.0e-6f);
}

TEST (RFader, DoubleClickAndWheel)
{
    FaderFixture f;
    f.fader.setValue (0.5f, true, false);
    EXPECT_TRUE (f.delegate.reports.empty());

    const auto event = widgettest::mouseEvent (f.fader, { 10.0f, 60.0f }, { 10.0f, 60.0f }, 2);
    f.fader.mouseDoubleClick (event);
    f.fader.mouseDoubleClick (event); // already at the default
    // A double click returns the fader to 1.0 with one final report; the second double click finds
    // it already there and sends nothing.
    EXPECT_EQ (f.delegate.reports, (std::vector<Report> { { 1.0f, true } }));

    f.delegate.reports.clear();
    f.fader.setValue (0.9f, true, false);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    f.fader.mouseWheelMove (event, wheel);
    // From 0.9, a wheel deltaY of 0.2 is clamped at 1.0. Unlike a double click, the wheel reports
    // even when the value does not move.
    f.fader.mouseWheelMove (event, wheel); // stays at 1.0 but reports again
    EXPECT_EQ (f.delegate.reports, (std::vector<Report> { { 1.0f, true }, { 1.0f, true } }));
}

TEST (RFader, HorizontalFaderUsesItsWidth)
{
    RecordingDelegate delegate;
    RFader fader;
    fader.setVertical (false);
    fader.setSize (131, 34);
    fader.setThumbImage (juce::Image (juce::Image::ARGB, 31, 34, true));
    fader.setDelegate (&delegate);
    // Width 131 minus thumb width 31 leaves 100 pixels of travel. At value 1.0 the thumb sits at
    // offset 100, at the right end.
    EXPECT_EQ (fader.getThumbOffset(), 100);

    fader.mouseDown (widgettest::mouseEvent (fader, { 50.0f, 10.0f }, { 50.0f, 10.0f }));
    fader.mouseUp (widgettest::mouseEvent (fader, { 50.0f, 10.0f }, { 50.0f, 10.0f }));
    EXPECT_EQ (fader.getValue(), 0.5f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaX = -0.25f;
    wheel.deltaY = 0.5f;
    fader.mouseWheelMove (widgettest::mouseEvent (fader, { 50.0f, 10.0f }, { 50.0f, 10.0f }), wheel);
    // Only deltaX is used: 0.5 + (-0.25) = 0.25, while the 0.5 deltaY is ignored.
    EXPECT_EQ (fader.getValue(), 0.25f);
}

TEST (RFader, ThumbFillingTheFaderDoesNotMove)
{
    // Travel 0 and -14: a click or drag would divide by it.
    for (const int height : { 34, 20 })
    {
        FaderFixture f (height, 34);
        // The click, the press and the drag must all leave the value, the offset and the delegate
        // untouched.
        f.click (10.0f);
        f.press (1.0f);
        f.drag (1.0f, 15.0f);
        f.release (1.0f, 15.0f);
        EXPECT_TRUE (f.delegate.reports.empty()) << "height " << height;
        EXPECT_EQ (f.fader.getValue(), 1.0f) << "height " << height;
        EXPECT_EQ (f.fader.getThumbOffset(), 0) << "height " << height;
    }
}

TEST (RFader, SetValueLimitsAndIgnoresNonFiniteValues)
{
    FaderFixture f;
    struct Case { float input; float expected; size_t reports; };
    const Case cases[] = {
        { std::nanf (""), 1.0f, 0 },
        { INFINITY, 1.0f, 0 },
        { 0.25f, 0.25f, 1 },
        { -3.0f, 0.0f, 2 },
        { 2.0f, 1.0f, 3 },
    };
    // Report counts accumulate: NaN and infinity add none, and each of the three finite inputs
    // adds one, even where it is clamped (-3 to 0, 2 to 1).
    for (const auto& c : cases)
    {
        // Last argument true, so every accepted change reports.
        f.fader.setValue (c.input, true, true);
        EXPECT_EQ (f.fader.getValue(), c.expected) << c.input;
        EXPECT_EQ (f.delegate.reports.size(), c.reports) << c.input;
    }
}

// The thumb is opaque white, so painted rows show alpha 255. At 0.5 its offset is 50, covering
// rows 50 to 83.
TEST (RFader, PaintsTheThumbOnlyWhenEnabled)
{
    RFader fader;
    fader.setSize (31, 134);
    juce::Image thumb (juce::Image::ARGB, 31, 34, true);
    thumb.clear (thumb.getBounds(), juce::Colours::white);
    fader.setThumbImage (thumb);
    fader.setValue (0.5f, true, false);

    auto picture = widgettest::paintAlone (fader, 31, 134);
    EXPECT_EQ (picture.getPixelAt (15, 49).getAlpha(), 0);
    EXPECT_EQ (picture.getPixelAt (15, 50).getAlpha(), 255);
    EXPECT_EQ (picture.getPixelAt (15, 83).getAlpha(), 255);
    EXPECT_EQ (picture.getPixelAt (15, 84).getAlpha(), 0);

    fader.setEnabled (false);
    picture = widgettest::paintAlone (fader, 31, 134);
    // Once disabled, no thumb is painted at all, so even a row inside the thumb's place stays
    // transparent.
    EXPECT_EQ (picture.getPixelAt (15, 60).getAlpha(), 0);
}
