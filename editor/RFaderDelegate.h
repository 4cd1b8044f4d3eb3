#pragma once

// RFaderDelegate hears every change a person makes to an RFader (the editor implements it).
// isFinal is true for a change that ends at once (a click, a double-click, a wheel step) and false
// for each step of a drag.

class RFader;

class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;
    virtual void faderValueChanged (RFader* fader, bool isFinal) = 0;
};
