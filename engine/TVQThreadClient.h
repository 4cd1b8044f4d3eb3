#pragma once

// TVQThreadClient is what the process-wide streaming thread serves: at each signal it calls
// serviceStreams on every registered client. Implemented by MInstrument; clients are never
// deleted through this interface.

class TVQThreadClient
{
public:
    // streaming thread
    virtual void serviceStreams() = 0;

protected:
    ~TVQThreadClient() = default;
};
